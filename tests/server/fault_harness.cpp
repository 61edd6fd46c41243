#include "tests/server/fault_harness.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/server/server_fixture.h"

namespace mowra::server::testing {

namespace {

// Empty when the game went right; otherwise what went wrong first.
std::string CompareGame(const ServerGame& game, const ProtocolClient& first, const ProtocolClient& second) {
    for (const ProtocolClient* c : {&first, &second})
        if (!c->Anomalies().empty()) return c->Name() + ": " + c->Anomalies().front();
    if (first.PartnerFirst() || !second.PartnerFirst())
        return "numbering: " + first.Name() + (first.PartnerFirst() ? " thinks it moved second" : "") + " " +
               second.Name() + (second.PartnerFirst() ? "" : " thinks it moved first");
    const auto& a = first.History();
    const auto& b = second.History();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != Mirrored(b[i]))
            return "after move " + std::to_string(i) + ": " + Describe(a[i]) + " against " + Describe(Mirrored(b[i]));
    if (game.over) {
        const Board& fa = first.FinalBoard();
        const Board& fb = second.FinalBoard();
        const bool firstAgrees = fa[6] == game.storeFirst && fa[13] == game.storeSecond;
        const bool secondAgrees = fb[6] == game.storeSecond && fb[13] == game.storeFirst;
        if (!firstAgrees || !secondAgrees)
            return "final stores: server " + std::to_string(game.storeFirst) + "-" + std::to_string(game.storeSecond) +
                   ", " + first.Name() + " " + std::to_string(fa[6]) + "-" + std::to_string(fa[13]) + ", " +
                   second.Name() + " " + std::to_string(fb[13]) + "-" + std::to_string(fb[6]);
    }
    return {};
}

bool SawTheEnd(const ProtocolClient& client) {
    return !client.TimedOut() && !client.Rejected() && !client.PartnerLeft() &&
           (client.BoardOver() || client.ServerGameOver());
}

}  // namespace

ClientTiming HarnessTiming() {
    ClientTiming timing;
    timing.tickMs = 200;
    timing.passMs = 5;
    timing.sowPasses = 3;
    timing.thinkPasses = 4;
    return timing;
}

ServerOptions HarnessServerOptions() {
    ServerOptions options = FastOptions();
    options.lobby.hold = Millis(60);
    // A prompt poll takes a few milliseconds on loopback; hold plus window
    // stay well under the tick, as the real ones do.
    options.lobby.promptWindow = Millis(50);
    // Far longer than any run of losses, so that nobody is dropped.
    options.lobby.silence = Millis(20000);
    return options;
}

std::vector<std::string> HarnessServerArgs() {
    const ServerOptions options = HarnessServerOptions();
    auto seconds = [](Millis ms) { return std::to_string(static_cast<double>(ms.count()) / 1000.0); };
    return {"--hold",          seconds(options.lobby.hold),   "--prompt-window", seconds(options.lobby.promptWindow),
            "--silence",       seconds(options.lobby.silence), "--request-timeout", seconds(options.requestTimeout)};
}

HarnessFigures RunGames(const HarnessRun& run, std::chrono::milliseconds budget) {
    InProcessServer server(HarnessServerOptions());
    return RunGamesAt(server.endpoint(), [&server] { return server.Log(); }, run, budget);
}

HarnessFigures RunGamesAt(const Endpoint& endpoint, const std::function<std::vector<std::string>()>& serverLog,
                          const HarnessRun& run, std::chrono::milliseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (int i = 0; i < 2 * run.games; ++i) {
        const std::uint32_t seed = run.seed * 1000 + static_cast<std::uint32_t>(i);
        clients.push_back(std::make_unique<ProtocolClient>(endpoint, 1000 + i, HarnessTiming(), run.faults, seed));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& client : clients) threads.emplace_back([&, c = client.get()] { c->Play(budget, stop); });
    for (auto& thread : threads) thread.join();

    HarnessFigures figures;
    std::map<std::string, const ProtocolClient*> byName;
    for (const auto& client : clients) {
        byName[client->Name()] = client.get();
        figures.requests += client->RequestsSent();
        figures.requestsLost += client->Faults().requestsLost;
        figures.repliesLost += client->Faults().repliesLost;
        figures.waitsCut += client->Faults().waitsCut;
        figures.pairingAcksLost += client->PairingAcksLost();
        figures.movesRefused += client->MovesRefused();
    }
    const std::vector<std::string> log = serverLog();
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
        const std::string fault = CompareGame(game, *first->second, *second->second);
        if (!fault.empty()) {
            ++figures.disagreements;
            figures.problems.push_back("game " + std::to_string(id) + ": " + fault);
            if (std::getenv("MOWRA_HARNESS_LOG")) {
                for (const std::string& line : log)
                    if (line.find(game.first) != std::string::npos || line.find(game.second) != std::string::npos)
                        figures.problems.push_back("    " + line);
            }
        } else if (!game.over || !SawTheEnd(*first->second) || !SawTheEnd(*second->second)) {
            ++figures.unfinished;
            figures.problems.push_back("game " + std::to_string(id) + ": unfinished after " +
                                       std::to_string(game.moves) + " moves" + (game.over ? " (over on the server)" : ""));
        } else {
            ++figures.finished;
        }
    }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

std::string TableHeader() {
    return "run                     games finished  moves requests req.lost rep.lost  cut ack.lost refused disagree "
           "unfinished  time";
}

std::string FormatRow(const HarnessRun& run, const HarnessFigures& f) {
    char line[256];
    std::snprintf(line, sizeof line, "%-22s %6d %8d %6d %8d %8d %8d %4d %8d %7d %8d %10d %5.1fs", run.name, f.games,
                  f.finished, f.moves, f.requests, f.requestsLost, f.repliesLost, f.waitsCut, f.pairingAcksLost,
                  f.movesRefused, f.disagreements, f.unfinished, f.seconds);
    return line;
}

}  // namespace mowra::server::testing
