// The tutorial: a fixed lesson of 17 moves from a fixed position, each
// introduced by a panel. The player must play the scripted pit; a wrong pit is
// played all the same and answered by a panel asking for an undo.
#include <cstring>

#include "app/input.h"
#include "game/game.h"
#include "game/screen_layout.h"
#include "gfx/blit.h"
#include "gfx/display.h"
#include "gfx/pack.h"

using namespace mowra;

// 1-6: the player's row from the bottom (A's pit entry - 1); 7-12: B's pit.
const int kTutorialScript[kTutorialSteps] = {1, 8, 6, 5, 12, 9, 12, 11, 12, 10, 4, 6, 5, 11, 6, 2, 12};
const int kTutorialStartBoard[kBoardPlaces] = {14, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};

void CGame::PlayTutorial() {
    TutorialState lesson;
    BeginTutorial(lesson);
    while (!TutorialPass(lesson)) {
    }
    EndTutorial();
}

void CGame::BeginTutorial(TutorialState& lesson) {
    for (int i = 0; i < kTutorialSteps; ++i) {
        LoadImageFromPack(imgTutorialStep[i], "tut.pak", i + 1);
    }
    ClearMove();
    commitMove = 0;
    std::memcpy(current->board, kTutorialStartBoard, sizeof kTutorialStartBoard);
    current->top = 0;
    current->chain[0] = kStoreB;
    std::memcpy(undoBoard, kTutorialStartBoard, sizeof kTutorialStartBoard);
    penWasDown = 0;
    selectedRow = -1;
    searchLevel = 0;
    chainIndex = 0;
    SetSurfacePos(*imgContinue, 170, 120);
    SetSurfacePos(*imgContinuePressed, 170, 120);
    humanTurn = 0;
    lesson = TutorialState{};
}

void CGame::EndTutorial() {
    // The final score counts the seeds left on the side that still has some.
    SweepIfGameOver(current->board);
    for (CSurface*& step : imgTutorialStep) {
        delete step;
        step = nullptr;
    }
}

bool CGame::TutorialPass(TutorialState& lesson) {
    BeginFrame();
    DrawBoard(true);
    DrawSurface(*imgTutorialFrame, 0, 0);
    if (lesson.panelShown) {
        if (lesson.wrong) {
            DrawSurface(*imgTutorialWrong, 40, 100);
        } else if (lesson.step < kTutorialSteps) {
            DrawSurface(*imgTutorialStep[lesson.step], 40, 100);
        } else {
            lesson.done = true;
        }
        const bool penOnContinue = HitTest(*imgContinue, GetPenX(), GetPenY()) != 0;
        DrawSurfaceAtPos(penOnContinue ? *imgContinuePressed : *imgContinue);
        // After the last step there is no script entry left to start.
        if (ButtonTapped(*imgContinuePressed) && !lesson.done) {
            if (lesson.wrong) {
                lesson.wrong = false;
                humanTurn = 0;
            } else {
                const int entry = kTutorialScript[lesson.step];
                humanTurn = 1;
                if (entry > kPitsPerSide) {
                    lesson.chosen = entry;
                    StartChosenMove(entry);
                }
            }
            lesson.panelShown = false;
        }
    }
    EndFrame();

    SetSurfacePos(*imgExitPressed, layout::kExitButton.x, layout::kExitButton.y);
    if (ButtonTapped(*imgExitPressed)) {
        lesson.done = true;
    }

    if (moveDone && lesson.step < kTutorialSteps) {
        moveDone = 0;
        humanTurn = 0;
        chainIndex = 0;
        selectedRow = 0;
        if (lesson.chosen == kTutorialScript[lesson.step]) {
            std::memcpy(undoBoard, current->board, sizeof undoBoard);
            lesson.step += 1;
            lesson.panelShown = true;
            humanTurn = 1;
        } else {
            lesson.wrong = true;
            lesson.panelShown = true;
        }
    }

    // An undo during the computer's scripted move cancels it and puts back
    // the board this step began with: its panel comes back, so that Next
    // plays the move again. Nothing else leaves a computer step without
    // its panel and without a move.
    if (!lesson.panelShown && !animating && lesson.step < kTutorialSteps &&
        kTutorialScript[lesson.step] > kPitsPerSide) {
        lesson.panelShown = true;
    }

    if (!animating) {
        if (!lesson.panelShown && humanTurn) {
            if (IsPenDown() > 0) {
                selectedRow = RowUnderPen(GetPenX(), GetPenY());
                if (selectedRow > 0) {
                    lesson.chosen = selectedRow;
                }
                penWasDown = 1;
            } else if (penWasDown) {
                penWasDown = 0;
                commitMove = 1;
            }
        }
        if (commitMove) {
            if (selectedRow >= 1) {
                StartChosenMove(selectedRow - 1);
            }
            commitMove = 0;
        }
    }
    return lesson.done;
}
