// Drawing pictures into the back buffer in every native format: alpha rules,
// upright placement, clipping at the four screen edges; and hit tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"
#include "gfx/surface.h"

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A picture as the loader makes it: decoded rows top to bottom, one frame.
CSurface MakePicture(int width, int height, const std::function<Rgba(int column, int rowFromTop)>& pixel) {
    CSurface s;
    InitSurface(s, width, height, 0);
    s.image.width = static_cast<std::uint32_t>(width);
    s.image.height = static_cast<std::uint32_t>(height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const Rgba p = pixel(column, row);
            s.image.rgba.insert(s.image.rgba.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return s;
}

// Opaque, never white in any native format (channels stay at or below 232),
// and different for every pixel of a 30 x 30 block, even in 5-bit channels.
Rgba Distinct(int column, int rowFromTop) {
    return {static_cast<std::uint8_t>((column % 30) * 8), static_cast<std::uint8_t>((rowFromTop % 30) * 8),
            static_cast<std::uint8_t>(((column / 30 + rowFromTop / 30) % 30) * 8), 255};
}

struct FormatCase {
    int format;
    const char* name;
};

class Draw : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallPixelOps(GetParam().format));
        screen_.assign(kScreenPixels, 0);  // 32-bit storage serves 16-bit pixels too
        savedTarget_ = DrawTarget;
        DrawTarget = reinterpret_cast<std::uint8_t*>(screen_.data());
    }
    void TearDown() override { DrawTarget = savedTarget_; }

    void Fill(int r, int g, int b) { PixelOps.PixFill(DrawTarget, kScreenPixels, r, g, b); }

    // (x, y) in engine coordinates: y counts up from the bottom row.
    std::uint32_t At(int x, int y) const {
        const int i = y * kScreenWidth + x;
        if (BytesPerPixel == 2) {
            return reinterpret_cast<const std::uint16_t*>(screen_.data())[i];
        }
        return screen_[static_cast<std::size_t>(i)];
    }

    std::vector<std::uint32_t> Snapshot() const {
        std::vector<std::uint32_t> all;
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                all.push_back(At(x, y));
            }
        }
        return all;
    }

    std::vector<std::uint32_t> screen_;
    std::uint8_t* savedTarget_ = nullptr;
};

const FormatCase kFormats[] = {{kFormat555, "555"}, {kFormat565, "565"}, {kFormat888, "888"}};

INSTANTIATE_TEST_SUITE_P(Formats, Draw, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Native values worked out by hand from the channel layouts: half-transparent
// black over white keeps floor(max * 127 / 255) of every channel.
std::uint32_t HalfBlackOverWhite(int format) {
    switch (format) {
        case kFormat555: return (15u << 10) | (15u << 5) | 15u;  // 0x3DEF
        case kFormat565: return (15u << 11) | (31u << 5) | 15u;  // 0x7BEF
        default: return 0x7F7F7Fu;
    }
}

TEST_P(Draw, AlphaReplacesBlendsOrLeavesThePixel) {
    Fill(255, 255, 255);
    const std::uint32_t white = PixelOps.PixRGB(255, 255, 255);
    // One row: opaque red, half-transparent black, invisible blue, faint green.
    const Rgba row[] = {{255, 0, 0, 255}, {0, 0, 0, 128}, {0, 0, 255, 0}, {0, 255, 0, 51}};
    CSurface picture = MakePicture(4, 1, [&](int c, int) { return row[c]; });
    DrawSurface(picture, 100, 50);

    EXPECT_EQ(At(100, 50), PixelOps.PixRGB(255, 0, 0));
    EXPECT_EQ(At(101, 50), HalfBlackOverWhite(GetParam().format));
    EXPECT_EQ(At(102, 50), white) << "alpha 0 leaves the destination";
    // Green at alpha 51 over white: red and blue keep floor(max * 204 / 255),
    // green is max * 204 / 255 + max * 51 / 255, both floored.
    const std::uint32_t faintGreen = GetParam().format == kFormat555   ? (24u << 10) | (30u << 5) | 24u
                                     : GetParam().format == kFormat565 ? (24u << 11) | (62u << 5) | 24u
                                                                       : (204u << 16) | (255u << 8) | 204u;
    EXPECT_EQ(At(103, 50), faintGreen);
    EXPECT_EQ(At(99, 50), white);
    EXPECT_EQ(At(104, 50), white);
    EXPECT_EQ(At(100, 51), white);
    EXPECT_EQ(At(100, 49), white);
}

TEST_P(Draw, HalfTransparentPictureOverAKnownBackground) {
    // Every pixel of a 40 x 30 picture at alpha 128 over a mid-grey field must
    // be PixBlend of what was there with the picture's colour.
    Fill(90, 160, 200);
    const std::uint32_t background = At(0, 0);
    CSurface picture = MakePicture(40, 30, [](int c, int r) {
        return Rgba{static_cast<std::uint8_t>(c * 6), static_cast<std::uint8_t>(255 - r * 8), 40, 128};
    });
    DrawSurface(picture, 20, 30);
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 40; ++c) {
            const Rgba p{static_cast<std::uint8_t>(c * 6), static_cast<std::uint8_t>(255 - r * 8), 40, 128};
            // Row r from the top lands on screen row 30 + (29 - r).
            ASSERT_EQ(At(20 + c, 30 + 29 - r), PixelOps.PixBlend(background, PixelOps.PixRGB(p.r, p.g, p.b), 128))
                << "column " << c << " row " << r;
        }
    }
    EXPECT_EQ(At(19, 30), background);
    EXPECT_EQ(At(60, 30), background);
    EXPECT_EQ(At(20, 60), background);
}

