// The conversation with the game server during one online match: version
// check, registration, pairing, moves, polling and the 10-second tick that
// retries. The online match screen runs its steps once per pass on the game
// thread, in this order:
//
//     TakeReplyState();               // first, every pass
//     ... draw, play received moves (HasReceivedMove / TakeReceivedMove) ...
//     if (!Ended()) {
//         if (HandleReply()) ... sow the local player's accepted move (sentPit) ...
//         HandleTick();
//         ... SendMove(pit) when the player chose a pit in MyTurn ...
//         AdvanceTickClock();
//     }
//     ... Leave() once, when the match ends ...
//
// Every request goes through the transport, which works on its own thread;
// the reply fields are read only in a pass whose first step took ReplyParsed.
#pragma once

#include <string>
#include <vector>

#include "Web/IPMANAGER/tcptransport/tcp_transport.h"
#include "platform/win32.h"

// Where the conversation stands.
enum OnlineState {
    CheckingVersion = 0,  // "ver=092" sent
    Registering = 1,      // "&reg" sent
    Pairing = 2,          // registered; waiting for a partner
    MyTurn = 3,           // the local player is to move
    MoveSent = 4,         // a move request is outstanding
    PartnerTurn = 5,      // the partner is to move
};

class COnlineProtocol {
public:
    // Ticks come this long apart (device milliseconds).
    static constexpr DWORD kTickMs = 10000;
    // TakeReceivedMove's answer for an entry that names no partner pit.
    static constexpr int kSkippedMove = -1;

    explicit COnlineProtocol(Transport::TTCPtransport& transport = theTransport);

    // Starts the match: a new user identifier from ElapsedMs(), the version
    // check sent, every field back to its starting value.
    void Start();

    // The pass's first step: reads the transport's reply state and hands a
    // finished request (parsed or failed) back as idle. Returns what it read;
    // the rest of the pass goes by it.
    int TakeReplyState();

    // Acts on the server's word when this pass took a parsed reply and no
    // end flag is set. True when the server took the local player's move:
    // the screen then sows sentPit (replayPos already counts it).
    bool HandleReply();

    // The 10-second tick, when one is due and no end flag is set: gives up
    // an unanswered version check or registration, polls, or repeats the
    // failed request.
    void HandleTick();

    // Sends the local player's pit (0-5) in MyTurn; the screen checks that it
    // holds seeds. False when nothing was sent (not MyTurn, bad pit, ended).
    bool SendMove(int pit);

    // Makes a tick due every kTickMs, while no end flag is set.
    void AdvanceTickClock();

    // Unregisters, once per match. The reply is never read.
    void Leave();

    // Received moves not yet played on the local board.
    bool HasReceivedMove() const { return replayPos < static_cast<int>(moves.size()); }
    // The next received move as a local pit (7-12), or kSkippedMove when the
    // server's number maps to no partner pit. Either way it counts as played.
    int TakeReceivedMove();

    // A server's pit number as a local pit, or kSkippedMove outside 7-12.
    int LocalPitOf(int serverPit) const;

    bool Ended() const { return rejected || partnerLeft || serverGameOver; }

    // ---- the protocol state of one match ----
    int onlineState = CheckingVersion;
    std::string userQuery;    // "user=ZELQ_" + ElapsedMs() at Start
    std::string lastRequest;  // the query a failed request repeats
    bool partnerFirst = true;
    std::vector<int> moves;  // the last game values taken, server numbering
    int replayPos = 0;       // entries of moves played on the local board
    bool rejected = false;
    bool partnerLeft = false;
    bool serverGameOver = false;
    DWORD lastTick = 0;
    bool tickDue = false;

    int sentPit = -1;                           // the local pit of the last move sent
    int passReplyState = Transport::ReplyIdle;  // what TakeReplyState read this pass

private:
    void Send(const std::string& query);
    void Poll();
    // Copies the reply's game values when they hold moves not yet played.
    void TakeGameValues();

    Transport::TTCPtransport& transport_;
    bool left_ = false;
};
