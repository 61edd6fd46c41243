// The game object of the game thread: the game on the screen, the computer's
// search records, the sowing animation, the mode settings and every picture.
// All screens (menu, result, board, match, tutorial, online) are its members.
//
// Every screen is a loop of passes: draw a whole frame, present it, then read
// the pen and the keys. Each loop is split into a set-up and a pass so that
// tests can drive a screen pass by pass without a window.
#pragma once

#include <cstdint>

#include "game/rules.h"
#include "game/search.h"
#include "gfx/surface.h"

// The board saved before the player's last move (match, tutorial, online).
extern int undoBoard[mowra::kBoardPlaces];

// Where the hand picture goes for a board place (bottom-left corner).
struct HandPlace {
    int x;
    int y;
};
HandPlace HandPlaceOf(int place);

// The main menu's answers.
constexpr int kMenuQuit = 0;
constexpr int kMenuPlay = 2;
constexpr int kMenuOnline = 3;

// The tutorial's fixed lesson.
constexpr int kTutorialSteps = 17;
extern const int kTutorialScript[kTutorialSteps];
extern const int kTutorialStartBoard[mowra::kBoardPlaces];

class CGame : public CComputerSearch {
public:
    // Loads every picture of the game (all but the small digits and the
    // tutorial steps) from the packs beside the executable.
    CGame();
    // No pictures at all: every slot holds an empty picture that draws
    // nothing and hits nothing. For tests, which then load what they need.
    struct NoPictures {};
    explicit CGame(NoPictures);
    ~CGame();
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    // Loads the small digits, then runs menu -> mode -> result screen until
    // the player quits; returns 0 then.
    int RunModeLoop();
    int RunMainMenu();
    void ShowResult();
    void PlayComputerMatch();
    void PlayTutorial();
    void PlayOnline();

    void DrawSeeds(int x, int y, int count, int lastColumn, bool normal, bool compact);
    void DrawNumber(int x, int y, int value, bool large);

    // The board screen (match, tutorial, online) and its sowing animation.
    void DrawBoard(bool withButtons);
    void StartMove(int* board, int pit);
    // Starts the sowing of a chosen pit on the board on the screen (chain[0]
    // names it); an empty pit starts nothing.
    void StartChosenMove(int pit);
    void StepMove();
    // Tests the six left rows against the pen (and 20 pixels below it):
    // the row 1-6 under the pen, or 0.
    int RowUnderPen(int px, int py);
    // A tap on a button: pressed on it, then released on it. One latch for
    // every tap button of a screen: a press that began on one is completed by
    // a release on another.
    bool ButtonTapped(CSurface& button);
    // No move animating, blinking or waiting to be applied.
    void ClearMove();

    // ---- the screens one pass at a time ----
    struct MenuVisit {
        bool playMarked = false;
        bool wasDown = false;
    };
    void BeginMainMenu(MenuVisit& visit);
    // -1 to go on with the next pass, else the menu's answer.
    int MainMenuPass(MenuVisit& visit);

    // True when the result screen ends after this pass.
    bool ResultPass(bool& wasDown);

    struct MatchState {
        bool thinking = false;
        bool leave = false;
    };
    void BeginComputerMatch(MatchState& match);
    // True when the match ends after this pass.
    bool ComputerMatchPass(MatchState& match);

    struct TutorialState {
        int step = 0;
        bool wrong = false;
        bool panelShown = true;
        bool done = false;
        int chosen = 0;
    };
    void BeginTutorial(TutorialState& lesson);
    // True when the tutorial ends after this pass.
    bool TutorialPass(TutorialState& lesson);
    void EndTutorial();

    // ---- fields, in the order of the game object ----
    MoveRecord* current;
    int* animBoard = nullptr;
    int animOrigin = 0;
    int animInHand = 0;
    int animPit = 0;
    std::uint8_t animating = 0;
    std::uint8_t moveDone = 0;
    std::uint8_t lastSeedDropped = 0;
    std::uint8_t extraTurn = 0;
    std::uint8_t highlighting = 0;
    std::uint8_t applyPending = 0;
    int highlightPit = -1;
    int blinksLeft = 4;
    std::uint8_t blinkPhase = 0;
    int handTargetX = 0;
    int handTargetY = 0;
    int handX = 0;
    int handY = 0;
    int selectedRow = 0;
    int lastFrameTime = 0;
    int lastBlinkTime = 0;
    std::uint8_t exitHover = 0;
    std::uint8_t undoPressed = 0;

    CSurface* imgBackground = nullptr;
    CSurface* imgExit = nullptr;
    CSurface* imgExitPressed = nullptr;
    CSurface* imgSeed = nullptr;
    CSurface* imgSeedLit = nullptr;
    CSurface* imgPit = nullptr;
    CSurface* imgStore = nullptr;
    CSurface* imgHand = nullptr;
    CSurface* imgUndo = nullptr;
    CSurface* imgUndoPressed = nullptr;
    CSurface* imgMenu[6] = {};
    CSurface* imgContinue = nullptr;
    CSurface* imgContinuePressed = nullptr;
    CSurface* imgTutorialFrame = nullptr;
    CSurface* imgTutorialWrong = nullptr;
    CSurface* imgPairing = nullptr;
    CSurface* imgWait = nullptr;
    CSurface* imgRejected = nullptr;
    CSurface* imgPartnerLeft = nullptr;
    CSurface* imgBigDigit[10] = {};
    CSurface* imgTutorialStep[kTutorialSteps] = {};

    std::uint8_t humanTurn = 1;
    std::uint8_t commitMove = 0;
    std::uint8_t penWasDown = 0;
    int chainIndex = 0;
    CSurface* imgSmallDigit[10] = {};
    int seedsPerPit = 4;
    std::uint8_t buttonLatch = 0;

    // The small digits are loaded by the mode loop, after the constructor.
    void LoadSmallDigits();

private:
    void LoadPictures();
    void HandleBoardButtons(int* board);
    void AdvanceHand();
    void RunBlinkClock();
};
