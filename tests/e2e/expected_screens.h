// What the game's screens must look like, drawn in this process by the
// game's own drawing code with the real pictures (the packs beside the test),
// in the 888 format; and pictures and digits looked up in a screenshot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/e2e/run_program.h"

class ExpectedScreens {
public:
    ExpectedScreens();
    ~ExpectedScreens();

    // The board screen of an idle match (or tutorial, with its frame drawn
    // over it), nothing under the pen.
    RgbImage Board(const std::vector<int>& board, bool tutorialFrame = false);
    RgbImage Result(int storeA, int storeB);
    RgbImage Menu();

    CGame& CurrentGame() { return *game_; }

private:
    RgbImage Grab() const;
    std::vector<unsigned> buffer_;
    std::unique_ptr<CGame> game_;
};

// Engine coordinates (x right, y up from the bottom) to a script's screen
// pixels, as the pen maps them back.
std::string TapAt(int x, int y);

// The share of a picture's opaque pixels that the shot shows unchanged with
// the picture placed at (x, y) in engine coordinates.
double Coverage(const RgbImage& shot, const CSurface& picture, int x, int y);

// The small digit drawn at (x, y), or -1 when none is there whole.
int ReadSmallDigit(const RgbImage& shot, ExpectedScreens& screens, int x, int y);

// The pixels that differ between two shots of the same size.
int DifferingPixels(const RgbImage& a, const RgbImage& b);
