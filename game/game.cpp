#include "game/game.h"

#include <cstring>

#include "gfx/blit.h"
#include "gfx/pack.h"

int undoBoard[mowra::kBoardPlaces];

namespace {

void LoadAll(CSurface** slots, int count, const char* pack, int first, int stride) {
    for (int i = 0; i < count; ++i) {
        LoadImageFromPack(slots[i], pack, first + stride * i);
    }
}

// Every picture slot the constructor fills (the tutorial loads its steps
// itself), so that making and freeing them cannot drift apart.
template <class Visit>
void ForEachLoadedSlot(CGame& game, Visit visit) {
    CSurface** singles[] = {&game.imgBackground,    &game.imgExit,          &game.imgExitPressed,
                            &game.imgSeed,          &game.imgSeedLit,       &game.imgPit,
                            &game.imgStore,         &game.imgHand,          &game.imgUndo,
                            &game.imgUndoPressed,   &game.imgContinue,      &game.imgContinuePressed,
                            &game.imgTutorialFrame, &game.imgTutorialWrong, &game.imgPairing,
                            &game.imgWait,          &game.imgRejected,      &game.imgPartnerLeft};
    for (CSurface** slot : singles) visit(*slot);
    for (CSurface*& slot : game.imgMenu) visit(slot);
    for (CSurface*& slot : game.imgBigDigit) visit(slot);
    for (CSurface*& slot : game.imgSmallDigit) visit(slot);
}

}  // namespace

CGame::CGame() : CGame(NoPictures{}) { LoadPictures(); }

CGame::CGame(NoPictures) {
    current = new MoveRecord{};
    // The base allocated bestChain and the search records once, zeroed.
    std::memset(bestChain, 0, sizeof *bestChain);
    // Every slot starts as a picture without image: it draws and hits nothing.
    ForEachLoadedSlot(*this, [](CSurface*& slot) { slot = new CSurface; });
}

// The game's own object lives until the process ends and is never destroyed
// (the game thread frees it without teardown); this serves tests.
CGame::~CGame() {
    delete current;
    ForEachLoadedSlot(*this, [](CSurface*& slot) { delete slot; });
    for (CSurface* slot : imgTutorialStep) delete slot;
}

void CGame::LoadPictures() {
    // The order of the loads is the order of the messages for missing entries.
    const struct {
        CSurface** slot;
        int entry;
    } data[] = {{&imgSeed, 5},         {&imgSeedLit, 6},    {&imgPit, 7},
                {&imgStore, 8},        {&imgBackground, 0}, {&imgExit, 3},
                {&imgExitPressed, 4},  {&imgHand, 9},       {&imgUndo, 10},
                {&imgUndoPressed, 11}, {&imgMenu[0], 12},   {&imgMenu[1], 13},
                {&imgMenu[2], 14},     {&imgMenu[3], 15},   {&imgMenu[4], 16},
                {&imgMenu[5], 17},     {&imgContinue, 18},  {&imgContinuePressed, 19}};
    for (const auto& load : data) {
        delete *load.slot;
        LoadImageFromPack(*load.slot, "data.pak", load.entry);
    }
    delete imgTutorialFrame;
    LoadImageFromPack(imgTutorialFrame, "tut.pak", 0);
    delete imgTutorialWrong;
    LoadImageFromPack(imgTutorialWrong, "tut.pak", 18);
    CSurface** banners[] = {&imgPairing, &imgWait, &imgRejected, &imgPartnerLeft};
    for (int i = 0; i < 4; ++i) {
        delete *banners[i];
        LoadImageFromPack(*banners[i], "reg.pak", 49 + i);
    }
    for (CSurface*& slot : imgBigDigit) delete slot;
    LoadAll(imgBigDigit, 10, "reg.pak", 0, 2);
}

void CGame::LoadSmallDigits() {
    for (CSurface*& slot : imgSmallDigit) delete slot;
    LoadAll(imgSmallDigit, 10, "ftdat.pak", 0, 1);
}

int CGame::RunModeLoop() {
    LoadSmallDigits();
    // The search records were allocated once, zeroed, with the search state.
    for (;;) {
        switch (RunMainMenu()) {
            case kMenuQuit: return 0;
            case kMenuPlay:
                if (seedsPerPit > 0) {
                    PlayComputerMatch();
                } else {
                    PlayTutorial();
                }
                ShowResult();
                break;
            case kMenuOnline:
                PlayOnline();
                ShowResult();
                break;
            default: break;
        }
    }
}

void CGame::DrawSeeds(int x, int y, int count, int lastColumn, bool normal, bool compact) {
    const int across = compact ? 12 : 18;
    const int down = compact ? 1 : 4;
    const int perRow = lastColumn + 1;
    CSurface& seed = normal ? *imgSeed : *imgSeedLit;
    for (int k = 0; k < count; ++k) {
        const int column = k % perRow;
        const int row = k / perRow;
        SetSurfacePos(seed, x + column * across, y - row * down);
        DrawSurfaceAtPos(seed);
    }
}

void CGame::DrawNumber(int x, int y, int value, bool large) {
    if (value < 0) {
        return;
    }
    const int w = large ? 13 : 8;
    CSurface** digits = large ? imgBigDigit : imgSmallDigit;
    int digitCount = 1;
    for (int rest = value / 10; rest > 0; rest /= 10) {
        ++digitCount;
    }
    // A single digit sits one width in; a longer number starts at x.
    int digitX = digitCount == 1 ? x + w : x + 2 * w * (digitCount - 1);
    int rest = value;
    do {
        CSurface& digit = *digits[rest % 10];
        SetSurfacePos(digit, digitX, y);
        DrawSurfaceAtPos(digit);
        digitX -= 2 * w;
        rest /= 10;
    } while (rest > 0);
}
