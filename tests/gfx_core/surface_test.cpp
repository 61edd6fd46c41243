// Surface set-up, conversion into the native format, and placement clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gfx/pixel_ops.h"
#include "gfx/surface.h"

namespace {

TEST(Surface, InitSetsSizesFramesAndBuffer) {
    // The format must be installed before the surface is set up, since byteSize is pixelCount
    // times the installed pixel width: 16,384 pixels take 32,768 bytes here.
    ASSERT_TRUE(InstallPixelOps(kFormat565));
    CSurface s;
    // Non-zero start values show that InitSurface resets the position.
    s.x = 5;
    s.y = 7;
    InitSurface(s, 8, 2048, 256);
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 2048);
    EXPECT_EQ(s.frames, 256);
    EXPECT_EQ(s.frameHeight, 8);
    EXPECT_EQ(s.pixelCount, 8u * 2048u);
    EXPECT_EQ(s.byteSize, 8u * 2048u * 2u);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
    ASSERT_NE(s.pixels, nullptr);

    ASSERT_TRUE(InstallPixelOps(kFormat888));
    // Sets up the same surface again after a format change; the sizes must follow the new width,
    // 600 pixels at 4 bytes.
    InitSurface(s, 30, 20, 0);
    EXPECT_EQ(s.frames, 1) << "frames 0 means one frame";
    EXPECT_EQ(s.frameHeight, 20);
    EXPECT_EQ(s.byteSize, 30u * 20u * 4u);

    // 10 rows in 3 frames give 10 / 3 = 3 rows each, so the frames cover 9 rows.
    InitSurface(s, 10, 10, 3);
    EXPECT_EQ(s.frameHeight, 3) << "integer division";
}

TEST(Surface, CreateFromPixelsConvertsEachPixelInOrder) {
    // The last pixel, 0x4210, has 16 in each channel. In 565 green doubles to 32, so 0x8000 +
    // 0x0400 + 0x0010 = 0x8410.
    const std::uint16_t source555[] = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0000, 0x4210};
    ASSERT_TRUE(InstallPixelOps(kFormat565));
    CSurface s;
    CreateSurfaceFromPixels(s, source555, 3, 2, kFormat555, 1);
    // The buffer is untyped as far as the surface is concerned, so it has to be read at the width
    // of the format installed when it was filled.
    const auto* native16 = reinterpret_cast<const std::uint16_t*>(s.pixels.get());
    const std::uint16_t expected565[] = {0xFFDF, 0xF800, 0x07C0, 0x001F, 0x0000, 0x8410};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(native16[i], expected565[i]) << "pixel " << i;
    }

    ASSERT_TRUE(InstallPixelOps(kFormat888));
    const std::uint32_t source888[] = {0x00FF8040, 0x00000001};
    CreateSurfaceFromPixels(s, source888, 2, 1, kFormat888, 1);
    const auto* native32 = reinterpret_cast<const std::uint32_t*>(s.pixels.get());
    EXPECT_EQ(native32[0], 0x00FF8040u);
    EXPECT_EQ(native32[1], 0x00000001u);

    // Source and target widths are independent: 16-bit 444 pixels are read here while 32-bit ones
    // are written.
    const std::uint16_t source444[] = {0x0F00, 0x00F0};
    CreateSurfaceFromPixels(s, source444, 2, 1, kFormat444, 1);
    // Fetched again because creating the surface anew may have replaced the buffer that the
    // earlier pointer referred to.
    native32 = reinterpret_cast<const std::uint32_t*>(s.pixels.get());
    EXPECT_EQ(native32[0], 0xF00000u);
    EXPECT_EQ(native32[1], 0x00F000u);
}

TEST(Surface, UnknownSourceFormatLeavesTheBufferUnfilled) {
    ASSERT_TRUE(InstallPixelOps(kFormat565));
    const std::uint16_t source[] = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    CSurface s;
    // The sizes are set even though no pixel can be converted.
    CreateSurfaceFromPixels(s, source, 2, 2, 0x20, 1);
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.height, 2);
    const auto* native = reinterpret_cast<const std::uint16_t*>(s.pixels.get());
    for (int i = 0; i < 4; ++i) {
        // 0xFFDF is what 0x7FFF becomes when taken as 555 and stored as 565, so finding it would
        // mean a default conversion was applied.
        EXPECT_NE(native[i], 0xFFDF) << "pixel " << i << " was converted";
    }
}

