// A match of the player (side A, left) against the computer (side B, right).
#include <cstring>

#include "app/app.h"
#include "app/input.h"
#include "game/game.h"
#include "game/screen_layout.h"
#include "gfx/blit.h"
#include "gfx/display.h"

using namespace mowra;

// Runs passes until one reports the end. A pass draws, then handles a finished move, then input,
// so a move started in one pass is first animated by DrawBoard in the next.
void CGame::PlayComputerMatch() {
    MatchState match;
    BeginComputerMatch(match);
    while (!ComputerMatchPass(match)) {
    }
}

void CGame::BeginComputerMatch(MatchState& match) {
    ClearMove();
    commitMove = 0;
    humanTurn = 1;
    chainIndex = 0;
    NewBoard(*current, seedsPerPit);
    // Until the first move, undo restores the opening board.
    std::memcpy(undoBoard, current->board, sizeof undoBoard);
    penWasDown = 0;
    searchLevel = 0;
    selectedRow = -1;
    match = MatchState{};
}

bool CGame::ComputerMatchPass(MatchState& match) {
    BeginFrame();
    DrawBoard(true);
    if (match.thinking) {
        DrawSurface(*imgWait, 40, 120);
    }
    EndFrame();

    SetSurfacePos(*imgExitPressed, layout::kExitButton.x, layout::kExitButton.y);
    match.leave = HitTest(*imgExitPressed, GetPenX(), GetPenY()) && IsPenDown() <= 0;

    // Thinking is set at the end of a player's move, so the search waits one pass for the waiting
    // picture to be presented.
    if (match.thinking) {
        // The frame with the waiting picture is on the screen while this runs.
        humanTurn = 0;
        chainIndex = 0;
        selectedRow = 0;
        ChooseComputerChain(*current);
        match.thinking = false;
    }
    if (moveDone) {
        selectedRow = 0;
        moveDone = 0;
        match.thinking = !extraTurn && humanTurn;
        // chainIndex counts the moves started and top is the last index: with top 1, the turn
        // returns once chainIndex is 2.
        if (chainIndex > bestChain->top) {
            humanTurn = 1;  // the computer has started every move of its turn
        }
    }
    // The pen chooses no pit while seeds are moving.
    if (animating) {
        return match.leave;
    }
    if (SweepIfGameOver(current->board)) {
        match.leave = true;
    }
    if (humanTurn) {
        if (IsPenDown() > 0) {
            selectedRow = RowUnderPen(GetPenX(), GetPenY());
            penWasDown = 1;
        } else if (penWasDown) {
            // Lifting the pen commits the row last pressed; row 0, off the pits, starts nothing.
            commitMove = 1;
            penWasDown = 0;
        }
    } else if (ElapsedMs() > 1000) {
        commitMove = 1;
    }
    if (commitMove) {
        if (humanTurn) {
            if (selectedRow > 0) {
                // Saved before sowing empties the pit.
                std::memcpy(undoBoard, current->board, sizeof undoBoard);
                StartChosenMove(selectedRow - 1);
            }
        } else {
            StartMove(current->board, bestChain->chain[chainIndex]);
            chainIndex += 1;
        }
        commitMove = 0;
    }
    return match.leave;
}
