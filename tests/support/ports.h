// Loopback ports for the servers a test starts.
#pragma once

#include <cstdint>

namespace mowra_test {

// A loopback port nothing listens on at the moment of asking.
std::uint16_t FreeLoopbackPort();

// Something accepts connections on 127.0.0.1:port.
bool AcceptsOnLoopback(std::uint16_t port);

// A socket listening on a free loopback port (put in `port`), -1 on failure.
int ListenOnLoopback(std::uint16_t& port);
// A socket connected to 127.0.0.1:port, -1 when nothing accepts.
int ConnectToLoopback(std::uint16_t port);

}  // namespace mowra_test