// Where each screen pixel should come from, worked out per screen pixel: the
// picture covers (trunc(x) + c, trunc(y) + r) for every column c and row r
// counted from its bottom.
std::vector<std::uint32_t> ExpectedScreen(const CSurface& picture, float x, float y, std::uint32_t background) {
    std::vector<std::uint32_t> expected(kScreenPixels, background);
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const int w = static_cast<int>(picture.image.width);
    const int h = static_cast<int>(picture.image.height);
    for (int sy = 0; sy < kScreenHeight; ++sy) {
        for (int sx = 0; sx < kScreenWidth; ++sx) {
            const int c = sx - ix;
            const int r = sy - iy;
            if (c >= 0 && c < w && r >= 0 && r < h) {
                const std::uint8_t* p = picture.image.rgba.data() + ((h - 1 - r) * w + c) * 4;
                expected[static_cast<std::size_t>(sy * kScreenWidth + sx)] = PixelOps.PixRGB(p[0], p[1], p[2]);
            }
        }
    }
    return expected;
}

struct Placement {
    const char* what;
    int width, height;
    float x, y;
    int drawnPixels;  // how many screen pixels the picture covers
};

TEST_P(Draw, ClipsAtEveryScreenEdge) {
    const Placement placements[] = {
        {"inside", 30, 20, 50, 60, 600},
        {"bottom-left corner, element 0", 30, 20, 0, 0, 600},
        {"past the left edge by 10", 30, 20, -10, 60, 400},
        {"past the right edge: five columns", 30, 20, 235, 60, 100},
        {"past the bottom edge", 30, 20, 50, -15, 150},
        {"past the top: bottom 20 of 40 rows", 30, 40, 50, 300, 600},
        {"all four corners at once", 300, 400, -30, -40, kScreenPixels},
        {"top-right corner", 30, 20, 225, 310, 150},
        {"just off the left edge", 30, 20, -30, 60, 0},
        {"just off the right edge", 30, 20, 240, 60, 0},
        {"just below the bottom", 30, 20, 50, -20, 0},
        {"at the top edge", 30, 20, 50, 320, 0},
        {"fraction truncated toward zero", 30, 20, 10.9f, 20.7f, 600},
        {"negative fraction truncated toward zero", 30, 20, -0.5f, -0.5f, 600},
        {"one column left on screen", 30, 20, -29.5f, 60, 20},
    };
    for (const auto& p : placements) {
        Fill(255, 255, 255);
        const std::uint32_t background = At(0, 0);
        CSurface picture = MakePicture(p.width, p.height, Distinct);
        DrawSurface(picture, p.x, p.y);
        const auto expected = ExpectedScreen(picture, p.x, p.y, background);
        const auto actual = Snapshot();
        int drawn = 0;
        int wrong = 0;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            drawn += actual[i] != background ? 1 : 0;
            wrong += actual[i] != expected[i] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << p.what;
        EXPECT_EQ(drawn, p.drawnPixels) << p.what;
    }
}

