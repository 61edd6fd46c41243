#include "tests/online/shipped_games.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.h"
#include "game/rules.h"
#include "Web/IPMANAGER/tcptransport/channel_manager.h"
#include "online/online_protocol.h"
#include "platform/device.h"
#include "tests/online/lossy_proxy.h"
#include "tests/support/child_server.h"
#include "tests/support/wait_until.h"

namespace online_test {
namespace {

using mowra::server::testing::Board;
using mowra::server::testing::ChildServer;

// Real time between two passes over all clients.
constexpr auto kPassGap = std::chrono::milliseconds(2);

// One player: the game's protocol on a transport of its own, and the board
// it plays on, sown at once (the screen's animation only takes time).
class ShippedClient {
public:
    ShippedClient(std::uint16_t port, std::uint32_t seed) : random_(seed) {
        transport_.SetServer("127.0.0.1", port, "localhost");
        MoveRecord record;
        NewBoard(record, 6);
        std::copy(std::begin(record.board), std::end(record.board), board_.begin());
    }
    ~ShippedClient() {
        protocol_.Leave();
        // The manager thread may still carry the last request: let it end.
        mowra_test::WaitUntil([this] { return transport_.GetReplyState() != Transport::ReplyReceiving; },
                              std::chrono::seconds(1), std::chrono::milliseconds(2));
    }

    void Start() { protocol_.Start(); }

    // One pass of the online screen, in its order: the reply state, the end
    // of the board, one received move, the server's word, the tick, a move.
    void Pass() {
        if (done_) return;
        protocol_.TakeReplyState();
        if (SweepIfGameOver(board_.data())) {
            boardOver_ = true;
            done_ = true;
            protocol_.Leave();
            return;
        }
        if (protocol_.HasReceivedMove()) {
            const int pit = protocol_.TakeReceivedMove();
            if (pit == COnlineProtocol::kSkippedMove || board_[pit] == 0) {
                anomalies_.push_back("received move names pit " + std::to_string(pit) + ", which cannot be played");
            } else {
                Play(pit);
            }
        }
        if (protocol_.Ended()) {
            // Nothing more can come once the received moves are played.
            if (!protocol_.HasReceivedMove()) {
                boardOver_ = SweepIfGameOver(board_.data());
                done_ = true;
                protocol_.Leave();
            }
            return;
        }
        if (protocol_.HandleReply()) Play(protocol_.sentPit);
        protocol_.HandleTick();
        ChoosePit();
        protocol_.AdvanceTickClock();
    }

    bool Done() const { return done_; }
    bool BoardOver() const { return boardOver_; }
    const std::string& Name() const { return name_; }
    void TakeName() { name_ = protocol_.userQuery.substr(std::string("user=").size()); }
    bool PartnerFirst() const { return protocol_.partnerFirst; }
    const std::vector<Board>& History() const { return history_; }
    const Board& FinalBoard() const { return board_; }
    const std::vector<std::string>& Anomalies() const { return anomalies_; }

private:
    void Play(int pit) {
        Sow(board_.data(), pit);
        history_.push_back(board_);
    }

    // The player chooses a pit with seeds after thinking a few passes, as
    // the screen allows: only on its turn with no received move left.
    void ChoosePit() {
        if (protocol_.onlineState != MyTurn || protocol_.HasReceivedMove()) {
            thinking_ = -1;
            return;
        }
        if (thinking_ < 0) thinking_ = std::uniform_int_distribution<int>(0, 4)(random_);
        if (thinking_-- > 0) return;
        std::vector<int> pits;
        for (int pit = 0; pit < mowra::kPitsPerSide; ++pit)
            if (board_[pit] > 0) pits.push_back(pit);
        if (pits.empty()) return;
        protocol_.SendMove(pits[std::uniform_int_distribution<std::size_t>(0, pits.size() - 1)(random_)]);
        thinking_ = -1;
    }

