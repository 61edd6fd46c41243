// A model of the game's online match as the server meets it: the protocol's
// state table, its 10-second tick and its polling, run inside the online
// screen's pass (take the reply state, finish the game on the board, replay
// received moves one per pass, handle the reply, handle the tick, let the
// player choose, advance the tick clock). Time is scaled down by the timing
// given, so that lost requests cost a fraction of a second.
//
// The player chooses among its non-empty pits with a seeded generator. The
// board after every move is kept, so that two clients of one game can be
// compared move by move.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/server/model_transport.h"

namespace mowra::server::testing {

struct ClientTiming {
    int tickMs = 10000;   // the client's tick: a poll when idle, or a repeat after a failure
    int passMs = 30;      // longest a screen pass waits for the transport
    int sowPasses = 3;    // passes a move's sowing takes on the screen
    int thinkPasses = 4;  // the player takes up to this many passes to choose
};

class ProtocolClient {
public:
    enum class State { CheckingVersion, Registering, Pairing, MyTurn, MoveSent, PartnerTurn };
    using Board = std::array<int, 14>;

    ProtocolClient(Endpoint endpoint, int userNumber, ClientTiming timing, FaultPlan faults, std::uint32_t seed);

    // Runs passes until the match ends (an end flag and every received move
    // played, or the board shows the game over), `stop` is set or `budget`
    // runs out; then leaves with "&unreg".
    void Play(std::chrono::milliseconds budget, const std::atomic<bool>& stop);

    // The board after each move played on it, in the order played; index 0
    // is the starting position. Seen from this client: itself side A.
    const std::vector<Board>& History() const { return history_; }
    const Board& FinalBoard() const { return board_; }
    const std::string& Name() const { return name_; }
    bool PartnerFirst() const { return partnerFirst_; }
    bool Rejected() const { return rejected_; }
    bool PartnerLeft() const { return partnerLeft_; }
    bool ServerGameOver() const { return serverGameOver_; }
    bool BoardOver() const { return boardOver_; }
    bool TimedOut() const { return timedOut_; }
    int MovesRefused() const { return movesRefused_; }
    // Pairing answers ACK that the fault layer threw away.
    int PairingAcksLost() const { return pairingAcksLost_; }
    int RequestsSent() const { return transport_.RequestsStarted(); }
    const FaultCounts& Faults() const { return transport_.Faults(); }
    // Things the game's screen would silently skip, which only happen when the
    // two sides disagree: a game value that is no partner pit, or one that
    // names an empty pit.
    const std::vector<std::string>& Anomalies() const { return anomalies_; }

private:
    int ElapsedMs() const;
    bool Ended() const { return rejected_ || partnerLeft_ || serverGameOver_; }
    void Poll();
    void HandleReply(const ParsedReply& reply);
    void HandleTick(ModelTransport::State taken);
    void GameValuesStep(const ParsedReply& reply);
    void PlayOwnMove();
    void ReplayOneReceivedMove();
    void ChooseAndSend();
    void Sow(int pit);

    ModelTransport transport_;
    ClientTiming timing_;
    std::mt19937 random_;
    std::chrono::steady_clock::time_point started_;
    std::string name_;
    std::string userQuery_;
    std::string lastRequest_;

    State state_ = State::CheckingVersion;
    bool partnerFirst_ = true;
    std::vector<int> moves_;
    int replayPos_ = 0;
    bool rejected_ = false;
    bool partnerLeft_ = false;
    bool serverGameOver_ = false;
    int lastTick_ = 0;
    bool tickDue_ = false;

    Board board_{};
    std::vector<Board> history_;
    int sowingPasses_ = 0;  // > 0 while a sowing is animated
    int selectedPit_ = -1;  // the pit of the move in flight
    int thinkLeft_ = -1;    // passes until the player taps; -1: not chosen yet
    bool boardOver_ = false;
    bool timedOut_ = false;
    int movesRefused_ = 0;
    int pairingAcksLost_ = 0;
    std::vector<std::string> anomalies_;
};

}  // namespace mowra::server::testing
