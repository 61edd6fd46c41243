// Where numbers and seed piles land: each digit and the seed are one-pixel
// pictures of their own colour, so the screen shows what was drawn where.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "tests/game_screens/screen_fixture.h"

namespace {

class Drawing : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        for (int d = 0; d < 10; ++d) {
            Replace(game.imgSmallDigit[d], SolidPicture(1, 1, static_cast<std::uint8_t>(8 * (d + 1)), 0, 0));
            Replace(game.imgBigDigit[d], SolidPicture(1, 1, static_cast<std::uint8_t>(8 * (d + 1)), 0, 0));
        }
        Replace(game.imgSeed, SolidPicture(1, 1, 8 * 11, 0, 0));
        Replace(game.imgSeedLit, SolidPicture(1, 1, 8 * 12, 0, 0));
    }

    static void Replace(CSurface*& slot, CSurface* picture) {
        delete slot;
        slot = picture;
    }

    // (x, y, tag) of every pixel drawn, in engine coordinates.
    std::vector<std::tuple<int, int, int>> Drawn() const {
        std::vector<std::tuple<int, int, int>> out;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                if (At(x, y) != 0) out.emplace_back(x, y, (At(x, y) >> 11) - 1);
        return out;
    }

    CGame game{CGame::NoPictures{}};
};

using Pixels = std::vector<std::tuple<int, int, int>>;

TEST_F(Drawing, NumbersPlaceTheirDigits) {
    const struct {
        int value;
        bool large;
        Pixels expected;
    } cases[] = {
        {7, false, {{108, 50, 7}}},
        {0, false, {{108, 50, 0}}},
        {12, false, {{100, 50, 1}, {116, 50, 2}}},
        {105, false, {{100, 50, 1}, {116, 50, 0}, {132, 50, 5}}},
        {-3, false, {}},
        {12, true, {{100, 50, 1}, {126, 50, 2}}},
        {9, true, {{113, 50, 9}}},
    };
    for (const auto& c : cases) {
        ClearScreenBuffer();
        game.DrawNumber(100, 50, c.value, c.large);
        EXPECT_EQ(Drawn(), c.expected) << c.value << (c.large ? " large" : " small");
    }
}

TEST_F(Drawing, SeedPilesFillRowsDownwards) {
    ClearScreenBuffer();
    game.DrawSeeds(50, 100, 7, 2, true, true);
    // Rows of 3, 3 and 1, 12 apart, each one pixel lower.
    EXPECT_EQ(
        Drawn(),
        (Pixels{{50, 98, 10}, {50, 99, 10}, {62, 99, 10}, {74, 99, 10}, {50, 100, 10}, {62, 100, 10}, {74, 100, 10}}));
    ClearScreenBuffer();
    game.DrawSeeds(50, 100, 6, 4, false, false);
    // Lit seeds, rows of five 18 apart, the next row 4 lower.
    EXPECT_EQ(Drawn(),
              (Pixels{{50, 96, 11}, {50, 100, 11}, {68, 100, 11}, {86, 100, 11}, {104, 100, 11}, {122, 100, 11}}));
    ClearScreenBuffer();
    game.DrawSeeds(50, 100, 0, 4, true, false);
    game.DrawSeeds(50, 100, -2, 4, true, false);
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace
