// The built-in font: its glyph table, its picture and text drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/font_table.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

namespace {

// The font is checked in three stages: the glyph table's bits, the font surface built from them,
// and text drawn from that surface. In the table row 0 is the top and the highest bit is the
// leftmost column. The surface and the screen run from the bottom row up, so comparisons with the
// table flip the row. Drawing tests use a private pixel array filled with a marker value, so that
// any pixel touched by mistake shows.
TEST(FontTable, GivenGlyphsHaveTheirExactRows) {
    const struct {
        char ch;
        std::uint8_t rows[8];
    } given[] = {
        {'L', {0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7E, 0x00}},
        {'o', {0x00, 0x00, 0x3C, 0x42, 0x42, 0x42, 0x3C, 0x00}},
        {'a', {0x00, 0x00, 0x38, 0x04, 0x3C, 0x44, 0x3A, 0x00}},
        {'d', {0x00, 0x02, 0x02, 0x3E, 0x42, 0x42, 0x3E, 0x00}},
        {'i', {0x00, 0x10, 0x00, 0x10, 0x10, 0x10, 0x10, 0x00}},
        {'n', {0x00, 0x00, 0x5C, 0x62, 0x42, 0x42, 0x42, 0x00}},
        {'g', {0x00, 0x3E, 0x42, 0x42, 0x3E, 0x02, 0x3C, 0x00}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x00}},
    };
    for (const auto& g : given) {
        EXPECT_EQ(std::memcmp(GlyphRows(g.ch), g.rows, 8), 0) << "glyph '" << g.ch << "'";
    }
}

TEST(FontTable, GlyphsKeepToTheirBoxAndAreDistinct) {
    std::set<std::vector<std::uint8_t>> shapes;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const std::uint8_t* rows = GlyphRows(code);
        const bool printable = code >= 33 && code <= 125;
        if (!printable) {
            // Codes outside 33 to 125, the space and '~' among them, have no ink at all.
            for (int r = 0; r < 8; ++r) EXPECT_EQ(rows[r], 0);
            continue;
        }
        EXPECT_EQ(rows[0], 0) << "top row is margin";
        EXPECT_EQ(rows[7], 0) << "bottom row is margin";
        for (int r = 1; r <= 6; ++r) {
            if (code == '_' && r == 6) {
                EXPECT_EQ(rows[r], 0xFF) << "the underscore spans the whole row";
            } else {
                // 0x7E covers columns 1 to 6, so what is left after masking is ink in column 0 or
                // 7. A row such as 0x42 leaves nothing.
                EXPECT_EQ(rows[r] & ~0x7E, 0) << "row " << r << " leaves columns 0 and 7 empty";
            }
        }
        std::vector<std::uint8_t> shape(rows, rows + 8);
        EXPECT_NE(shape, std::vector<std::uint8_t>(8, 0)) << "printable glyphs show something";
        // insert reports false when an equal shape is already in the set.
        EXPECT_TRUE(shapes.insert(shape).second) << "two characters share a shape";
    }
}

class FontDrawing : public ::testing::Test {
protected:
    static constexpr std::uint16_t kSentinel = 0x1234;
    void SetUp() override {
        // The pixel format is installed before the font is made, because the font surface holds
        // pixels in that format.
        ASSERT_TRUE(InstallPixelOps(kFormat565));
        CreateBuiltinFont();
        ASSERT_NE(Fonts[0], nullptr);
        screen.assign(kScreenPixels, kSentinel);
        DrawTarget = reinterpret_cast<std::uint8_t*>(screen.data());
    }
    // The array dies with the fixture, so the global target must not keep pointing into it.
    void TearDown() override { DrawTarget = BackBuffer; }

    // Engine coordinates: y upward from the bottom row.
    std::uint16_t At(int x, int y) const { return screen[y * kScreenWidth + x]; }

    // The expected native colour of one pixel of a cell: glyph pixels are
    // 555 white, which is 0xFFDF in 565 (green's low bit stays 0).
    static std::uint16_t CellPixel(int code, int column, int rowFromBottom) {
        // Table rows count from the top and rowFromBottom from the bottom, so 0 reads table row 7.
        const std::uint8_t bits = GlyphRows(code)[7 - rowFromBottom];
        if (bits & (0x80 >> column)) return 0xFFDF;
        // The marker is tested after the ink, so a glyph pixel in that corner would win.
        if (column == 0 && rowFromBottom == 0 && HasMissingGlyphMarker(code)) return 0xF800;
        return 0x0000;
    }

