// What the static site says about a file, apart from sending it: its type,
// how long a browser may keep it, its validators, and which of its
// precompressed copies (name.br, name.gz beside it) a request accepts.
// Everything here is pure, so that it can be tested and fuzzed alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mowra::server {

// The Content-Type of a served file, by the extension of its name.
std::string_view ContentType(std::string_view fileName);

// True for names of the form "stem.<10 lowercase hex digits>.ext": the
// publish step names the big files by the start of their content's SHA-256,
// so such a name always holds the same bytes.
bool IsHashedName(std::string_view fileName);

// Cache-Control for a file: kept for a year without asking for a hashed
// name, asked about (with a validator) on every use for the rest.
std::string_view CacheControl(std::string_view fileName);

// The content codings of the site's precompressed copies, best first.
enum class Coding { Brotli, Gzip, Identity };
std::string_view CodingName(Coding coding);    // "br", "gzip", "identity"
std::string_view CodingSuffix(Coding coding);  // ".br", ".gz", ""

// One entry of an Accept-Encoding header: a coding (lower case) and its
// weight in thousandths (q=1 is 1000).
struct AcceptedCoding {
    std::string coding;
    int weight = 1000;
};

// At most this many entries are read from one request's header; the rest
// are ignored.
inline constexpr std::size_t kMostAcceptedCodings = 32;

// The entries of an Accept-Encoding value, in order. Malformed entries
// are skipped; a malformed weight makes the entry's weight 0.
std::vector<AcceptedCoding> ParseAcceptEncoding(std::string_view value);

// Of the codings on offer (identity always is), the one the request prefers:
// the highest weight above 0, the smaller copy on a tie. `header` is empty
// when the request had no Accept-Encoding: then identity. Identity is sent
// when nothing on offer is acceptable, as a file must still reach the page.
Coding ChooseCoding(std::string_view header, bool brotliOffered, bool gzipOffered);

// A file's validators, from its size and modification time.
struct Validators {
    std::string entityTag;     // quoted: "..."
    std::string lastModified;  // an HTTP date
    std::time_t modified = 0;  // seconds
};
Validators MakeValidators(std::uint64_t size, std::time_t seconds, long nanoseconds);

// An HTTP date (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(std::time_t seconds);
// The time of an IMF-fixdate, or nothing when it is not one.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// Whether a GET or HEAD with these conditional headers (empty when absent)
// is answered 304 for a file with `validators`. If-None-Match, when
// present, decides alone (weak comparison, "*" matches); If-Modified-Since
// matches when the file is not newer than the date.
bool NotModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince, const Validators& validators);

}  // namespace mowra::server
