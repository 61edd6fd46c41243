// Checks of the board and result screens that do not use the game's drawing
// code: the pictures are read straight from the packs beside the game, placed
// where the layout puts them (the positions are written out here), stacked in
// drawing order, and each picture's opaque pixels that nothing drawn later
// covers must appear unchanged in the shot (888 format).
#pragma once

#include <string>
#include <vector>

#include "gfx/surface.h"
#include "tests/e2e/run_program.h"

namespace layout_check {

// Entry `entry` of the pack "sc1_<pack>.pak" in `packDir`, decoded; 0 x 0
// when it cannot be read.
const DecodedImage& PackPicture(const std::string& packDir, const std::string& pack, int entry);

// One picture at (x, y), engine coordinates (bottom-left corner).
struct Placed {
    const DecodedImage* picture;
    int x, y;
    std::string what;
};

// The idle board screen for `board` (no hand, nothing pressed), in drawing order.
std::vector<Placed> BoardScreen(const std::string& packDir, const std::vector<int>& board);
// The result screen for the two stores, in drawing order.
std::vector<Placed> ResultScreen(const std::string& packDir, int storeA, int storeB);

// One line per picture whose uncovered opaque pixels the shot does not show
// unchanged, with how many differ; empty when every picture is where it belongs.
std::vector<std::string> Misplaced(const RgbImage& shot, const std::vector<Placed>& screen);

}  // namespace layout_check
