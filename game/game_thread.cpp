#include "game/game_thread.h"

#include <cstdlib>

#include "game/game.h"

void CGameThread::Run() {
    CGame* game = new CGame;
    game->RunModeLoop();
    // The player chose quit. Nothing else is released: the process ends here,
    // taking the main thread with it.
    operator delete(game);
    std::exit(0);
}
