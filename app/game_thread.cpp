#include "app/game_thread.h"

// The game's screens are not built yet: the thread ends at once and the main
// thread keeps the "Loading..." frame on the screen.
void CGameThread::Run() {}
