// The game's own online client under a lossy network: whole games against
// mowra-server through a proxy that loses requests, loses replies the server
// wrote and cuts held polls, at the fault harness's rates. After every move
// both boards agree, and at the end the stores equal the server's. A short
// form; bench/online/shipped_client_sweep plays the long one.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/online/shipped_games.h"
#include "tests/online/winsock_started.h"
#include "tests/server/whole_games.h"

namespace online_test {
namespace {

using mowra::server::testing::ExpectWholeGamesThatAgree;
using mowra::server::testing::LossRow;

class ShippedClientFaults : public ::testing::TestWithParam<HarnessRun> {
protected:
    WinsockStarted winsock;
};

TEST_P(ShippedClientFaults, GamesStayWholeAndBothSidesAgree) {
    ASSERT_TRUE(winsock.started);
    const HarnessRun& run = GetParam();
    const HarnessFigures figures = PlayShippedGames(MOWRA_SERVER_BIN, run, std::chrono::seconds(60));
    std::printf("%s\n%s\n", ShippedTableHeader().c_str(), ShippedRow(run, figures).c_str());
    for (const std::string& problem : figures.problems) std::printf("  %s\n", problem.c_str());

    ExpectWholeGamesThatAgree(run, figures);
}

// Two of the fault harness's rows, and a clean one.
INSTANTIATE_TEST_SUITE_P(LossRates, ShippedClientFaults,
                         ::testing::Values(LossRow("clean", 0, 0, 0, 0, 2, 1),
                                           LossRow("moves 15/5 waits 10 cut 5", 0.15, 0.05, 0.10, 0.05, 4, 4),
                                           LossRow("waits 30 cut 10", 0, 0, 0.30, 0.10, 4, 5)),
                         [](const ::testing::TestParamInfo<HarnessRun>& info) {
                             return std::string(info.index == 0 ? "Clean" : "Lossy") + std::to_string(info.index);
                         });

}  // namespace
}  // namespace online_test
