// Whole games through lost requests, lost replies and cut-off polls: after
// every move both clients' boards agree, and at the end the server's stores
// equal the clients'. One row of the table per run, fixed seeds.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/server/fault_harness.h"

namespace mowra::server::testing {
namespace {

class FaultHarness : public ::testing::TestWithParam<HarnessRun> {};

TEST_P(FaultHarness, GamesStayWholeAndBothSidesAgree) {
    const HarnessRun& run = GetParam();
    const HarnessFigures figures = RunGames(run, std::chrono::seconds(40));
    std::printf("%s\n%s\n", TableHeader().c_str(), FormatRow(run, figures).c_str());
    for (const std::string& problem : figures.problems) std::printf("  %s\n", problem.c_str());

    EXPECT_EQ(figures.games, run.games);
    EXPECT_EQ(figures.disagreements, 0);
    EXPECT_EQ(figures.unfinished, 0);
    EXPECT_EQ(figures.finished, run.games);
    EXPECT_GT(figures.moves, 10 * run.games) << "whole games, not a few moves";
    // The faults of the plan did happen.
    if (run.faults.loseMoveReply > 0) {
        EXPECT_GT(figures.repliesLost, 0);
    }
    if (run.faults.loseMoveRequest > 0) {
        EXPECT_GT(figures.requestsLost, 0);
    }
    if (run.faults.closeHeldWait > 0) {
        EXPECT_GT(figures.waitsCut, 0);
    }
}

HarnessRun Row(const char* name, double moveReply, double moveRequest, double waitReply, double cut,
               std::uint32_t seed) {
    HarnessRun run;
    run.name = name;
    run.faults.loseMoveReply = moveReply;
    run.faults.loseMoveRequest = moveRequest;
    run.faults.loseWaitReply = waitReply;
    run.faults.closeHeldWait = cut;
    run.games = 8;
    run.seed = seed;
    return run;
}

INSTANTIATE_TEST_SUITE_P(
    LossRates, FaultHarness,
    ::testing::Values(Row("clean", 0, 0, 0, 0, 1),
                      Row("moves 15/5 waits 5", 0.15, 0.05, 0.05, 0, 2),
                      Row("moves 15/5 waits 10", 0.15, 0.05, 0.10, 0, 3),
                      Row("+ held waits cut 5", 0.15, 0.05, 0.10, 0.05, 4),
                      // Many pairing answers lost, often twice in a row.
                      Row("waits 30 cut 10", 0, 0, 0.30, 0.10, 5)),
    [](const ::testing::TestParamInfo<HarnessRun>& info) {
        return std::string(info.index == 0 ? "Clean" : "Lossy") + std::to_string(info.index);
    });

}  // namespace
}  // namespace mowra::server::testing
