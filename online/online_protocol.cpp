/*
 * Steps one match through its states according to the server's replies, with a timer that covers
 * silence and failure. TakeReplyState fixes the reply state for the pass, and HandleReply and
 * HandleTick both decide by that copy. Most replies lead straight to the next poll; where none is
 * sent, a later tick gets the conversation moving again or ends it. Once an end flag is set,
 * replies, ticks and moves are ignored, and only Leave still sends.
 */
#include "online/online_protocol.h"

#include <cstdio>

#include "app/app.h"
#include "game/rules.h"
#include "mowra_config.h"

using namespace Transport;

COnlineProtocol::COnlineProtocol(TTCPtransport& transport) : transport_(transport) {}

void COnlineProtocol::Start() {
    char text[32];
    std::snprintf(text, sizeof text, "user=ZELQ_%d", static_cast<int>(ElapsedMs()));
    userQuery = text;
    onlineState = CheckingVersion;
    Send("ver=" MOWRA_VERSION_DIGITS);
    // HandleReply later sends this same text without storing it, so a failed registration finds
    // its repeat here.
    lastRequest = userQuery + "&reg";
    partnerFirst = true;
    moves.clear();
    replayPos = 0;
    rejected = partnerLeft = serverGameOver = false;
    lastTick = ElapsedMs();
    tickDue = false;
    sentPit = -1;
    passReplyState = ReplyIdle;
    left_ = false;
}

int COnlineProtocol::TakeReplyState() {
    int r = transport_.GetReplyState();
    if (r == ReplyParsed || r == ReplyFailed) {
        // Only a finished request goes back to idle: should a new one have
        // begun meanwhile, its state stays.
        int expected = r;
        transport_.replyState.compare_exchange_strong(expected, ReplyIdle, std::memory_order_acq_rel);
    }
    // The transport may already read idle again, so the later steps use this copy. A finished
    // reply is therefore acted on in one pass only.
    passReplyState = r;
    return r;
}

bool COnlineProtocol::HandleReply() {
    if (passReplyState != ReplyParsed || Ended()) return false;
    const std::string c = transport_.GetCommand();
    bool poll = true;
    bool ownMovePlayed = false;
    switch (onlineState) {
        case CheckingVersion:
            if (c == "ACK") {
                Send(userQuery + "&reg");
                onlineState = Registering;
                poll = false;
            } else {
                rejected = true;  // the poll below still goes; its answer is not read
            }
            break;
        case Registering:
            if (c == "ACK") {
                onlineState = Pairing;
            } else {
                // Any other word sends nothing and keeps the state, so a later tick that finds the
                // transport idle sets rejected.
                if (c == "REJ") rejected = true;
                poll = false;
            }
            break;
        case Pairing:
            // The first word after pairing settles who opens: YMOVE means the local player, ACK
            // the partner. This also fixes the pit numbering for the whole match.
            if (c == "YMOVE") {
                onlineState = MyTurn;
                partnerFirst = false;
            } else if (c == "ACK") {
                onlineState = PartnerTurn;
            } else if (c == "REJ") {
                rejected = true;
            } else if (c == "GOVER") {
                serverGameOver = true;
            }
            break;
        case MyTurn:
            if (c == "ACK")
                onlineState = PartnerTurn;
            else if (c == "POFF")
                partnerLeft = true;
            else if (c == "GOVER")
                serverGameOver = true;
            break;
        case MoveSent:
            if (c == "ACK" || c == "YMOVE" || c == "POFF" || c == "GOVER") {
                ++replayPos;  // the server's list now holds this move too
                // Set even when the match ends with this reply, so the screen still sows the final
                // move.
                ownMovePlayed = true;
                // The next poll waits for a tick instead of following at once.
                poll = false;
                if (c == "ACK")
                    onlineState = PartnerTurn;
                else if (c == "YMOVE")
                    onlineState = MyTurn;
                else if (c == "POFF")
                    partnerLeft = true;
                else
                    serverGameOver = true;
            } else {
                onlineState = MyTurn;  // refused: not played, the player chooses again
            }
            break;
        case PartnerTurn:
            if (c == "YMOVE")
                onlineState = MyTurn;
            else if (c == "POFF")
                partnerLeft = true;
            else if (c == "GOVER")
                serverGameOver = true;
            // Runs whatever the word was, so a move that arrives together with GOVER or POFF can
            // still be played on the board.
            TakeGameValues();
            break;
    }
    if (poll) Poll();
    return ownMovePlayed;
}

