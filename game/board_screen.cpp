// The board screen every mode draws, and the animated sowing: a hand carries
// the seeds pit by pit, and a capture or a last seed in the store blinks
// before it takes effect.
#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/input.h"
#include "game/game.h"
#include "game/screen_layout.h"
#include "gfx/blit.h"

using namespace mowra;

namespace {

// The hand moves 320 pixels per 1.5 s on each axis, at most 20 in one pass.
constexpr int kHandPixels = 320;
constexpr int kHandPeriodMs = 1500;
constexpr int kHandMaxStep = 20;
constexpr int kBlinkMs = 300;
constexpr int kBlinkPhases = 4;

int RowBase(int row) { return 10 + 45 * row; }

bool MoverIsA(int origin) { return origin < kStoreA; }

int StepTowards(int from, int to) { return from < to ? from + 1 : from > to ? from - 1 : from; }

}  // namespace

HandPlace HandPlaceOf(int place) {
    if (IsPitOfA(place)) return {40, 45 * place + 2};
    if (place == kStoreA) return {85, 280};
    if (IsPitOfB(place)) return {130, 542 - 45 * place};
    return {105, 0};  // B's store
}

void CGame::StartChosenMove(int pit) {
    current->chain[0] = pit;
    if (current->board[pit] > 0) {
        StartMove(current->board, pit);
        chainIndex = 0;
    }
}

int CGame::RowUnderPen(int px, int py) {
    for (int k = 0; k < kPitsPerSide; ++k) {
        SetSurfacePos(*imgPit, 2, 28 + 45 * k);
        // A press up to 20 pixels above a pit still picks it.
        if (HitTest(*imgPit, px, py) || HitTest(*imgPit, px, py - 20)) {
            return k + 1;
        }
    }
    return 0;
}

bool CGame::ButtonTapped(CSurface& button) {
    if (!HitTest(button, GetPenX(), GetPenY())) {
        return false;
    }
    if (IsPenDown() > 0) {
        buttonLatch = 1;
        return false;
    }
    if (buttonLatch) {
        buttonLatch = 0;
        return true;
    }
    return false;
}

void CGame::StartMove(int* board, int pit) {
    animBoard = board;
    animOrigin = pit;
    animPit = pit;
    animInHand = board[pit];
    board[pit] = 0;
    extraTurn = 0;
    animating = 1;
    moveDone = 0;
    lastSeedDropped = 0;
    const HandPlace place = HandPlaceOf(pit);
    handX = place.x;
    handY = place.y;
}

void CGame::ClearMove() {
    highlightPit = -1;
    moveDone = 0;
    animating = 0;
    extraTurn = 0;
    highlighting = 0;
    applyPending = 0;
}

void CGame::StepMove() {
    if (highlighting) {
        return;
    }
    const bool moverA = MoverIsA(animOrigin);
    const int ownStore = moverA ? kStoreA : kStoreB;
    if (applyPending) {
        moveDone = 1;
        if (highlightPit == kStoreA || highlightPit == kStoreB) {
            extraTurn = 1;
        } else {
            const int h = highlightPit;
            animBoard[ownStore] += animBoard[FacingPit(h)] + animBoard[h];
            animBoard[FacingPit(h)] = 0;
            animBoard[h] = 0;
        }
        highlightPit = -1;
        applyPending = 0;
        highlighting = 0;
        animating = 0;
        return;
    }
    if (!animating) {
        return;
    }
    const bool lastSeedWasDropped = lastSeedDropped != 0;
    if (animInHand > 0) {
        const int opponentStore = moverA ? kStoreB : kStoreA;
        animPit = (animPit + 1) % kBoardPlaces;
        if (animPit == opponentStore) {
            animPit = (animPit + 1) % kBoardPlaces;
        }
        animInHand -= 1;
        animBoard[animPit] += 1;
    }
    if (lastSeedWasDropped) {
        // The hand has reached the pit of the last seed: judge the move.
        const int p = animPit;
        const bool ownPit = moverA ? IsPitOfA(p) : IsPitOfB(p);
        if (ownPit && animBoard[p] == 1 && animBoard[FacingPit(p)] > 0) {
            highlightPit = moverA ? p : FacingPit(p);
            highlighting = 1;
            applyPending = 0;
            blinksLeft = kBlinkPhases;
        } else if (p == ownStore) {
            highlightPit = p;
            blinksLeft = kBlinkPhases;
            highlighting = 1;
        } else {
            animating = 0;
            moveDone = 1;
        }
    }
    if (animInHand == 0) {
        lastSeedDropped = 1;
    }
}

