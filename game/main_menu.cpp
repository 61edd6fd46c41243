// The main menu: three levels, the tutorial, online play and quit.
#include "app/input.h"
#include "game/game.h"
#include "gfx/blit.h"
#include "game/screen_layout.h"
#include "gfx/display.h"

namespace {

using namespace mowra::layout;

// Later items are drawn over earlier ones.
constexpr int kDrawOrder[] = {kLevel1, kLevel2, kLevel3, kTutorial, kQuit, kOnline};

struct Level {
    int item;
    int seedsPerPit;
    int searchDepth;
};
constexpr Level kLevels[] = {{kLevel1, 4, 1}, {kLevel2, 5, 3}, {kLevel3, 6, 5}};

}  // namespace

int CGame::RunMainMenu() {
    MenuVisit visit;
    BeginMainMenu(visit);
    for (;;) {
        const int choice = MainMenuPass(visit);
        if (choice >= 0) {
            return choice;
        }
    }
}

void CGame::BeginMainMenu(MenuVisit& visit) {
    visit = MenuVisit{};
    SetSurfacePos(*imgBackground, 0, 0);
    for (const MenuItemPlace& item : kMenuItems) {
        SetSurfacePos(*imgMenu[item.index], item.x, item.y);
    }
}

int CGame::MainMenuPass(MenuVisit& visit) {
    BeginFrame();
    DrawSurfaceAtPos(*imgBackground);
    for (int index : kDrawOrder) {
        DrawSurfaceAtPos(*imgMenu[index]);
    }
    EndFrame();

    // A level stays chosen once the pen has touched it; quit and online count
    // only where the pen is now. The tutorial, tested last, wins over a level.
    // Only a press made on this menu chooses: the pen position outlives the
    // screen before, where a tap may have been lifted on a level's place.
    const int px = GetPenX();
    const int py = GetPenY();
    const bool penDown = IsPenDown() > 0;
    const bool pressOfThisMenu = penDown || visit.wasDown;
    for (const Level& level : kLevels) {
        if (pressOfThisMenu && HitTest(*imgMenu[level.item], px, py)) {
            seedsPerPit = level.seedsPerPit;
            searchDepth = level.searchDepth;
            visit.playMarked = true;
        }
    }
    const bool quitWanted = HitTest(*imgMenu[kQuit], px, py) != 0;
    const bool onlineWanted = HitTest(*imgMenu[kOnline], px, py) != 0;
    if (pressOfThisMenu && HitTest(*imgMenu[kTutorial], px, py)) {
        seedsPerPit = 0;
        visit.playMarked = true;
    }

    if (penDown) {
        visit.wasDown = true;
        return -1;
    }
    if (!visit.wasDown) {
        return -1;
    }
    if (quitWanted) return kMenuQuit;
    if (visit.playMarked) return kMenuPlay;
    if (onlineWanted) return kMenuOnline;
    visit.playMarked = false;
    visit.wasDown = false;
    return -1;
}