TEST_P(Draw, EdgeCasesOfPlacementByPixel) {
    CSurface picture = MakePicture(30, 40, Distinct);
    const std::uint32_t white = PixelOps.PixRGB(255, 255, 255);
    auto colourOf = [&](int column, int rowFromTop) {
        const Rgba p = Distinct(column, rowFromTop);
        return PixelOps.PixRGB(p.r, p.g, p.b);
    };

    Fill(255, 255, 255);
    DrawSurface(picture, -10, 0);
    EXPECT_EQ(At(0, 0), colourOf(10, 39)) << "column 10 at screen column 0";
    EXPECT_EQ(At(19, 39), colourOf(29, 0));
    EXPECT_EQ(At(20, 0), white);

    Fill(255, 255, 255);
    DrawSurface(picture, 235, 0);
    EXPECT_EQ(At(235, 0), colourOf(0, 39));
    EXPECT_EQ(At(239, 0), colourOf(4, 39)) << "only the five leftmost columns";

    Fill(255, 255, 255);
    DrawSurface(picture, 0, 300);
    EXPECT_EQ(At(1, 300), colourOf(1, 39)) << "bottom row on screen row 300";
    EXPECT_EQ(At(1, 319), colourOf(1, 20)) << "top 20 rows cut off";

    Fill(255, 255, 255);
    DrawSurface(picture, 10.9f, 0);
    EXPECT_EQ(At(10, 0), colourOf(0, 39)) << "10.9 draws at column 10";
    EXPECT_EQ(At(9, 0), white);
}

TEST_P(Draw, APictureWithoutPixelsDrawsNothing) {
    Fill(10, 20, 30);
    const auto before = Snapshot();
    CSurface empty;
    DrawSurface(empty, 0, 0);
    DrawSurfaceAtPos(empty);
    CSurface allTransparent = MakePicture(240, 320, [](int, int) { return Rgba{255, 255, 255, 0}; });
    DrawSurface(allTransparent, 0, 0);
    EXPECT_EQ(Snapshot(), before);
}

TEST_P(Draw, DrawSurfaceAtPosUsesTheSurfacePosition) {
    Fill(0, 0, 0);
    CSurface picture = MakePicture(2, 2, [](int, int) { return Rgba{255, 255, 255, 255}; });
    SetSurfacePos(picture, 17, 33);
    DrawSurfaceAtPos(picture);
    const std::uint32_t white = PixelOps.PixRGB(255, 255, 255);
    EXPECT_EQ(At(17, 33), white);
    EXPECT_EQ(At(18, 34), white);
    EXPECT_NE(At(16, 33), white);
    EXPECT_NE(At(17, 35), white);
}

struct HitCase {
    int px, py;
    int expected;
};

TEST(HitTest, CoversTheWholeRectangleAndNothingElse) {
    CSurface picture = MakePicture(20, 10, [](int c, int) {
        return Rgba{0, 0, 0, static_cast<std::uint8_t>(c == 0 ? 0 : 255)};
    });
    SetSurfacePos(picture, 30, 40);
    const HitCase cases[] = {
        {30, 40, 1},  // bottom-left pixel (transparent: still a hit)
        {29, 40, 0},  // one to the left
        {49, 40, 1},  // last column
        {50, 40, 0},  // column x + W
        {30, 49, 1},  // top row
        {30, 50, 0},  // row y + H
        {30, 39, 0},  // one below
        {49, 49, 1}, {-2147483647 - 1, 40, 0}, {2147483647, 2147483647, 0},
    };
    for (const auto& c : cases) {
        picture.lastHit = 7;
        EXPECT_EQ(HitTestSurface(picture, c.px, c.py), c.expected) << c.px << ", " << c.py;
        EXPECT_EQ(picture.lastHit, c.expected) << "kept in the surface";
        EXPECT_EQ(HitTest(picture, c.px, c.py), c.expected) << c.px << ", " << c.py;
    }
}

TEST(HitTest, UsesTheTruncatedPositionAndMissesEmptySurfaces) {
    CSurface picture = MakePicture(5, 5, Distinct);
    picture.x = 10.9f;
    picture.y = -0.5f;
    EXPECT_EQ(HitTestSurface(picture, 10, 0), 1);
    EXPECT_EQ(HitTestSurface(picture, 14, 4), 1);
    EXPECT_EQ(HitTestSurface(picture, 15, 4), 0);

    CSurface empty;
    for (int p : {-1, 0, 1}) {
        EXPECT_EQ(HitTest(empty, p, p), 0);
        EXPECT_EQ(empty.lastHit, 0);
    }
}

}  // namespace
