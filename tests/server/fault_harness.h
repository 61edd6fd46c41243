// Whole games between pairs of model clients and an in-process server, with
// a fault plan between them: the figures of one run, and the games in which
// the two clients, or a client and the server, came to disagree.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "server/options.h"
#include "tests/server/protocol_client.h"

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

// Adds one run's counts and time to a total (its problems stay with the run).
HarnessFigures& operator+=(HarnessFigures& total, const HarnessFigures& run);

// The time scale of a harness run: the client's tick and the server's
// time-outs shrunk together, so a lost request costs a fifth of a second.
ClientTiming HarnessTiming();
ServerOptions HarnessServerOptions();

// Plays run.games games at once, two clients each, and compares every game
// move by move. Bounded by `budget` for the whole run. With MOWRA_HARNESS_LOG
// set, each game that went wrong is followed by the server's lines about it.
HarnessFigures RunGames(const HarnessRun& run, std::chrono::milliseconds budget);

// One table row: name, games, finished, moves, requests, losses, lost pairing
// answers, refusals, disagreements, unfinished and time.
std::string FormatRow(const HarnessRun& run, const HarnessFigures& figures);
std::string TableHeader();

}  // namespace mowra::server::testing
