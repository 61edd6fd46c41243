// The online match as the mode loop runs it: passes until the match is over;
// the result screen follows.
#include "game/game.h"
#include "online/online_match.h"

void CGame::PlayOnline() {
    COnlineMatch match(*this);
    match.Begin();
    while (!match.Pass()) {
    }
}
