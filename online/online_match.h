// The online match screen: the board of the match screen, a status picture,
// the partner's moves and the local player's accepted moves sown with the
// board's animation, the local player's choice of a pit, the exit button.
// The conversation itself is COnlineProtocol's; this class runs it once per
// pass. CGame::PlayOnline is Begin followed by passes until one returns true.
#pragma once

#include "game/game.h"
#include "online/online_protocol.h"

class COnlineMatch {
public:
    explicit COnlineMatch(CGame& game, Transport::TTCPtransport& transport = theTransport);

    // A fresh six-seed board and the version check on its way.
    void Begin();
    // One screen pass; true when the match is over (after "&unreg" was sent).
    bool Pass();

    COnlineProtocol protocol;
    bool leave = false;
    // The players online from the last parsed reply, as it was read then.
    int onlineCount = 0;

private:
    void DrawStatus();
    void HandleExitButton();
    void PlayReceivedMove();
    void SowAcceptedMove();
    void ChoosePit(int px, int py);

    CGame& game_;
    Transport::TTCPtransport& transport_;
};