void CGame::DrawBoard(bool withButtons) {
    int* b = current->board;
    SetSurfacePos(*imgBackground, 0, 0);
    DrawSurfaceAtPos(*imgBackground);
    DrawSurface(*imgStore, 89, -2);
    DrawSurface(*imgStore, 89, 250);

    const auto blinks = [this](int what) { return highlighting && highlightPit == what; };
    DrawSeeds(97, 26, b[kStoreB], 2, blinks(kStoreB) ? blinkPhase != 0 : true, true);
    DrawSeeds(97, 276, b[kStoreA], 2, blinks(kStoreA) ? blinkPhase != 0 : true, true);

    for (int i = kPitsPerSide - 1; i >= 0; --i) {
        const int y = RowBase(i);
        DrawSurface(*imgPit, 2, y + 18);
        DrawSurface(*imgPit, 140, y + 18);
        if (!animating && selectedRow == i + 1) {
            // The pen holds this row: the hand hovers over it with its seeds.
            SetSurfacePos(*imgHand, 12, y);
            DrawSurfaceAtPos(*imgHand);
            handX = 12;
            handY = y;
            DrawSeeds(28, y + 22, b[i], 2, true, false);
        } else {
            DrawSeeds(4, y + 34, b[i], 4, blinks(i) ? blinkPhase != 0 : true, false);
        }
        const bool rightBlinks = animating && blinks(i);
        DrawSeeds(142, y + 34, b[FacingPit(i)], 4, rightBlinks ? blinkPhase != 0 : true, false);
    }

    if (animating) {
        const HandPlace target = HandPlaceOf(animPit);
        handTargetX = target.x;
        handTargetY = target.y;
        AdvanceHand();
        if (handX == handTargetX && handY == handTargetY) {
            StepMove();
        }
        SetSurfacePos(*imgHand, handX, handY);
        DrawSurfaceAtPos(*imgHand);
        DrawSeeds(handX + 12, handY + 22, animInHand, 2, true, false);
    }

    if (withButtons) {
        HandleBoardButtons(b);
    }
    CSurface& exitPicture = exitHover ? *imgExitPressed : *imgExit;
    SetSurfacePos(*imgExit, layout::kExitButton.x, layout::kExitButton.y);
    SetSurfacePos(*imgExitPressed, layout::kExitButton.x, layout::kExitButton.y);
    DrawSurfaceAtPos(exitPicture);
    if (HitTest(*imgExit, GetPenX(), GetPenY())) {
        exitHover = 1;
    }

    DrawNumber(102, 262, b[kStoreA], false);
    DrawNumber(102, 10, b[kStoreB], false);
    RunBlinkClock();
}

void CGame::AdvanceHand() {
    const int now = static_cast<int>(ElapsedMs());
    // Whole pixels only: a fraction of a step is lost. In 64 bits, so the
    // first move after hours of menus cannot overflow.
    const long long elapsed = static_cast<long long>(now) - lastFrameTime;
    const int steps =
        static_cast<int>(std::clamp(elapsed * kHandPixels / kHandPeriodMs, 0LL, static_cast<long long>(kHandMaxStep)));
    lastFrameTime = now;
    for (int s = 0; s < steps; ++s) {
        handX = StepTowards(handX, handTargetX);
        handY = StepTowards(handY, handTargetY);
    }
}

void CGame::HandleBoardButtons(int* board) {
    SetSurfacePos(*imgUndo, 2, 292);
    SetSurfacePos(*imgUndoPressed, 2, 292);
    exitHover = 0;
    undoPressed = 0;
    if (HitTest(*imgUndo, GetPenX(), GetPenY())) {
        undoPressed = 1;
        // The pen position outlives the press: while the pen rests lifted on
        // the button the undo is repeated in every pass.
        if (IsPenDown() <= 0) {
            ClearMove();
            humanTurn = 1;
            std::memcpy(board, undoBoard, sizeof undoBoard);
            undoPressed = 0;
        }
    }
    if (HitTest(*imgExit, GetPenX(), GetPenY())) {
        exitHover = 1;
    }
    DrawSurfaceAtPos(undoPressed ? *imgUndoPressed : *imgUndo);
}

void CGame::RunBlinkClock() {
    const int now = static_cast<int>(ElapsedMs());
    // Unsigned, so the difference wraps as the clock does: a signed one
    // overflows after about 24.8 days of uptime.
    if (static_cast<DWORD>(now) - static_cast<DWORD>(lastBlinkTime) <= static_cast<DWORD>(kBlinkMs)) {
        return;
    }
    lastBlinkTime = now;
    blinkPhase = !blinkPhase;
    if (highlighting) {
        blinksLeft -= 1;
    }
    if (highlighting && (blinksLeft <= 0 || IsPenDown() > 0)) {
        applyPending = 1;
        StepMove();  // still highlighting: the next step applies the result
        highlighting = 0;
    }
}
