/*
 * Plays one seat of an online match pass by pass. Play takes the transport's state once per pass;
 * a parsed reply goes to HandleReply, which moves the state on, and a due tick to HandleTick,
 * which polls or repeats a request. Own moves are sown once the server's answer accepts them, the
 * partner's when they are replayed from the received list, and both go through Sow. replayPos_
 * counts the two kinds alike, which keeps the local board in step with that list.
 */
#include "tests/server/protocol_client.h"

#include "game/rules.h"

namespace mowra::server::testing {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kSeedsPerPit = 6;  // an online game always starts with six
// Counted over the whole match, not in a row.
constexpr int kGiveUpAfterRefusals = 20;
}  // namespace

// One seed fixes both random streams: the transport gets a scrambled value (unsigned, so it wraps;
// seed 0 gives 1), the player the seed itself. userQuery_ is built from name_, so name_ must stay
// declared before it.
ProtocolClient::ProtocolClient(Endpoint endpoint, int userNumber, ClientTiming timing, FaultPlan faults,
                               std::uint32_t seed)
    : transport_(std::move(endpoint), faults, seed * 2654435761u + 1),
      timing_(timing),
      random_(seed),
      name_("ZELQ_" + std::to_string(userNumber)),
      userQuery_("user=" + name_) {
    MoveRecord record;
    NewBoard(record, kSeedsPerPit);
    for (int i = 0; i < 14; ++i) board_[i] = record.board[i];
    history_.push_back(board_);
}

int ProtocolClient::ElapsedMs() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count());
}

void ProtocolClient::Poll() {
    lastRequest_ = userQuery_ + "&wait";
    transport_.Request(lastRequest_);
}

void ProtocolClient::Sow(int pit) {
    ::Sow(board_.data(), pit);
    history_.push_back(board_);
    // Holds back the next replay, the next choice and the end check. With 3, the following passes
    // count 2, 1, 0, and the third may act again.
    sowingPasses_ = timing_.sowPasses;
}

void ProtocolClient::GameValuesStep(const ParsedReply& reply) {
    // The list holds the whole game, own moves included. After one own move replayPos_ is 1: a
    // list of one brings nothing new, a list of two leaves index 1 to replay.
    if (static_cast<int>(reply.game.size()) > replayPos_) moves_ = reply.game;
}

void ProtocolClient::PlayOwnMove() {
    const int k = selectedPit_;
    if (k >= 0 && board_[k] > 0) {
        Sow(k);
    } else {
        anomalies_.push_back("own move " + std::to_string(k) + " accepted on an empty pit");
    }
    ++replayPos_;
}

// The state table of the protocol, row by row; after the action the client
// polls unless the row says otherwise.
void ProtocolClient::HandleReply(const ParsedReply& reply) {
    const std::string& c = reply.command;
    bool poll = true;
    switch (state_) {
        case State::CheckingVersion:
            if (c == "ACK") {
                transport_.Request(userQuery_ + "&reg");
                state_ = State::Registering;
                poll = false;
            } else {
                rejected_ = true;
            }
            break;
        case State::Registering:
            // No poll unless registered. Any answer but ACK or REJ leaves the state as it is, and
            // the next idle tick then ends the match as rejected.
            poll = false;
            if (c == "ACK") {
                state_ = State::Pairing;
                poll = true;
            } else if (c == "REJ") {
                rejected_ = true;
            }
            break;
        case State::Pairing:
            if (c == "YMOVE") {
                state_ = State::MyTurn;
                partnerFirst_ = false;
            } else if (c == "ACK") {
                state_ = State::PartnerTurn;
            } else if (c == "REJ") {
                rejected_ = true;
            } else if (c == "GOVER") {
                serverGameOver_ = true;
            }
            break;
        case State::MyTurn:
            if (c == "ACK") state_ = State::PartnerTurn;
            if (c == "POFF") partnerLeft_ = true;
            if (c == "GOVER") serverGameOver_ = true;
            break;
        case State::MoveSent:
            // Each of these four answers means the move was accepted, so it is sown before the
            // state changes. No poll follows: in PartnerTurn the next one comes from an idle tick.
            if (c == "ACK" || c == "YMOVE" || c == "POFF" || c == "GOVER") {
                PlayOwnMove();
                poll = false;
                if (c == "ACK") state_ = State::PartnerTurn;
                if (c == "YMOVE") state_ = State::MyTurn;
                if (c == "POFF") partnerLeft_ = true;
                if (c == "GOVER") serverGameOver_ = true;
            } else {
                // The board was not touched yet, so going back to MyTurn is enough to choose anew.
                ++movesRefused_;
                state_ = State::MyTurn;
            }
            break;
        case State::PartnerTurn:
            if (c == "YMOVE") state_ = State::MyTurn;
            if (c == "POFF") partnerLeft_ = true;
            if (c == "GOVER") serverGameOver_ = true;
            // Runs after an end flag too, so that the last moves are still replayed before Play
            // leaves.
            GameValuesStep(reply);
            break;
    }
    if (poll) Poll();
}

