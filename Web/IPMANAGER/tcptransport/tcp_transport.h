// The game-server client: one HTTP/1.0 GET per request over a fresh TCP
// connection, the reply collected until the server closes, and the fields
// SVCMD, GAME and ONLINE decoded from its body. Progress is published in
// replyState, which the game thread polls.
//
// Threads: Request runs on the caller's thread (the game thread) and connects
// there; OnConnected, OnData, OnClosed and OnFailed run on the manager thread.
// replyState is stored with release ordering after the fields are filled, and
// GetReplyState() loads it with acquire ordering: read command, gameValues and
// online only after seeing ReplyParsed.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Web/IPMANAGER/tcptransport/tcp_channel.h"
#include "http/message.h"

namespace Transport {

// The game server as the build was configured (mowra_config.h).
extern const char* const ServerAddress;   // dotted IPv4 text
extern const char* const ServerHostName;  // sent on the HOST: line
extern const int ServerPort;

class TTCPtransport : public TTCPchannel {
public:
    enum ReplyState {
        ReplyRequesting = 1,
        ReplySent = 2,
        ReplyReceiving = 3,
        ReplyParsed = 4,
        ReplyIdle = 5,
        ReplyFailed = 6,
    };

    // Why the last request failed, for tools that say so; set before
    // ReplyFailed is published.
    enum Failure {
        FailureNone = 0,
        FailureQueryTooLong = 1,    // the request would not fit its buffer
        FailureNoConnection = 2,    // the connection could not be made
        FailureConnectionLost = 3,  // it broke before the reply was whole
        FailureNoReply = 4,         // the server closed it without a byte
        FailureReplyTooLong = 5,    // over kReplyLimit
    };

    // Replies beyond this many bytes fail the request.
    static constexpr std::size_t kReplyLimit = 64 * 1024;

    TTCPtransport();
    ~TTCPtransport() override;

    // Starts one request for `query` and returns 1; the outcome arrives in
    // replyState. Abandons any request still in progress. A query too long
    // for the request buffer fails the request (ReplyFailed) without
    // connecting.
    int Request(std::string query);
    std::string GetCommand() const { return command; }
    int GetReplyState() const { return replyState.load(std::memory_order_acquire); }

    // Points this transport at another server (tools and tests; the game
    // keeps the build's). Call it while no request is in progress.
    void SetServer(const std::string& address, int port, const std::string& hostName);

    void OnData(const char* data, int length) override;
    void OnFailed() override;
    void OnConnected() override;
    void OnClosed() override;

    std::atomic<int> replyState{ReplyIdle};
    std::atomic<int> failure{FailureNone};
    std::string request;
    std::string reply;
    HTTP::CMessage message;
    char formatBuffer[1024] = {};
    std::vector<int> gameValues;
    std::string body;
    std::string command;
    std::string online;

private:
    void Publish(ReplyState s) { replyState.store(s, std::memory_order_release); }
    void Fail(Failure why) {
        failure.store(why, std::memory_order_relaxed);
        Publish(ReplyFailed);
    }

    std::string serverAddress_;
    int serverPort_;
    std::string serverHostName_;
};

using ReplyState = TTCPtransport::ReplyState;
using enum TTCPtransport::ReplyState;

// The one game-server transport, built during static initialisation. It is
// never destroyed: the manager thread may still be using it while exit()
// runs the static destructors.
extern TTCPtransport& theTransport;

}  // namespace Transport

using Transport::theTransport;
