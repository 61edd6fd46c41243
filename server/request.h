// The head of one HTTP request, as read from a connection up to its empty line.
//
// The game client writes its request line with a space before the line end
// ("GET /mowra/index.php?ver=092 HTTP/1.0 \r\n") and its host line as
// "HOST:name"; both are accepted.
#pragma once

#include <cstdint>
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
    // Set by a load balancer in front (deploy/nginx-mowra.conf), read only
    // when the server is told to trust it; empty or 0 when absent or not
    // well-formed. X-Real-IP: the client's address. X-Mowra-Order: the
    // balancer's number of the client's connection, larger for a later one.
    std::string realAddress;
    std::uint64_t order = 0;
};

// `head` is the request text up to and including "\r\n\r\n". Returns nothing
// when it is not a well-formed request head.
std::optional<RequestHead> ParseRequestHead(std::string_view head);

}  // namespace mowra::server
