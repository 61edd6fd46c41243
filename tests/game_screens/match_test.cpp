// The match against the computer and the tutorial, played pass by pass
// without a window.
#include <gtest/gtest.h>

#include "tests/game_screens/play_driver.h"

namespace {

// Drives a match through ComputerMatchPass alone: a test moves the pen and the clock, then reads
// game and match between passes. Start has to come first, because it sets the pass function that
// Tap, Pass and PassUntil call.
class Match : public PlayTest {
protected:
    void Start(int seedsPerPit, int depth) {
        game.seedsPerPit = seedsPerPit;
        game.searchDepth = depth;
        game.BeginComputerMatch(match);
        pass = [this] { return game.ComputerMatchPass(match); };
    }
    // humanTurn alone is not enough: it can be the player's turn while seeds are still moving, the
    // search is running or moveDone is still set.
    bool PlayerMayMove() const { return game.humanTurn && !game.animating && !match.thinking && !game.moveDone; }
    bool WaitForPlayer() {
        return PassUntil([this] { return PlayerMayMove(); });
    }
};

TEST_F(Match, WholeMatchesEndAsTheRulesAndTheSearchSay) {
    for (const auto& [seeds, depth] : {std::pair{4, 1}, std::pair{5, 3}, std::pair{6, 5}}) {
        Start(seeds, depth);
        EXPECT_EQ(Board(), std::vector<int>({seeds, seeds, seeds, seeds, seeds, seeds, 0, seeds, seeds, seeds, seeds,
                                             seeds, seeds, 0}));
        // The guard bounds a match that does not finish. It counts turns of this loop, not passes,
        // since a tap takes two passes.
        for (int guard = 0; guard < 200000 && !match.leave; ++guard) {
            if (PlayerMayMove() ? Tap(kRowX, RowY(FirstMoveOfA(game.current->board))) : Pass()) break;
        }
        EXPECT_TRUE(match.leave) << seeds << " seeds";
        // The reference uses the same first-non-empty-pit player and the same search depth, so a
        // different board points at the pass-by-pass play.
        EXPECT_EQ(Board(), ReferenceMatch(seeds, depth)) << seeds << " seeds, depth " << depth;
        // At the end every seed lies in one of the two stores, pits 6 and 13: with 4 per pit that
        // is 12 * 4 = 48.
        EXPECT_EQ(game.current->board[6] + game.current->board[13], 12 * seeds);
    }
}

TEST_F(Match, PressAboveAPitAndSlideToAnotherSowsTheLastRow) {
    Start(4, 1);
    // Here y = 28 + 90 + 19 + 15 = 152, in the gap between row 2's picture, which ends at 136, and
    // row 3's, which starts at 163. The press must count for row 3.
    PenDown(kRowX, 28 + 45 * 2 + 19 + 15);  // 15 pixels above the third pit's picture
    Pass();
    EXPECT_EQ(game.selectedRow, 3);
    // A second PenDown with no PenUp between stands for the pen moving while it is held. The
    // sowing follows the row under the pen at the lift, not the one first pressed.
    PenDown(kRowX, RowY(4));  // slid onto the fifth
    Pass();
    PenUp(kRowX, RowY(4));
    Pass();
    EXPECT_TRUE(game.animating);
    EXPECT_EQ(game.animOrigin, 4);
}

TEST_F(Match, AnExtraTurnBlinksTheStoreAndThePlayerMovesAgain) {
    Start(4, 1);
    Tap(kRowX, RowY(2));  // 4 seeds from pit 2: the last falls into the store
    // The blink is watched for while passes run, because by the time the player may move again it
    // may be over.
    ASSERT_TRUE(PassUntil([this] { return game.highlighting != 0; }));
    EXPECT_EQ(game.highlightPit, 6);
    ASSERT_TRUE(WaitForPlayer());
    // The four seeds fall into pits 3, 4, 5 and 6, so the store holds exactly one.
    EXPECT_EQ(game.current->board[6], 1);
    EXPECT_TRUE(game.humanTurn);
    EXPECT_FALSE(match.thinking);  // the computer did not search
}

TEST_F(Match, UndoDuringTheComputersMoveRestoresTheBoardBeforeThePlayersMove) {
    Start(4, 1);
    // A whole turn first, the computer's answer and all: the undo goes back
    // to the board of the player's latest move, not to the start.
    Tap(kRowX, RowY(0));
    // Waiting for the turn to leave the player first keeps WaitForPlayer from succeeding before
    // the computer has answered.
    ASSERT_TRUE(PassUntil([this] { return !game.humanTurn; }));
    ASSERT_TRUE(WaitForPlayer());
    const std::vector<int> before = Board();
    // If the board still equalled the opening one, an undo to the start could not be told from an
    // undo to the latest move.
    ASSERT_NE(before, std::vector<int>({4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4, 0}));
    // A pit whose last seed misses the store passes the turn.
    int pit = 0;
    while (pit < 6 && (before[pit] == 0 || pit + before[pit] == 6)) ++pit;
    ASSERT_LT(pit, 6);
    Tap(kRowX, RowY(pit));
    // Both conditions matter: the undo has to arrive while the computer's seeds are moving, not
    // while the player's are.
    ASSERT_TRUE(PassUntil([this] { return !game.humanTurn && game.animating; }));
    Tap(kUndoX, kUndoY);
    EXPECT_EQ(Board(), before);
    EXPECT_TRUE(game.humanTurn);
    EXPECT_FALSE(game.animating);
    // The player moves again from the restored board.
    ASSERT_TRUE(WaitForPlayer());
    Tap(kRowX, RowY(1));
    EXPECT_TRUE(game.animating);
    EXPECT_EQ(game.animOrigin, 1);
}

TEST_F(Match, ExitInTheMiddleOfAMoveEndsTheMatchThere) {
    Start(4, 1);
    Tap(kRowX, RowY(0));
    ASSERT_TRUE(game.animating);
    PenDown(kExitX, kExitY);
    // The press only arms the exit button; the screen ends on the pass that sees the lift.
    EXPECT_FALSE(Pass());
    PenUp(kExitX, kExitY);
    EXPECT_TRUE(Pass());
    EXPECT_TRUE(game.animating);  // left as it was, seeds in hand and all
}

TEST_F(Match, TappingAnEmptyPitStartsNothingButSavesTheBoard) {
    Start(4, 1);
    game.current->board[3] = 0;
    // The four seeds taken from pit 3 go to pit 4, so the board keeps its 48 seeds.
    game.current->board[4] += 4;
    Tap(kRowX, RowY(3));
    EXPECT_FALSE(game.animating);
    // The board was changed after BeginComputerMatch, so a match here shows that the copy was made
    // during the tap.
    EXPECT_EQ(std::vector<int>(undoBoard, undoBoard + 14), Board());
}

// Drives the tutorial through TutorialPass. A step starts with Continue dismissing the panel; then
// the player's pit is tapped, or the computer's move runs by itself, until lesson.step advances.
class Tutorial : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        game.BeginTutorial(lesson);
        pass = [this] { return game.TutorialPass(lesson); };
    }
    bool Idle() const { return !game.animating && !game.moveDone; }
    void Continue() {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers that
        // loop check HasFatalFailure themselves.
        ASSERT_TRUE(PassUntil([this] { return lesson.panelShown && Idle(); }));
        Tap(kContinueX, kContinueY);
    }
    // Plays step `step` as the script says.
    void PlayStep() {
        const int step = lesson.step;
        Continue();
        // Entries 1 to 6 are the player's pits counted from one, so entry 1 taps row 0. Larger
        // entries are the computer's and need no tap.
        const int entry = kTutorialScript[step];
        if (entry <= 6) Tap(kRowX, RowY(entry - 1));
        ASSERT_TRUE(PassUntil([&] { return lesson.step == step + 1 || lesson.done; })) << "step " << step;
    }
};