    // Works for clipped cells as well: positions off the screen are skipped, which also keeps At
    // inside the array.
    void ExpectCellAt(int code, int x, int y) {
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                if (x + c < 0 || x + c >= kScreenWidth || y + r < 0 || y + r >= kScreenHeight) continue;
                ASSERT_EQ(At(x + c, y + r), CellPixel(code, c, r))
                    << "code " << code << " column " << c << " row from bottom " << r;
            }
        }
    }

    std::vector<std::uint16_t> screen;
};

TEST_F(FontDrawing, FontSurfaceHoldsEveryCellAsAFrame) {
    const CSurface& font = *Fonts[0];
    EXPECT_EQ(font.width, 8);
    EXPECT_EQ(font.height, 2048);
    EXPECT_EQ(font.frames, 256);
    EXPECT_EQ(font.frameHeight, 8);
    const auto* pixels = reinterpret_cast<const std::uint16_t*>(font.pixels.get());
    for (int code = 0; code < 256; ++code) {
        // Frames are stored in reverse order of the codes: 'L', code 76, is frame 179 and starts
        // at pixel row 1432.
        const int frame = 255 - code;
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                ASSERT_EQ(pixels[(frame * 8 + r) * 8 + c], CellPixel(code, c, r)) << "code " << code;
            }
        }
    }
}

TEST_F(FontDrawing, LoadingTextCoversTenOpaqueCellsAtTheBottomLeft) {
    DrawText(*Fonts[0], 0, 0, "Loading...");
    const std::string text = "Loading...";
    for (int i = 0; i < 10; ++i) {
        ExpectCellAt(static_cast<unsigned char>(text[i]), 8 * i, 0);
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (x < 80 && y < 8) continue;
            ASSERT_EQ(At(x, y), kSentinel) << "outside the text at " << x << "," << y;
        }
    }
    // Drawing leaves the surface's position just after the text, ten cells of 8 pixels.
    EXPECT_EQ(Fonts[0]->x, 80.0f);
    EXPECT_EQ(Fonts[0]->y, 0.0f);
}

TEST_F(FontDrawing, EmptyAndUnassignedCells) {
    DrawText(*Fonts[0], 40, 100, " \xC8\x1F\x7F");  // space, 200, 31, 127
    for (int i = 0; i < 4; ++i) {
        // Through unsigned char because plain char may be signed, which would turn byte 200 into
        // -56.
        const int code = static_cast<unsigned char>(" \xC8\x1F\x7F"[i]);
        ExpectCellAt(code, 40 + 8 * i, 100);
    }
    EXPECT_EQ(At(48, 100), 0xF800) << "byte 200: red pixel at the bottom-left";
    EXPECT_EQ(At(40, 100), 0x0000) << "space: black";
    EXPECT_EQ(At(56, 100), 0x0000) << "31: empty without a marker";
    EXPECT_EQ(At(64, 100), 0xF800) << "127: marker";
}

TEST_F(FontDrawing, TextIsClippedAtTheEdgesAndStillAdvances) {
    DrawText(*Fonts[0], 236, 316, "AB");
    // Only columns 236 to 239 and rows 316 to 319 are on the screen, four of each.
    ExpectCellAt('A', 236, 316);  // its left half and bottom half only
    // 236 + 2 * 8 = 252: the second letter lies wholly off the screen but still moves the
    // position.
    EXPECT_EQ(Fonts[0]->x, 252.0f);
    DrawText(*Fonts[0], -5, -3, "W");
    // Columns 5 to 7 land on x 0 to 2 and the upper five rows on y 0 to 4.
    ExpectCellAt('W', -5, -3);
    EXPECT_EQ(At(3, 5), kSentinel) << "right of the cut glyph";
    EXPECT_EQ(At(0, 5), kSentinel) << "above the cut glyph";
    const std::vector<std::uint16_t> before = screen;
    DrawText(*Fonts[0], 300, 10, "far");
    DrawText(*Fonts[0], 10, -20, "low");
    DrawText(*Fonts[0], 10, 320, "top");
    EXPECT_EQ(screen, before) << "text wholly off the screen draws nothing";
}

TEST_F(FontDrawing, CellsAreOpaque) {
    DrawText(*Fonts[0], 16, 40, "#@%&");
    // The new cells must hide the old ones completely, black background included, to match the
    // same text drawn on an untouched array.
    DrawText(*Fonts[0], 16, 40, "Lo.i");
    const std::vector<std::uint16_t> overdrawn = screen;
    screen.assign(kScreenPixels, kSentinel);
    DrawText(*Fonts[0], 16, 40, "Lo.i");
    EXPECT_EQ(screen, overdrawn);
}

}  // namespace
