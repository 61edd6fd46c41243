// The result screen: both stores of the game that ran last, until a tap or
// one of the keys Left, Right or action pressed alone.
#include "app/input.h"
#include "game/game.h"
#include "gfx/blit.h"
#include "gfx/display.h"

void CGame::ShowResult() {
    bool wasDown = false;
    while (!ResultPass(wasDown)) {
    }
}

bool CGame::ResultPass(bool& wasDown) {
    const int* b = current->board;
    BeginFrame();
    SetSurfacePos(*imgBackground, 0, 0);
    DrawSurfaceAtPos(*imgBackground);
    DrawSeeds(42, 160, b[mowra::kStoreA], 3, true, false);
    DrawSeeds(120, 160, b[mowra::kStoreB], 3, true, false);
    DrawNumber(61, 160, b[mowra::kStoreA], false);
    DrawNumber(141, 160, b[mowra::kStoreB], false);
    EndFrame();

    bool ends = false;
    if (IsPenDown() > 0) {
        wasDown = true;
    } else if (wasDown) {
        ends = true;
    }
    const std::uint16_t keys = GetKeyBits();
    if (keys == kKeyLeft || keys == kKeyRight || keys == kKeyAction) {
        ends = true;
    }
    return ends;
}