TEST(Surface, SetPosIsScaledToFloat) {
    CSurface s;
    // Integers arrive as the same values in float. Negative ones are kept, since a surface may
    // start off the screen.
    SetSurfacePos(s, 17, -4);
    EXPECT_EQ(s.x, 17.0f);
    EXPECT_EQ(s.y, -4.0f);
}

struct ClipCase {
    const char* what;
    int w, h;
    float x, y;
    bool drawn;
    // width and height are exclusive ends within the surface, not counts: columns firstColumn to
    // width - 1 are drawn. At x -10 a 20 wide surface gives firstColumn 10 and width 20, which is
    // ten columns.
    ClipRect expected;  // ix, iy, firstColumn, firstRow, width, height
};

TEST(ClipPlacement, Table) {
    // Converting NaN or a float beyond the int range to int is undefined in C++, so such
    // positions, like 1e30 below, have to be refused before truncation.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The end is the smaller of the surface size and the distance to the far screen edge, with a
    // screen of 240 by 320. At x -500 a width of 1000 ends at 240 + 500 = 740.
    const ClipCase cases[] = {
        {"bottom-left corner", 10, 10, 0, 0, true, {0, 0, 0, 0, 10, 10}},
        {"inside", 10, 20, 100, 200, true, {100, 200, 0, 0, 10, 20}},
        {"10 off the left: columns 10 and up", 20, 5, -10, 0, true, {-10, 0, 10, 0, 20, 5}},
        {"at x 235 only five columns", 20, 5, 235, 0, true, {235, 0, 0, 0, 5, 5}},
        {"ending exactly at the right edge", 40, 5, 200, 0, true, {200, 0, 0, 0, 40, 5}},
        {"40 rows at y 300 show the bottom 20", 5, 40, 0, 300, true, {0, 300, 0, 0, 5, 20}},
        {"below the bottom edge", 5, 40, 0, -30, true, {0, -30, 0, 30, 5, 40}},
        {"fraction truncated: 10.9 is column 10", 5, 5, 10.9f, 3.2f, true, {10, 3, 0, 0, 5, 5}},
        {"-0.5 truncates toward zero to column 0", 5, 5, -0.5f, -0.5f, true, {0, 0, 0, 0, 5, 5}},
        {"a sliver: only the last column", 8, 8, -7.5f, 0, true, {-7, 0, 7, 0, 8, 8}},
        {"last column of the screen", 8, 8, 239.9f, 319.9f, true, {239, 319, 0, 0, 1, 1}},
        {"wider than the screen", 65535, 65535, 100, 100, true, {100, 100, 0, 0, 140, 220}},
        {"covering the screen from outside", 1000, 1000, -500, -500, true, {-500, -500, 500, 500, 740, 820}},
        {"just off the left edge", 8, 8, -8, 0, false, {}},
        {"just off the bottom edge", 8, 8, 0, -8, false, {}},
        {"off the right edge", 8, 8, 240, 0, false, {}},
        {"off the top edge", 8, 8, 0, 320, false, {}},
        {"far off", 8, 8, -1e30f, 1e30f, false, {}},
        {"empty surface", 0, 8, 10, 10, false, {}},
        {"not a number", 8, 8, nan, 0, false, {}},
        {"not a number", 8, 8, 0, nan, false, {}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects 99, so a field left unset in a drawn case fails its comparison.
        ClipRect out{99, 99, 99, 99, 99, 99};
        ASSERT_EQ(ClipPlacement(c.w, c.h, c.x, c.y, out), c.drawn);
        // Nothing is required of the output when the placement is refused.
        if (!c.drawn) {
            continue;
        }
        EXPECT_EQ(out.ix, c.expected.ix);
        EXPECT_EQ(out.iy, c.expected.iy);
        EXPECT_EQ(out.firstColumn, c.expected.firstColumn);
        EXPECT_EQ(out.firstRow, c.expected.firstRow);
        EXPECT_EQ(out.width, c.expected.width);
        EXPECT_EQ(out.height, c.expected.height);
        // Every drawn pixel lies on the screen.
        EXPECT_GE(out.ix + out.firstColumn, 0);
        // The right side needs no firstColumn because width is already an end: -500 + 740 = 240.
        EXPECT_LE(out.ix + out.width, 240);
        EXPECT_GE(out.iy + out.firstRow, 0);
        EXPECT_LE(out.iy + out.height, 320);
    }
}

}  // namespace
