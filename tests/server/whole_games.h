// What every fault run must show, for the model clients and the shipped one:
// every game started, finished and agreed on, whole games, and the faults of
// the plan did happen.
#pragma once

#include <gtest/gtest.h>

#include "tests/server/harness_figures.h"

namespace mowra::server::testing {

inline void ExpectWholeGamesThatAgree(const HarnessRun& run, const HarnessFigures& figures) {
    EXPECT_EQ(figures.games, run.games);
    EXPECT_EQ(figures.disagreements, 0);
    EXPECT_EQ(figures.unfinished, 0);
    EXPECT_EQ(figures.finished, run.games);
    EXPECT_GT(figures.moves, 10 * run.games) << "whole games, not a few moves";
    if (run.faults.loseMoveReply > 0 || run.faults.loseWaitReply > 0) {
        EXPECT_GT(figures.repliesLost, 0);
    }
    if (run.faults.loseMoveRequest > 0) {
        EXPECT_GT(figures.requestsLost, 0);
    }
    if (run.faults.closeHeldWait > 0) {
        EXPECT_GT(figures.waitsCut, 0);
    }
}

// A row of the loss-rate table.
inline HarnessRun LossRow(const char* name, double moveReply, double moveRequest, double waitReply, double cut,
                          int games, std::uint32_t seed) {
    HarnessRun run;
    run.name = name;
    run.faults.loseMoveReply = moveReply;
    run.faults.loseMoveRequest = moveRequest;
    run.faults.loseWaitReply = waitReply;
    run.faults.closeHeldWait = cut;
    run.games = games;
    run.seed = seed;
    return run;
}

}  // namespace mowra::server::testing
