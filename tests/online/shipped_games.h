// Whole online games played by the game's own client — COnlineProtocol over
// the real TTCPtransport and channel manager, driven pass by pass as the
// online screen drives it — against the mowra-server program, through a
// lossy proxy on loopback. Both boards are compared after every move, and the
// final stores with the server's.
#pragma once

#include <chrono>
#include <string>

#include "tests/server/harness_figures.h"

namespace online_test {

using mowra::server::testing::HarnessFigures;
using mowra::server::testing::HarnessRun;

// The device clock runs this much faster, so the client's 10-second tick is
// 200 ms, the fault harness's tick; the server's time-outs are shrunk alike.
constexpr double kShippedClockSpeed = 50.0;

// Plays run.games games at once, two clients each, with the proxy's faults
// drawn from run.seed. `serverBinary` is mowra-server. Bounded by `budget`.
// Needs Winsock started; changes the device clock and the channel manager's
// poll interval for its time and puts the interval back.
HarnessFigures PlayShippedGames(const std::string& serverBinary, const HarnessRun& run,
                                std::chrono::milliseconds budget);

// One table row for the shipped client: the model's columns it can count
// (no lost pairing answers or refusals: the client does not say).
std::string ShippedTableHeader();
std::string ShippedRow(const HarnessRun& run, const HarnessFigures& figures);

}  // namespace online_test
