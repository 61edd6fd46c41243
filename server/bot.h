// The computer partner: the game's own search choosing side B's whole turn.
#pragma once

#include "server/lobby.h"

namespace mowra::server {

// A chooser that searches `depth` turns ahead. It keeps its search records,
// so it is used from one thread at a time.
BotChooser MakeSearchBot(int depth);

}  // namespace mowra::server
