// The head of one HTTP request, as read from a connection up to its empty line.
//
// The game client writes its request line with a space before the line end
// ("GET /mowra/index.php?ver=092 HTTP/1.0 \r\n") and its host line as
// "HOST:name"; both are accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mowra::server {

inline constexpr std::size_t kMaxRequestHead = 4096;

struct RequestHead {
    bool isGet = false;
    unsigned version = 10;  // 10 for HTTP/1.0, 11 for HTTP/1.1
    std::string path;       // the target before '?'
    std::string query;      // the target after the first '?', empty when none
};

// `head` is the request text up to and including "\r\n\r\n". Returns nothing
// when it is not a well-formed request head.
std::optional<RequestHead> ParseRequestHead(std::string_view head);

}  // namespace mowra::server
