#include "game/game.h"

// Online play is not available in this build: back to the result screen.
void CGame::PlayOnline() {}
