// Whole games through lost requests, lost replies and cut-off polls: after
// every move both clients' boards agree, and at the end the server's stores
// equal the clients'. One row of the table per run, fixed seeds.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/server/fault_harness.h"
#include "tests/server/whole_games.h"

namespace mowra::server::testing {
namespace {

class FaultHarness : public ::testing::TestWithParam<HarnessRun> {};

TEST_P(FaultHarness, GamesStayWholeAndBothSidesAgree) {
    const HarnessRun& run = GetParam();
    const HarnessFigures figures = RunGames(run, std::chrono::seconds(40));
    std::printf("%s\n%s\n", TableHeader().c_str(), FormatRow(run, figures).c_str());
    for (const std::string& problem : figures.problems) std::printf("  %s\n", problem.c_str());

    ExpectWholeGamesThatAgree(run, figures);
}

INSTANTIATE_TEST_SUITE_P(LossRates, FaultHarness,
                         ::testing::Values(LossRow("clean", 0, 0, 0, 0, 8, 1),
                                           LossRow("moves 15/5 waits 5", 0.15, 0.05, 0.05, 0, 8, 2),
                                           LossRow("moves 15/5 waits 10", 0.15, 0.05, 0.10, 0, 8, 3),
                                           LossRow("+ held waits cut 5", 0.15, 0.05, 0.10, 0.05, 8, 4),
                                           // Many pairing answers lost, often twice in a row.
                                           LossRow("waits 30 cut 10", 0, 0, 0.30, 0.10, 8, 5)),
                         [](const ::testing::TestParamInfo<HarnessRun>& info) {
                             return std::string(info.index == 0 ? "Clean" : "Lossy") + std::to_string(info.index);
                         });

}  // namespace
}  // namespace mowra::server::testing
