// The game's own online client over many seeds: whole games against
// mowra-server through the lossy proxy, one loss plan, successive seeds.
//   shipped_client_sweep MOVE_REPLY_LOSS MOVE_REQUEST_LOSS WAIT_REPLY_LOSS HELD_WAIT_CUT GAMES RUNS
// Chances from 0 to 1; GAMES games at once per run (1-16), RUNS runs (1-1000).
// Prints one row per run and the totals. Exit status 1 when a game broke or
// did not finish, 2 on a bad command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/online/shipped_games.h"
#include "tests/online/winsock_started.h"

using namespace online_test;

namespace {

bool ReadChance(const char* text, double& chance) {
    char* end = nullptr;
    chance = std::strtod(text, &end);
    return end != text && *end == '\0' && chance >= 0 && chance <= 1;
}

bool ReadCount(const char* text, long low, long high, long& count) {
    char* end = nullptr;
    count = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && count >= low && count <= high;
}

}  // namespace

int main(int argc, char** argv) {
    HarnessRun run;
    run.name = "sweep";
    long games = 0, runs = 0;
    if (argc != 7 || !ReadChance(argv[1], run.faults.loseMoveReply) ||
        !ReadChance(argv[2], run.faults.loseMoveRequest) || !ReadChance(argv[3], run.faults.loseWaitReply) ||
        !ReadChance(argv[4], run.faults.closeHeldWait) || !ReadCount(argv[5], 1, 16, games) ||
        !ReadCount(argv[6], 1, 1000, runs)) {
        std::fprintf(stderr,
                     "usage: shipped_client_sweep MOVE_REPLY_LOSS MOVE_REQUEST_LOSS WAIT_REPLY_LOSS HELD_WAIT_CUT "
                     "GAMES (1-16) RUNS (1-1000)\n");
        return 2;
    }
    WinsockStarted winsock;
    if (!winsock.started) {
        std::fprintf(stderr, "shipped_client_sweep: sockets could not be started\n");
        return 1;
    }
    run.games = static_cast<int>(games);
    HarnessFigures total;
    std::printf("%s\n", ShippedTableHeader().c_str());
    for (long i = 0; i < runs; ++i) {
        run.seed = 100 + static_cast<std::uint32_t>(i);
        const HarnessFigures f = PlayShippedGames(MOWRA_SERVER_BIN, run, std::chrono::seconds(120));
        std::printf("%s\n", ShippedRow(run, f).c_str());
        for (const std::string& problem : f.problems) std::printf("  %s\n", problem.c_str());
        std::fflush(stdout);
        total += f;
    }
    run.name = "total";
    std::printf("%s\n", ShippedRow(run, total).c_str());
    return total.disagreements + total.unfinished > 0 || total.games != run.games * runs ? 1 : 0;
}
