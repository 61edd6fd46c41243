// How long the device's connect() waits for an answer. A real device's
// stack gives up after a few seconds; the host's would wait about two
// minutes for an address that drops packets, freezing the game thread (and
// the exit tap with it) that long. The device setting
//
//     MOWRA_CONNECT_TIMEOUT_MS=3000
//
// sets the bound in real milliseconds (the network runs on real time, not on
// the device clock); the device reads it and hands it over at start. A
// connect still unanswered then fails with WSAETIMEDOUT.
#pragma once

#include <string>

#include "base/result.h"

namespace Winsock {

constexpr int kDefaultConnectTimeoutMs = 3000;
constexpr int kLeastConnectTimeoutMs = 1;
constexpr int kMostConnectTimeoutMs = 600000;

// Parses the setting's text: a whole number of ms within the bounds above.
mowra::Result<int> ParseConnectTimeout(const std::string& text);

// Installs the bound (the device at start, device_network.h; tests).
void SetConnectTimeout(int ms);

int ConnectTimeoutMs();

}  // namespace Winsock
