/*
 * Plays whole games by running two model clients per game, each on its own thread, against a
 * server reached through an endpoint. RunGames starts that server in this process and hands over
 * to RunGamesAt, which also serves servers started elsewhere. Once every client has finished,
 * their counters are summed and the server's log is compared with what the clients recorded. The
 * timing and option functions belong together: the server's waits must fit inside the client's
 * tick.
 */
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

// Either sign of the end will do, but a time-out, a rejection or a partner leaving rules it out.
// TallyGames compares final stores only when this holds for both players.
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
    // Hold and prompt window add up to 110 ms against the 200 ms tick in HarnessTiming; change one
    // only with the others in view.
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
    // Dividing as double keeps the fraction: 60 ms becomes "0.060000", where whole numbers would
    // give 0.
    auto seconds = [](Millis ms) { return std::to_string(static_cast<double>(ms.count()) / 1000.0); };
    return {"--hold",
            seconds(options.lobby.hold),
            "--prompt-window",
            seconds(options.lobby.promptWindow),
            "--silence",
            seconds(options.lobby.silence),
            "--request-timeout",
            seconds(options.requestTimeout),
            "--log-rate",
            "0"};  // the games are judged from the server's log: every line of it
}

HarnessFigures RunGames(const HarnessRun& run, std::chrono::milliseconds budget) {
    InProcessServer server(HarnessServerOptions());
    return RunGamesAt(
        server.ServerEndpoint(), [&server] { return server.Log(); }, run, budget);
}

HarnessFigures RunGamesAt(const Endpoint& endpoint, const std::function<std::vector<std::string>()>& serverLog,
                          const HarnessRun& run, std::chrono::milliseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (int i = 0; i < 2 * run.games; ++i) {
        // Each client gets its own seed, so a run's losses differ between clients but can be
        // repeated: run seed 2 with 8 games gives 2000 to 2015. Runs stay apart up to 500 games.
        const std::uint32_t seed = run.seed * 1000 + static_cast<std::uint32_t>(i);
        clients.push_back(std::make_unique<ProtocolClient>(endpoint, 1000 + i, HarnessTiming(), run.faults, seed));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // The pointer is copied into the lambda because the loop's reference changes with each turn;
    // the rest may be captured by reference since all threads are joined below.
    for (auto& client : clients) threads.emplace_back([&, c = client.get()] { c->Play(budget, stop); });
    for (auto& thread : threads) thread.join();

    HarnessFigures figures;
    std::vector<const ProtocolClient*> players;
    for (const auto& client : clients) {
        players.push_back(client.get());
        figures.requests += client->RequestsSent();
        figures.requestsLost += client->Faults().requestsLost;
        figures.repliesLost += client->Faults().repliesLost;
        figures.waitsCut += client->Faults().waitsCut;
        figures.pairingAcksLost += client->PairingAcksLost();
        figures.movesRefused += client->MovesRefused();
    }
    // The log is fetched only after the joins, so it covers the clients' whole play.
    TallyGames(serverLog(), players, SawTheEnd, figures);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

std::string TableHeader() {
    return "run                     games finished  moves requests req.lost rep.lost  cut ack.lost refused disagree "
           "unfinished  time";
}

// The widths here match the columns of TableHeader, so change both together. A name over 22
// characters shifts its row, and snprintf cuts a line that would overrun the buffer.
std::string FormatRow(const HarnessRun& run, const HarnessFigures& f) {
    char line[256];
    std::snprintf(line, sizeof line, "%-22s %6d %8d %6d %8d %8d %8d %4d %8d %7d %8d %10d %5.1fs", run.name, f.games,
                  f.finished, f.moves, f.requests, f.requestsLost, f.repliesLost, f.waitsCut, f.pairingAcksLost,
                  f.movesRefused, f.disagreements, f.unfinished, f.seconds);
    return line;
}

}  // namespace mowra::server::testing
