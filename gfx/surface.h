// One picture: its decoded image, its native pixels, its position and frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A picture as decoded from a pack: red, green, blue, alpha bytes per pixel,
// rows from the top of the picture to the bottom. 0 x 0 when nothing decoded.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct CSurface {
    int lastHit = 0;                         // result of the last hit test
    DecodedImage image;                      // pictures from packs; empty for the font
    std::unique_ptr<std::uint8_t[]> pixels;  // native format, rows bottom to top
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    float x = 0.0f;  // bottom-left corner, engine coordinates
    float y = 0.0f;
    std::uint32_t pixelCount = 0;
    std::uint32_t byteSize = 0;
    std::uint16_t frames = 1;  // equal frames stacked vertically
    std::uint16_t frameHeight = 0;
};

void InitSurface(CSurface& s, int width, int height, int frames);
void CreateSurfaceFromPixels(CSurface& s, const void* source, int width, int height, int sourceFormat, int frames);
void SetSurfacePos(CSurface& s, int x, int y);

// The part of a W x H surface placed at (x, y) that lands on the screen.
struct ClipRect {
    int ix = 0;  // placement, truncated toward zero
    int iy = 0;
    int firstColumn = 0;
    int firstRow = 0;
    int width = 0;   // drawn columns are firstColumn .. width - 1
    int height = 0;  // drawn rows are firstRow .. height - 1
};

// False when nothing of the surface is on the screen.
bool ClipPlacement(int w, int h, float x, float y, ClipRect& out);
