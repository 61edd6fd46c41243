// The game's server transport as the protocol sees it: one request at a time,
// each a fresh connection carrying the game's exact request text, progress in
// one state word, a new request abandoning the one in progress. A fault plan
// sits between it and the server and loses requests and replies on purpose.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/server/loopback_client.h"

namespace mowra::server::testing {

// Chances, each from 0 to 1, drawn per request from a seeded generator.
struct FaultPlan {
    double loseMoveRequest = 0;  // a "&move" never reaches the server
    double loseMoveReply = 0;    // the server answers a "&move", the answer never arrives
    double loseWaitReply = 0;    // the same for "&wait"
    double closeHeldWait = 0;    // a "&wait" still unanswered is cut off by the network
};

// What the fault layer did, counted.
struct FaultCounts {
    int requestsLost = 0;
    int repliesLost = 0;
    int waitsCut = 0;
};

class ModelTransport {
public:
    enum class State { Idle, InProgress, Parsed, Failed };

    ModelTransport(Endpoint endpoint, FaultPlan plan, std::uint32_t seed);
    ~ModelTransport();
    ModelTransport(const ModelTransport&) = delete;
    ModelTransport& operator=(const ModelTransport&) = delete;

    // Abandons any request in progress (its connection is closed) and starts
    // this one. The outcome arrives later in State().
    void Request(const std::string& query);

    // Moves the request in progress along: waits up to `ms` for the socket,
    // then sends and receives what it can without blocking.
    void Progress(int ms);

    State TakeState();  // Parsed or Failed are handed over once, then Idle
    State PeekState() const { return state_; }
    const ParsedReply& Reply() const { return reply_; }
    const FaultCounts& Faults() const { return faults_; }
    // The word of the last reply the fault layer threw away.
    const std::string& LostCommand() const { return lostCommand_; }
    int RequestsStarted() const { return requestsStarted_; }

private:
    enum class Fate { Deliver, LoseRequest, LoseReply, CutWait };

    void Drop();
    void Finish(bool failed);

    Endpoint endpoint_;
    FaultPlan plan_;
    std::mt19937 random_;
    State state_ = State::Idle;
    int fd_ = -1;
    Fate fate_ = Fate::Deliver;
    std::string out_;        // request bytes not yet sent
    std::string in_;         // reply bytes so far
    int cutAfterPolls_ = 0;  // CutWait: progress steps left before the cut
    ParsedReply reply_;
    std::string lostCommand_;
    FaultCounts faults_;
    int requestsStarted_ = 0;
};

}  // namespace mowra::server::testing
