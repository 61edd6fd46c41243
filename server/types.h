// The few types the server's parts share below the lobby: its clock and
// durations, its log, and who sent a request. The site, the bridge and the
// file answers see these, and nothing of the lobby.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace mowra::server {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Writes one line to the operator's log.
using EventLog = std::function<void(const std::string& line)>;

// Who sent a request: the client's address, and where the request stands
// among that client's requests (larger is newer, 0 when not known).
struct Sender {
    std::string address;
    std::uint64_t order = 0;
};

// a sent before b, as far as their orders tell.
inline bool IsOlder(const Sender& a, const Sender& b) { return a.order != 0 && b.order != 0 && a.order < b.order; }

}  // namespace mowra::server