TEST_F(Tutorial, TheLessonEndsTenToEight) {
    EXPECT_EQ(Board(), std::vector<int>(kTutorialStartBoard, kTutorialStartBoard + 14));
    // No pit can be chosen while the first panel is up.
    Tap(kRowX, RowY(0));
    EXPECT_FALSE(game.animating);
    while (lesson.step < kTutorialSteps) {
        PlayStep();
        // Without this check a step that never advances would keep the loop running, since
        // lesson.step would stay below kTutorialSteps.
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(PassUntil([this] { return lesson.done; }));
    game.EndTutorial();
    EXPECT_EQ(game.current->board[6], 10);
    EXPECT_EQ(game.current->board[13], 8);
}

TEST_F(Tutorial, AWrongMoveIsPlayedThenUndoneAndTheLessonGoesOn) {
    Continue();
    Tap(kRowX, RowY(1));  // pit 1 is empty: nothing happens
    EXPECT_FALSE(game.animating);
    Tap(kRowX, RowY(3));  // pit 3 is not the scripted pit 0, but it is played
    EXPECT_TRUE(game.animating);
    ASSERT_TRUE(PassUntil([this] { return lesson.wrong && Idle(); }));
    EXPECT_TRUE(lesson.panelShown);
    // The wrong move does not advance the lesson: step 0 has to be played again after the undo.
    EXPECT_EQ(lesson.step, 0);
    Continue();
    EXPECT_FALSE(lesson.panelShown);
    Tap(kRowX, RowY(0));  // no move before the undo
    EXPECT_FALSE(game.animating);
    Tap(kUndoX, kUndoY);
    EXPECT_EQ(Board(), std::vector<int>(kTutorialStartBoard, kTutorialStartBoard + 14));
    Tap(kRowX, RowY(0));
    ASSERT_TRUE(PassUntil([this] { return lesson.step == 1; }));
    EXPECT_FALSE(lesson.wrong);
}

TEST_F(Tutorial, UndoDuringAScriptedComputerMoveBringsItsPanelBackAndTheLessonGoesOn) {
    PlayStep();  // step 0, the player's
    ASSERT_EQ(lesson.step, 1);
    ASSERT_GT(kTutorialScript[1], 6) << "step 1 is the computer's";
    const std::vector<int> stepStart = Board();
    Continue();
    // The tap on the button is enough to start the computer's scripted move.
    ASSERT_TRUE(game.animating);
    Tap(kUndoX, kUndoY);
    EXPECT_FALSE(game.animating);
    EXPECT_EQ(Board(), stepStart);
    EXPECT_TRUE(lesson.panelShown) << "the step's panel, with Next, is back";
    EXPECT_FALSE(lesson.wrong);
    EXPECT_EQ(lesson.step, 1);
    // PlayStep starts with Continue, so it works from here only because the undo brought the panel
    // back.
    while (lesson.step < kTutorialSteps) {
        PlayStep();
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(PassUntil([this] { return lesson.done; }));
    game.EndTutorial();
    EXPECT_EQ(game.current->board[6], 10);
    EXPECT_EQ(game.current->board[13], 8);
}

TEST_F(Tutorial, APressOnContinueLiftedElsewhereLeavesTheLatchForExit) {
    PenDown(kContinueX, kContinueY);
    Pass();
    PenUp(120, 200);
    Pass();
    EXPECT_TRUE(lesson.panelShown);
    EXPECT_TRUE(game.buttonLatch);
    // A press that starts off the buttons and ends on exit now counts.
    PenDown(120, 200);
    Pass();
    PenUp(kExitX, kExitY);
    EXPECT_TRUE(Pass());
}

}  // namespace

namespace {

// Adds nothing to PlayTest; it gives these tests a suite name of their own.
class Result : public PlayTest {};

TEST_F(Result, EndsOnLeftRightOrActionAloneOrATap) {
    const struct {
        std::vector<int> keys;
        bool ends;
    } cases[] = {
        {{VK_LEFT}, true},
        {{VK_RIGHT}, true},
        {{VK_ACTION}, true},
        {{VK_UP}, false},
        {{VK_DOWN}, false},
        {{VK_APP1}, false},
        {{VK_APP2}, false},
        {{VK_APP3}, false},
        {{VK_APP4}, false},
        {{VK_LEFT, VK_UP}, false},
        {{VK_RIGHT, VK_ACTION}, false},
    };
    for (const auto& c : cases) {
        for (int key : c.keys) mowra::device::KeyDown(key);
        PumpInput();
        // Each case starts with the pen taken as up, so only the keys can end the screen.
        bool wasDown = false;
        EXPECT_EQ(game.ResultPass(wasDown), c.ends) << "keys " << c.keys.size() << " first " << c.keys[0];
        for (int key : c.keys) mowra::device::KeyUp(key);
        PumpInput();
        PumpInput();  // forget the presses seen since the last sample
    }
    // One variable serves both calls, and the screen ends on the lift, not on the press.
    bool wasDown = false;
    PenDown(100, 100);
    EXPECT_FALSE(game.ResultPass(wasDown));
    PenUp(100, 100);
    EXPECT_TRUE(game.ResultPass(wasDown));
}

}  // namespace

namespace {

class Menu : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        // The reference lets the loop replace the pointer in the game's own array after the old
        // picture is freed.
        for (CSurface*& item : game.imgMenu) {
            delete item;
            item = SolidPicture(70, 32, 230, 210, 170);
        }
    }
    void TapAt(int x, int y, int& answer) {
        PenDown(x, y);
        answer = game.MainMenuPass(visit);
        // An answer of 0 or more means the menu has already chosen on the press; the pen then
        // stays down.
        if (answer >= 0) return;
        PenUp(x, y);
        answer = game.MainMenuPass(visit);
    }
    CGame::MenuVisit visit;
    static constexpr int kLevel1X = 125, kLevel1Y = 176, kLevel2X = 65, kLevel2Y = 130;
    static constexpr int kOnlineX = 55, kOnlineY = 216, kEmptyX = 200, kEmptyY = 20;
};