    Transport::TTCPtransport transport_;
    COnlineProtocol protocol_{transport_};
    Board board_{};
    std::vector<Board> history_;
    std::vector<std::string> anomalies_;
    std::mt19937 random_;
    std::string name_;
    int thinking_ = -1;
    bool done_ = false;
    bool boardOver_ = false;
};

// The server program's log lines without their time stamp and program name.
std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    const std::string marker = "mowra-server: ";
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(marker);
        lines.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
    }
    return lines;
}

// The device clock runs fast for the life of a run. Set while no socket is
// open, and put back once every client is gone.
class FastClock {
public:
    FastClock() {
        mowra::device::Settings settings;
        settings.speed = kShippedClockSpeed;
        mowra::device::ResetForTests(settings, 0);
        StartClock();
    }
    ~FastClock() { mowra::device::ResetForTests(mowra::device::Settings{}, 0); }
};

// The channel manager notices a new socket at once, as the prompt-poll window
// needs; the interval is put back when the run ends.
class FastPolling {
public:
    FastPolling() : interval_(Transport::theChannelManager.load()->pollInterval.exchange(2)) {}
    ~FastPolling() { Transport::theChannelManager.load()->pollInterval = interval_; }

private:
    int interval_;
};

}  // namespace

HarnessFigures PlayShippedGames(const std::string& serverBinary, const HarnessRun& run,
                                std::chrono::milliseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    HarnessFigures figures;
    // The fault harness's server time-outs: the client's tick is 200 ms. The
    // games are judged from the server's log: every line of it.
    ChildServer server(serverBinary,
                       {"--hold", "0.06", "--prompt-window", "0.05", "--silence", "20", "--log-rate", "0"});
    if (!server.Running()) {
        figures.problems.push_back("mowra-server did not start");
        return figures;
    }
    LossyProxy proxy(server.ServerEndpoint().port, run.faults, run.seed);
    if (!proxy.Listening()) {
        figures.problems.push_back("the proxy could not listen");
        return figures;
    }
    FastClock clock;
    {
        std::vector<std::unique_ptr<ShippedClient>> clients;
        for (int i = 0; i < 2 * run.games; ++i)
            clients.push_back(
                std::make_unique<ShippedClient>(proxy.Port(), run.seed * 1000 + static_cast<std::uint32_t>(i)));
        FastPolling polling;  // the transports made the channel manager
        for (auto& client : clients) {
            // The name is the device's uptime in ms: one client per millisecond.
            const DWORD at = ElapsedMs();
            while (ElapsedMs() == at) std::this_thread::sleep_for(std::chrono::microseconds(100));
            client->Start();
            client->TakeName();
        }
        const auto deadline = start + budget;
        for (bool allDone = false; !allDone && std::chrono::steady_clock::now() < deadline;) {
            allDone = true;
            for (auto& client : clients) {
                client->Pass();
                allDone = allDone && client->Done();
            }
            std::this_thread::sleep_for(kPassGap);
        }

        std::vector<const ShippedClient*> players;
        for (const auto& client : clients) players.push_back(client.get());
        mowra::server::testing::TallyGames(
            LogLines(server.LogText()), players, [](const ShippedClient& c) { return c.BoardOver(); }, figures);
    }
    const FaultCounts counts = proxy.Counts();
    figures.requests = proxy.Connections();
    figures.requestsLost = counts.requestsLost;
    figures.repliesLost = counts.repliesLost;
    figures.waitsCut = counts.waitsCut;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

std::string ShippedTableHeader() {
    return "run                     games finished  moves requests req.lost rep.lost  cut disagree unfinished  time";
}

std::string ShippedRow(const HarnessRun& run, const HarnessFigures& f) {
    char line[256];
    std::snprintf(line, sizeof line, "%-22s %6d %8d %6d %8d %8d %8d %4d %8d %10d %5.1fs", run.name, f.games, f.finished,
                  f.moves, f.requests, f.requestsLost, f.repliesLost, f.waitsCut, f.disagreements, f.unfinished,
                  f.seconds);
    return line;
}

}  // namespace online_test
