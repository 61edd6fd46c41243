#include "server/web_site.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "server/web_bridge.h"

namespace mowra::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// One answer on a connection of its own, then the connection closes. It is
// written piece by piece, each piece under the write deadline.
class StaticAnswer : public std::enable_shared_from_this<StaticAnswer> {
public:
    StaticAnswer(tcp::socket socket, http::response<http::string_body> response, ConnectionSlot slot,
                 Millis writeTimeout)
        : socket_(std::move(socket)), response_(std::move(response)), serializer_(response_),
          slot_(std::move(slot)), deadline_(socket_, writeTimeout) {}

    void Send() {
        deadline_.Arm();
        http::async_write_some(socket_, serializer_, [self = shared_from_this()](const error_code& ec, std::size_t) {
            self->deadline_.Disarm();
            error_code ignored;
            if (!ec && !self->serializer_.is_done()) return self->Send();
            if (!ec) self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
            self->socket_.close(ignored);
        });
    }

private:
    tcp::socket socket_;
    http::response<http::string_body> response_;
    http::response_serializer<http::string_body> serializer_;
    ConnectionSlot slot_;
    WriteDeadline deadline_;
};

http::response<http::string_body> MakeResponse(http::status status, unsigned version, std::string body,
                                               std::string_view type) {
    http::response<http::string_body> response(status, version >= 11 ? 11 : 10);
    response.set(http::field::server, "mowra-server");
    response.set(http::field::content_type, boost::beast::string_view(type.data(), type.size()));
    response.set(http::field::connection, "close");
    // A threaded WebAssembly page must be cross-origin isolated.
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Cross-Origin-Embedder-Policy", "require-corp");
    response.set("Cross-Origin-Resource-Policy", "same-origin");
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::cache_control, "no-cache");
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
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
    const fs::path file = fs::canonical(root / relative, ec);
    if (ec) return std::nullopt;
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end()) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::string_view ContentType(const fs::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".js") return "text/javascript; charset=utf-8";
    if (extension == ".css") return "text/css; charset=utf-8";
    if (extension == ".wasm") return "application/wasm";
    if (extension == ".png") return "image/png";
    if (extension == ".json") return "application/json";
    if (extension == ".txt" || extension == ".md") return "text/plain; charset=utf-8";
    return "application/octet-stream";  // the packs
}

WebSite::WebSite(asio::any_io_executor executor, WebSiteOptions options, EventLog log)
    : executor_(std::move(executor)), options_(std::move(options)), log_(std::move(log)) {}

void WebSite::Take(tcp::socket socket, std::string received, const RequestHead& head, const Sender& client,
                   ConnectionSlot slot) {
    if (head.path == kBridgePath) {
        if (*openBridges_ >= options_.maxBridges) {
            std::make_shared<StaticAnswer>(
                std::move(socket), MakeResponse(http::status::service_unavailable, head.version, "too many bridges\n",
                                                "text/plain; charset=utf-8"),
                std::move(slot), options_.writeTimeout)
                ->Send();
            return;
        }
        StartBridge(std::move(socket), std::move(received), client, std::move(slot),
                    BridgeSetup{options_.game, options_.handshakeTimeout, options_.writeTimeout, openBridges_,
                                options_.bridged, log_});
        return;
    }
    const std::optional<fs::path> file = StaticFilePath(options_.root, head.path);
    std::optional<std::string> bytes;
    std::error_code sizeError;
    if (file && fs::file_size(*file, sizeError) <= kMaxStaticFile && !sizeError) bytes = ReadWholeFile(*file);
    auto response = bytes ? MakeResponse(http::status::ok, head.version, std::move(*bytes), ContentType(*file))
                          : MakeResponse(http::status::not_found, head.version, "not found\n",
                                         "text/plain; charset=utf-8");
    std::make_shared<StaticAnswer>(std::move(socket), std::move(response), std::move(slot), options_.writeTimeout)
        ->Send();
}

}  // namespace mowra::server
