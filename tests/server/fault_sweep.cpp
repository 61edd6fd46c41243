// Many runs of the fault harness with one loss plan and successive seeds:
// how often lost pairing answers and lost replies still break a game.
//   server_fault_sweep WAIT_REPLY_LOSS HELD_WAIT_CUT MOVE_REPLY_LOSS RUNS
// Chances from 0 to 1; each run plays 8 games. Prints one row per run and
// the totals. Exit status 1 when a game broke, 2 on a bad command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/server/fault_harness.h"

using namespace mowra::server::testing;

namespace {

bool ReadChance(const char* text, double& chance) {
    char* end = nullptr;
    chance = std::strtod(text, &end);
    return end != text && *end == '\0' && chance >= 0 && chance <= 1;
}

}  // namespace

int main(int argc, char** argv) {
    HarnessRun run;
    run.name = "sweep";
    char* end = nullptr;
    const long runs = argc == 5 ? std::strtol(argv[4], &end, 10) : 0;
    if (argc != 5 || !ReadChance(argv[1], run.faults.loseWaitReply) || !ReadChance(argv[2], run.faults.closeHeldWait) ||
        !ReadChance(argv[3], run.faults.loseMoveReply) || *end != '\0' || runs < 1 || runs > 1000) {
        std::fprintf(stderr, "usage: server_fault_sweep WAIT_REPLY_LOSS HELD_WAIT_CUT MOVE_REPLY_LOSS RUNS (1-1000)\n");
        return 2;
    }
    HarnessFigures total;
    std::printf("%s\n", TableHeader().c_str());
    for (long i = 0; i < runs; ++i) {
        run.seed = 100 + static_cast<std::uint32_t>(i);
        const HarnessFigures f = RunGames(run, std::chrono::seconds(40));
        std::printf("%s\n", FormatRow(run, f).c_str());
        for (const std::string& problem : f.problems) std::printf("  %s\n", problem.c_str());
        std::fflush(stdout);
        total += f;
    }
    run.name = "total";
    std::printf("%s\n", FormatRow(run, total).c_str());
    return total.disagreements + total.unfinished > 0 ? 1 : 0;
}
