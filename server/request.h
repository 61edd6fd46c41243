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

#include <boost/asio/ip/address.hpp>

namespace mowra::server {

inline constexpr std::size_t kMaxRequestHead = 4096;

// X-Mowra-Order's time in milliseconds fills the bits above these, its
// connection number (modulo) these; seconds above the bound are refused
// (they would not fit).
inline constexpr unsigned kOrderTieBits = 20;
inline constexpr std::uint64_t kMaxOrderSeconds = (UINT64_MAX >> kOrderTieBits) / 1000 - 1;

struct RequestHead {
    bool isGet = false;
    unsigned version = 10;  // 10 for HTTP/1.0, 11 for HTTP/1.1
    std::string path;       // the target before '?'
    std::string query;      // the target after the first '?', empty when none
    // Set by a load balancer in front (deploy/nginx-mowra.conf), read only
    // when the server is told to trust it; empty or 0 when absent or not
    // well-formed. X-Real-IP: the client's address. X-Mowra-Order: when the
    // balancer took the request and its number of the connection
    // ("$msec $connection"), folded into one number, larger for a later one.
    std::string realAddress;
    std::uint64_t order = 0;
};

// `head` is the request text up to and including "\r\n\r\n". Returns nothing
// when it is not a well-formed request head.
std::optional<RequestHead> ParseRequestHead(std::string_view head);

// An address as text, as address::to_string writes it.
std::string AddressText(const boost::asio::ip::address& address);

}  // namespace mowra::server
