// What a fault run counts, and what the server's log says about its games:
// shared by the model clients' harness and the shipped client's runs. No
// server or socket headers, so the game's own (Winsock) side can include it.
#pragma once

#include <algorithm>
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
    int games = 0;     // games the server started
    int finished = 0;  // over on the server, and both clients saw the end
    int moves = 0;     // moves the server accepted
    int requests = 0;  // requests the clients started
    int requestsLost = 0;
    int repliesLost = 0;
    int waitsCut = 0;
    int pairingAcksLost = 0;  // second movers whose pairing ACK was lost
    int movesRefused = 0;     // "&move" answered with something that does not play it
    int disagreements = 0;    // games in which boards or stores differ
    int unfinished = 0;       // games not over on the server or not ended by a client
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

// MOWRA_HARNESS_LOG is set: problems carry the server's lines.
bool WantsServerLines();
// The log's lines that name one of the game's players, indented.
void AddServerLines(const std::vector<std::string>& log, const ServerGame& game, std::vector<std::string>& out);

using Board = std::array<int, 14>;
// The board as the other player sees it: each side's places swapped.
Board Mirrored(const Board& board);
std::string Describe(const Board& board);

// Adds one run's counts and time to a total (its problems stay with the run).
HarnessFigures& operator+=(HarnessFigures& total, const HarnessFigures& run);

// Empty when a game went right by both players' records; otherwise what went
// wrong first. A Client has Name(), Anomalies(), PartnerFirst(), History()
// (its board after every move) and FinalBoard(); `ended` says whether both
// saw the end, so their final stores count.
template <typename Client>
std::string CompareGame(const ServerGame& game, const Client& first, const Client& second, bool ended) {
    for (const Client* c : {&first, &second})
        if (!c->Anomalies().empty()) return c->Name() + ": " + c->Anomalies().front();
    if (first.PartnerFirst() || !second.PartnerFirst())
        return "numbering: " + first.Name() + (first.PartnerFirst() ? " thinks it moved second" : "") + " " +
               second.Name() + (second.PartnerFirst() ? "" : " thinks it moved first");
    const auto& a = first.History();
    const auto& b = second.History();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != Mirrored(b[i]))
            return "after move " + std::to_string(i) + ": " + Describe(a[i]) + " against " + Describe(Mirrored(b[i]));
    if (game.over && ended) {
        if (a.size() != b.size())
            return "moves played: " + std::to_string(a.size()) + " against " + std::to_string(b.size());
        const Board& fa = first.FinalBoard();
        const Board& fb = second.FinalBoard();
        if (fa[6] != game.storeFirst || fa[13] != game.storeSecond || fb[6] != game.storeSecond ||
            fb[13] != game.storeFirst)
            return "final stores: server " + std::to_string(game.storeFirst) + "-" + std::to_string(game.storeSecond) +
                   ", " + first.Name() + " " + std::to_string(fa[6]) + "-" + std::to_string(fa[13]) + ", " +
                   second.Name() + " " + std::to_string(fb[13]) + "-" + std::to_string(fb[6]);
    }
    return {};
}

// Judges every game of the server's log (lines without the program's prefix)
// by its two players and counts it in `figures`: finished, unfinished or a
// disagreement. `sawTheEnd(client)` says whether a player ended the game as
// it should. With MOWRA_HARNESS_LOG set, a game that went wrong is followed
// by the server's lines about its players.
template <typename Client, typename SawTheEnd>
void TallyGames(const std::vector<std::string>& log, const std::vector<const Client*>& clients, SawTheEnd sawTheEnd,
                HarnessFigures& figures) {
    std::map<std::string, const Client*> byName;
    for (const Client* client : clients) byName[client->Name()] = client;
    for (const auto& [id, game] : ReadServerGames(log)) {
        ++figures.games;
        figures.moves += game.moves;
        const auto first = byName.find(game.first);
        const auto second = byName.find(game.second);
        if (first == byName.end() || second == byName.end()) {
            ++figures.unfinished;
            figures.problems.push_back("game " + std::to_string(id) + ": unknown players");
            continue;
        }
        const bool ended = sawTheEnd(*first->second) && sawTheEnd(*second->second);
        const std::string fault = CompareGame(game, *first->second, *second->second, ended);
        if (!fault.empty()) {
            ++figures.disagreements;
            figures.problems.push_back("game " + std::to_string(id) + ": " + fault);
            if (WantsServerLines()) AddServerLines(log, game, figures.problems);
        } else if (!game.over || !ended) {
            ++figures.unfinished;
            figures.problems.push_back("game " + std::to_string(id) + ": unfinished after " +
                                       std::to_string(game.moves) + " moves" +
                                       (game.over ? " (over on the server)" : ""));
        } else {
            ++figures.finished;
        }
    }
}

}  // namespace mowra::server::testing