// Judges by the state taken at the start of the pass, since HandleReply may have sent a new
// request meanwhile. A tick that meets a parsed reply or a running request is used up without
// effect.
void ProtocolClient::HandleTick(ModelTransport::State taken) {
    tickDue_ = false;
    if (taken == ModelTransport::State::Idle) {
        switch (state_) {
            case State::CheckingVersion:
            case State::Registering: rejected_ = true; break;
            case State::Pairing:
            case State::MyTurn:
            case State::PartnerTurn: Poll(); break;
            case State::MoveSent: transport_.Request(lastRequest_); break;
        }
    } else if (taken == ModelTransport::State::Failed) {
        transport_.Request(lastRequest_);
    }
}

void ProtocolClient::ReplayOneReceivedMove() {
    const int value = moves_[replayPos_];
    // The side that moves first is numbered 0-5, the other 7-12, while this board always has the
    // partner at 7-12. With the partner first, value 3 is pit 10; otherwise 10 arrives as 10.
    const int pit = partnerFirst_ ? value + 7 : value;
    ++replayPos_;  // played or skipped, it counts
    if (pit < 7 || pit > 12) {
        anomalies_.push_back("game value " + std::to_string(value) + " is no partner pit");
        return;
    }
    if (board_[pit] <= 0) {
        anomalies_.push_back("game value " + std::to_string(value) + " names an empty pit");
        return;
    }
    Sow(pit);
}

void ProtocolClient::ChooseAndSend() {
    if (thinkLeft_ < 0) thinkLeft_ = std::uniform_int_distribution<int>(0, timing_.thinkPasses)(random_);
    // A draw of 2 waits two passes and chooses in the third; 0 chooses at once.
    if (thinkLeft_-- > 0) return;
    thinkLeft_ = -1;
    std::vector<int> filled;
    for (int pit = 0; pit < 6; ++pit)
        if (board_[pit] > 0) filled.push_back(pit);
    if (filled.empty()) return;  // the board is over; the screen ends the match itself
    selectedPit_ = filled[std::uniform_int_distribution<std::size_t>(0, filled.size() - 1)(random_)];
    // The reverse of the shift in replay: as second player, own pit 2 is sent as 9.
    const int number = partnerFirst_ ? selectedPit_ + 7 : selectedPit_;
    lastRequest_ = userQuery_ + "&move=" + std::to_string(number);
    transport_.Request(lastRequest_);
    state_ = State::MoveSent;
}

void ProtocolClient::Play(std::chrono::milliseconds budget, const std::atomic<bool>& stop) {
    started_ = Clock::now();
    const Clock::time_point deadline = started_ + budget;
    // Start: the version check, with the registration as the request to repeat.
    transport_.Request("ver=092");
    lastRequest_ = userQuery_ + "&reg";
    lastTick_ = ElapsedMs();

    bool leave = false;
    while (!leave) {
        if (stop.load() || Clock::now() > deadline) {
            // A stop from outside does not count as a time-out, even past the deadline.
            timedOut_ = !stop.load();
            break;
        }
        // Not the game's doing: a game already known to be broken is not
        // played on to the time limit.
        if (!anomalies_.empty() || movesRefused_ >= kGiveUpAfterRefusals) break;
        transport_.Progress(timing_.passMs);

        if (sowingPasses_ > 0) --sowingPasses_;
        const ModelTransport::State taken = transport_.TakeState();
        // The answer in Pairing settles who moves first. If this ACK is lost and a YMOVE comes
        // next, the client takes itself for the first player.
        if (taken == ModelTransport::State::Failed && state_ == State::Pairing && transport_.LostCommand() == "ACK")
            ++pairingAcksLost_;

        // The board shows the game over: the remaining seeds are swept and
        // the match ends after this pass.
        if (sowingPasses_ == 0) {
            // Swept on a copy, so board_ changes only when the game is over. The swept board is
            // not added to history_, so FinalBoard may differ from the last entry there.
            Board swept = board_;
            if (SweepIfGameOver(swept.data())) {
                board_ = swept;
                boardOver_ = true;
                leave = true;
            }
        }
        if (replayPos_ < static_cast<int>(moves_.size()) && sowingPasses_ == 0) ReplayOneReceivedMove();

        if (!Ended()) {
            if (taken == ModelTransport::State::Parsed) HandleReply(transport_.Reply());
            if (tickDue_) HandleTick(taken);
            // Choosing waits until every received move is on the board. replayPos_ may exceed the
            // list's size, because own moves raise it before the server's list shows them.
            const bool canChoose = state_ == State::MyTurn && replayPos_ >= static_cast<int>(moves_.size()) &&
                                   sowingPasses_ == 0 && !leave;
            if (canChoose) {
                ChooseAndSend();
            } else {
                // An interrupted wait is dropped; the next chance to choose draws a new one.
                thinkLeft_ = -1;
            }
            if (ElapsedMs() - lastTick_ > timing_.tickMs) {
                lastTick_ = ElapsedMs();
                // Handled in the next pass at the earliest, as HandleTick has had its turn in this
                // one.
                tickDue_ = true;
            }
        } else if (replayPos_ >= static_cast<int>(moves_.size()) && sowingPasses_ == 0) {
            leave = true;  // the player has seen the end and taps the exit button
        }
    }
    // Leave: "&unreg", whose answer the game never reads.
    transport_.Request(userQuery_ + "&unreg");
    // The request needs Progress to get out; the bound keeps a silent server from blocking the
    // exit, about 3 s with passMs at 30.
    for (int i = 0; i < 100 && transport_.PeekState() == ModelTransport::State::InProgress; ++i)
        transport_.Progress(timing_.passMs);
}

}  // namespace mowra::server::testing
