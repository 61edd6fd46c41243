// What a fault run counts, and what the server's log says about its games:
// shared by the model clients' harness and the shipped client's runs. No
// server or socket headers, so the game's own (Winsock) side can include it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/server/model_transport.h"

namespace mowra::server::testing {

struct HarnessRun {
    const char* name = "";
    FaultPlan faults;
    int games = 8;
    std::uint32_t seed = 1;
};

// Names a run in test output.
void PrintTo(const HarnessRun& run, std::ostream* out);

struct HarnessFigures {
    int games = 0;          // games the server started
    int finished = 0;       // over on the server, and both clients saw the end
    int moves = 0;          // moves the server accepted
    int requests = 0;       // requests the clients started
    int requestsLost = 0;
    int repliesLost = 0;
    int waitsCut = 0;
    int pairingAcksLost = 0;  // second movers whose pairing ACK was lost
    int movesRefused = 0;   // "&move" answered with something that does not play it
    int disagreements = 0;  // games in which boards or stores differ
    int unfinished = 0;     // games not over on the server or not ended by a client
    double seconds = 0;
    std::vector<std::string> problems;  // one line per game that went wrong
};

// What the server's log says about one game.
struct ServerGame {
    std::string first, second;  // names, first mover first
    int moves = 0;
    bool over = false;
    int storeFirst = -1, storeSecond = -1;
};
// The games of the server's log lines (the lines without the program's prefix).
std::map<int, ServerGame> ReadServerGames(const std::vector<std::string>& log);

using Board = std::array<int, 14>;
// The board as the other player sees it: each side's places swapped.
Board Mirrored(const Board& board);
std::string Describe(const Board& board);

// Adds one run's counts and time to a total (its problems stay with the run).
HarnessFigures& operator+=(HarnessFigures& total, const HarnessFigures& run);

}  // namespace mowra::server::testing