void COnlineProtocol::HandleTick() {
    if (!tickDue || Ended()) return;
    // The tick is used up even if a request is still running; the next chance comes with the next
    // tick.
    tickDue = false;
    if (passReplyState == ReplyIdle) {
        switch (onlineState) {
            case CheckingVersion:
            case Registering:
                rejected = true;  // no answer in time, or the request failed
                break;
            case Pairing:
            case MyTurn:
            case PartnerTurn: Poll(); break;
            case MoveSent:
                // lastRequest still holds the move, because a poll is only sent from MoveSent when
                // a refusal has already returned the state to MyTurn.
                Send(lastRequest);  // the move request failed: once more
                break;
        }
    } else if (passReplyState == ReplyFailed) {
        Send(lastRequest);
    }
}

bool COnlineProtocol::SendMove(int pit) {
    if (Ended() || onlineState != MyTurn || !mowra::IsPitOfA(pit)) return false;
    // The server numbers the opening player's pits 0-5 and the other's 7-12. Local pit 2 goes out
    // as 9 when the partner opened, otherwise as 2.
    const int number = partnerFirst ? pit + 7 : pit;
    char text[64];
    std::snprintf(text, sizeof text, "%s&move=%d", userQuery.c_str(), number);
    const std::string query = text;
    Send(query);
    lastRequest = query;
    sentPit = pit;
    onlineState = MoveSent;
    return true;
}

void COnlineProtocol::AdvanceTickClock() {
    if (Ended()) return;
    const DWORD now = ElapsedMs();
    // Unsigned subtraction stays right when the 32-bit clock wraps: from 4294967000 to 9800 is
    // 10096 ms, so a tick is due.
    if (now - lastTick > kTickMs) {
        lastTick = now;
        tickDue = true;
    }
}

// Does not look at the end flags, so a rejected or finished match is unregistered too.
void COnlineProtocol::Leave() {
    if (left_) return;
    left_ = true;
    Send(userQuery + "&unreg");
}

// The reverse of the mapping in SendMove: server pit 3 becomes 10 when the partner opened, and 9
// stays 9 when the local player did.
int COnlineProtocol::LocalPitOf(int serverPit) const {
    // Wide arithmetic: the number comes from the server and may be anything.
    const long long pit = static_cast<long long>(serverPit) + (partnerFirst ? 7 : 0);
    return pit >= 7 && pit <= 12 ? static_cast<int>(pit) : kSkippedMove;
}

int COnlineProtocol::TakeReceivedMove() {
    if (!HasReceivedMove()) return kSkippedMove;
    // Moving on past an unusable number matters, since the screen accepts no pit from the player
    // while a received move is pending.
    return LocalPitOf(moves[replayPos++]);
}

void COnlineProtocol::Send(const std::string& query) { transport_.Request(query); }

void COnlineProtocol::Poll() {
    // Stored before sending, so a failed poll is repeated as a poll and not as an older request.
    lastRequest = userQuery + "&wait";
    Send(lastRequest);
}

void COnlineProtocol::TakeGameValues() {
    // The list holds both players' moves. After the local player opens with 4, replayPos is 1; a
    // reply of 4, 9 is longer than that and is copied, and entry 1, the 9, is played next. A list
    // with nothing new is ignored.
    if (transport_.gameValues.size() > static_cast<std::size_t>(replayPos)) moves = transport_.gameValues;
}
