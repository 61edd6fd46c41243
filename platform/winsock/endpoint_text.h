// "ADDRESS:PORT" text as people write it on command lines and in settings:
// one reading for the device's port mapping, the client tool and the game
// server. (The game's transport keeps its own sscanf-like reading.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mowra::net {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host order: the first number in the top byte
    std::uint16_t port = 0;
    std::string AddressText() const;  // "a.b.c.d"
    std::string Text() const;         // "a.b.c.d:port"
};

// Cuts "HOST:PORT" at its last colon. The port is decimal, no sign or
// spaces, at most 5 digits, from lowestPort to 65535. The host may be empty.
std::optional<std::uint16_t> SplitHostPort(std::string_view text, unsigned lowestPort, std::string_view& host);

// "a.b.c.d:port": four decimal numbers of 1 to 3 digits, each 0 to 255, and a
// port as SplitHostPort reads it.
std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text, unsigned lowestPort = 1);

}  // namespace mowra::net
