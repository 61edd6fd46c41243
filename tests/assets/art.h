// The built art as the game sees it: the rasterised pictures decoded with the
// game's own PNG decoder, and the picture list that the build packs from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace art {

// One line of assets/pictures.txt.
struct Listed {
    std::string pack;
    int entry = 0;
    std::string source;
    int width = 0;
    int height = 0;
};

// Every line of the picture list; a malformed line fails the calling test.
std::vector<Listed> ReadPictureList();

// The rasterised picture of a pack entry, decoded; 0 x 0 when it is missing.
const DecodedImage& Picture(const std::string& pack, int entry);

// Perceived brightness 0..255 of pixel (column, row from the top).
int Luminance(const DecodedImage& image, int column, int row);
int Alpha(const DecodedImage& image, int column, int row);

// A rectangle in engine coordinates: x from the left, y up from the bottom
// edge; a picture placed at (x, y) covers x .. x+w-1 and y .. y+h-1.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }  // one past the last column
    int Top() const { return y + h; }    // one past the last row
    bool Contains(const Rect& inner) const {
        return inner.x >= x && inner.y >= y && inner.Right() <= Right() && inner.Top() <= Top();
    }
    bool Overlaps(const Rect& other) const {
        return x < other.Right() && other.x < Right() && y < other.Top() && other.y < Top();
    }
};

// Where a picture lands when the game places it at (x, y).
Rect Placed(const DecodedImage& image, int x, int y);

// Alpha of the placed picture at engine pixel (ex, ey); 0 outside it.
int AlphaAt(const DecodedImage& image, int x, int y, int ex, int ey);

// The rectangles the game's seed-pile drawing covers: count seeds in rows of
// lastColumn + 1, 18 across and 4 down, or 12 across and 1 down when compact.
std::vector<Rect> SeedPile(const DecodedImage& seed, int x, int y, int count, int lastColumn, bool compact);

// The rectangles the game's number drawing covers for value (digits of width w
// are 2w apart; a single digit sits at x + w).
std::vector<Rect> Number(const DecodedImage& digit, int x, int y, int value);

std::string Describe(const Rect& r);

}  // namespace art
