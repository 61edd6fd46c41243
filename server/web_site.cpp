#include "server/web_site.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <optional>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include "server/file_answer.h"
#include "server/response_head.h"
#include "server/web_bridge.h"
#include "server/web_files.h"

namespace mowra::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// What a static request asks beyond its path.
struct WebRequest {
    http::verb method = http::verb::unknown;
    std::string acceptEncoding;
    std::string ifNoneMatch;
    std::string ifModifiedSince;
};

// Repeated fields are one list, as if joined by commas.
std::string JoinedField(const http::request<http::empty_body>& message, http::field name) {
    std::string out;
    for (auto [at, end] = message.equal_range(name); at != end; ++at) {
        if (!out.empty()) out += ", ";
        out.append(at->value().data(), at->value().size());
    }
    return out;
}

std::optional<WebRequest> ParseWebRequest(std::string_view received) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxRequestHead + 1));
    parser.eager(false);
    boost::beast::error_code ec;
    parser.put(asio::buffer(received.data(), end + 4), ec);
    if (ec || !parser.is_header_done()) return std::nullopt;
    const auto& message = parser.get();
    return WebRequest{message.method(), JoinedField(message, http::field::accept_encoding),
                      JoinedField(message, http::field::if_none_match),
                      JoinedField(message, http::field::if_modified_since)};
}

// An answer's head, with the headers every answer of the site carries.
ResponseHead SiteHead(unsigned status, unsigned version) {
    ResponseHead head(status, version);
    head.Add("Date", HttpDate(std::time(nullptr)));
    head.Add("Connection", "close");
    // The page shares no memory between threads, so it needs no
    // cross-origin isolation; the isolation headers would only draw a
    // warning from browsers on a plain-HTTP origin.
    head.Add("Cross-Origin-Resource-Policy", "same-origin");
    head.Add("X-Content-Type-Options", "nosniff");
    return head;
}

// A short text answer (an error); HEAD gets its head only.
std::string TextAnswer(unsigned status, unsigned version, std::string_view body, bool withBody,
                       std::string_view extraName = {}, std::string_view extraValue = {}) {
    ResponseHead head = SiteHead(status, version);
    head.Add("Content-Type", "text/plain; charset=utf-8")
        .Add("Content-Length", static_cast<std::uint64_t>(body.size()));
    head.Add("Cache-Control", "no-cache");
    if (!extraName.empty()) head.Add(extraName, extraValue);
    return std::move(head).Done(withBody ? body : std::string_view());
}

struct Representation {
    OpenFile file;
    std::uint64_t size = 0;
    Validators validators;
};

// The file opened, or nothing; `outOfDescriptors` tells a full process
// (each download holds its file open) from a file that is not there.
std::optional<Representation> Open(const fs::path& file, bool& outOfDescriptors) {
    OpenFile opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!opened) {
        outOfDescriptors = errno == EMFILE || errno == ENFILE;
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(opened.Fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // The kernel starts reading ahead now, so that the first chunks are
    // likelier to be in memory when the socket takes them.
    ::posix_fadvise(opened.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return Representation{std::move(opened), size, MakeValidators(size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec)};
}

}  // namespace

std::optional<fs::path> StaticFilePath(const fs::path& root, std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::string relative(path.substr(1));
    if (relative.empty()) relative = "index.html";
    // Plain names only: no dot files or "..", no percent escapes, no control
    // characters or backslashes; the resolved file must still lie in the root
    // (a symbolic link may not lead out of it).
    std::size_t segmentStart = 0;
    // Runs one step past the end so that the last segment is checked like the others. For "a//b"
    // the slash at 1 sets segmentStart to 2, and the slash at 2 finds an empty segment: refused. A
    // leading slash is refused the same way, which matters because root / "/x" would drop the
    // root.
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == '/') {
            if (i == segmentStart || relative[segmentStart] == '.') return std::nullopt;
            segmentStart = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(relative[i]);
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '%') return std::nullopt;
    }
    std::error_code ec;
    // Resolves links and fails for a path that does not exist.
    const fs::path file = fs::canonical(root / relative, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with the root /srv/web, the file
    // /srv/website/a differs at the second component and is refused.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end()) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

WebSite::WebSite(WebSiteOptions options, EventLog log) : options_(std::move(options)), log_(std::move(log)) {
    // sendfile(2) has no MSG_NOSIGNAL: a reader gone mid-file must end its
    // answer with EPIPE, not the process.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

void WebSite::Take(tcp::socket socket, std::string received, const RequestHead& head, std::shared_ptr<void> slot,
                   const Sender& client) {
    const FileAnswerTimes times{options_.idleReader, options_.linger};
    auto answer = [&](std::string text) { SendFileAnswer(std::move(socket), std::move(text), {}, 0, times, slot); };

    const std::optional<WebRequest> request = ParseWebRequest(received);
    if (!request) return answer(TextAnswer(400, head.version, "bad request\n", true));
    const bool isHead = request->method == http::verb::head;
    if (request->method != http::verb::get && !isHead)
        return answer(TextAnswer(405, head.version, "only GET and HEAD\n", true, "Allow", "GET, HEAD"));

    if (head.path == kBridgePath) {
        if (*openBridges_ >= options_.maxBridges)
            return answer(TextAnswer(503, head.version, "too many bridges\n", true));
        StartBridge(std::move(socket), std::move(received), client, std::move(slot),
                    BridgeSetup{options_.game, options_.handshakeTimeout, options_.idleReader, openBridges_,
                                options_.bridged, log_});
        return;
    }

    const std::optional<fs::path> file = StaticFilePath(options_.root, head.path);
    if (!file) return answer(TextAnswer(404, head.version, "not found\n", !isHead));
    const std::string name = file->filename().string();
    // The precompressed copies lie beside the file, under the same checks.
    const std::string served = "/" + fs::relative(*file, options_.root).generic_string();
    const bool brotli = StaticFilePath(options_.root, served + ".br").has_value();
    const bool gzip = StaticFilePath(options_.root, served + ".gz").has_value();
    Coding coding = ChooseCoding(request->acceptEncoding, brotli, gzip);
    bool outOfDescriptors = false;
    std::optional<Representation> chosen = Open(file->string() + std::string(CodingSuffix(coding)), outOfDescriptors);
    if (!chosen && coding != Coding::Identity && !outOfDescriptors) {
        coding = Coding::Identity;
        chosen = Open(*file, outOfDescriptors);
    }
    if (!chosen && outOfDescriptors) return answer(TextAnswer(503, head.version, "busy, try again\n", !isHead));
    if (!chosen) return answer(TextAnswer(404, head.version, "not found\n", !isHead));

    const bool notModified = NotModified(request->ifNoneMatch, request->ifModifiedSince, chosen->validators);
    ResponseHead out = SiteHead(notModified ? 304 : 200, head.version);
    if (!notModified) {
        out.Add("Content-Type", ContentType(name));
        out.Add("Content-Length", chosen->size);
        if (coding != Coding::Identity) out.Add("Content-Encoding", CodingName(coding));
    }
    if (brotli || gzip) out.Add("Vary", "Accept-Encoding");
    out.Add("Cache-Control", CacheControl(name));
    out.Add("ETag", chosen->validators.entityTag);
    out.Add("Last-Modified", chosen->validators.lastModified);
    if (notModified || isHead) return answer(std::move(out).Done());
    SendFileAnswer(std::move(socket), std::move(out).Done(), std::move(chosen->file), chosen->size, times,
                   std::move(slot));
}

}  // namespace mowra::server