TEST_F(Menu, OnlyAPressMadeOnTheMenuChoosesAnItem) {
    // The screen before ended on a tap lifted where level 1 lies.
    PenDown(kLevel1X, kLevel1Y);
    PenUp(kLevel1X, kLevel1Y);
    // Choosing a level overwrites seedsPerPit, so an unchanged 6 shows that the earlier tap chose
    // nothing.
    game.seedsPerPit = 6;
    game.BeginMainMenu(visit);
    for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(game.MainMenuPass(visit), -1);
    EXPECT_FALSE(visit.playMarked);
    EXPECT_EQ(game.seedsPerPit, 6);

    int answer = 0;
    TapAt(kEmptyX, kEmptyY, answer);
    EXPECT_EQ(answer, -1) << "a tap on the background starts nothing";
    EXPECT_EQ(game.seedsPerPit, 6);
    TapAt(kOnlineX, kOnlineY, answer);
    EXPECT_EQ(answer, kMenuOnline);
}

TEST_F(Menu, ALevelPressedAndSlidOffIsStillChosen) {
    game.BeginMainMenu(visit);
    PenDown(kLevel2X, kLevel2Y);
    EXPECT_EQ(game.MainMenuPass(visit), -1);
    PenDown(kEmptyX, kEmptyY);  // slid off while down
    EXPECT_EQ(game.MainMenuPass(visit), -1);
    PenUp(kEmptyX, kEmptyY);
    EXPECT_EQ(game.MainMenuPass(visit), kMenuPlay);
    // Level 2 sets 5 seeds per pit and depth 3, so the press decided the level although the lift
    // was elsewhere.
    EXPECT_EQ(game.seedsPerPit, 5);
    EXPECT_EQ(game.searchDepth, 3);
}

}  // namespace
