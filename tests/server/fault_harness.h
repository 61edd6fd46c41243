// Whole games between pairs of model clients and an in-process server, with
// a fault plan between them: the figures of one run, and the games in which
// the two clients, or a client and the server, came to disagree.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "server/options.h"
#include "tests/server/harness_figures.h"
#include "tests/server/protocol_client.h"

namespace mowra::server::testing {

// The time scale of a harness run: the client's tick and the server's
// time-outs shrunk together, so a lost request costs a fifth of a second.
ClientTiming HarnessTiming();
ServerOptions HarnessServerOptions();
// The same settings as mowra-server's command line.
std::vector<std::string> HarnessServerArgs();

// Plays run.games games at once, two clients each, and compares every game
// move by move. Bounded by `budget` for the whole run. With MOWRA_HARNESS_LOG
// set, each game that went wrong is followed by the server's lines about it.
HarnessFigures RunGames(const HarnessRun& run, std::chrono::milliseconds budget);
// The same against a server already running at `endpoint` (any number of
// processes behind it), whose log lines `serverLog` gives at the end.
HarnessFigures RunGamesAt(const Endpoint& endpoint, const std::function<std::vector<std::string>()>& serverLog,
                          const HarnessRun& run, std::chrono::milliseconds budget);

// One table row: name, games, finished, moves, requests, losses, lost pairing
// answers, refusals, disagreements, unfinished and time.
std::string FormatRow(const HarnessRun& run, const HarnessFigures& figures);
std::string TableHeader();

}  // namespace mowra::server::testing
