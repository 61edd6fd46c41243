// The art against the positions the game draws it at: piles inside their pits
// and stores, digits inside the stores, nothing overlapping what it must not,
// everything on the 240 x 320 screen. Engine coordinates throughout.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/screen_layout.h"
#include "tests/assets/art.h"

namespace {

using art::Placed;
using art::Rect;

constexpr int kScreenW = 240;
constexpr int kScreenH = 320;
const Rect kScreen{0, 0, kScreenW, kScreenH};

// "data.pak"
constexpr int kBackground = 0, kExit = 3, kExitPressed = 4, kSeed = 5, kSeedLit = 6, kPit = 7, kStore = 8, kHand = 9,
              kUndo = 10, kUndoPressed = 11, kMenuFirst = 12, kContinue = 18, kContinuePressed = 19;
// "reg.pak"
constexpr int kPairing = 49, kWait = 50, kRejected = 51, kPartnerLeft = 52;

// Functions rather than constants, so a picture is decoded when a test first asks for it and not
// during static initialisation.
const DecodedImage& Data(int entry) { return art::Picture("data", entry); }
const DecodedImage& Tut(int entry) { return art::Picture("tut", entry); }
const DecodedImage& Reg(int entry) { return art::Picture("reg", entry); }
// One digit stands for all ten, which holds because SizesTheDrawingCodeReliesOn checks that they
// share a size.
const DecodedImage& SmallDigit() { return art::Picture("ftdat", 0); }
const DecodedImage& BigDigit() { return art::Picture("reg", 0); }

// Board screen: row i (0 at the bottom) has its base at 10 + 45 i.
int RowBase(int row) { return 10 + 45 * row; }
// The picture starts 18 px above the row's base, at y 28 for row 0 and 253 for row 5.
Rect LeftPit(int row) { return Placed(Data(kPit), 2, RowBase(row) + 18); }
Rect RightPit(int row) { return Placed(Data(kPit), 140, RowBase(row) + 18); }
// Starts two pixels below the screen, so a test that walks the store's pixels has to clip them,
// and the store cannot be held to kScreen.
Rect BottomStore() { return Placed(Data(kStore), 89, -2); }
Rect TopStore() { return Placed(Data(kStore), 89, 250); }
Rect UndoButton() { return Placed(Data(kUndo), 2, 292); }
Rect ExitButton() { return Placed(Data(kExit), mowra::layout::kExitButton.x, mowra::layout::kExitButton.y); }

// Seeds in play: six per pit at most, twelve pits.
constexpr int kMostSeeds = 72;

// The menu's items where the game places them.
struct MenuItem {
    std::string name;
    int entry;
    int x, y;
};
// Name and picture both follow place.index, not the position in the table: index 3 is "quit" and
// entry 12 + 3 = 15. An index outside 0..5 would read past the names.
std::vector<MenuItem> Menu() {
    const char* names[] = {"level 1", "level 2", "level 3", "quit", "tutorial", "online"};
    std::vector<MenuItem> items;
    for (const mowra::layout::MenuItemPlace& place : mowra::layout::kMenuItems) {
        items.push_back({names[place.index], kMenuFirst + place.index, place.x, place.y});
    }
    return items;
}

// Asks for every listed picture before each test; after the first time they come from the cache. A
// fatal failure here skips the test body, so the tests can read pixels of listed pictures without
// checking for an empty one.
class ArtLayout : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& item : art::ReadPictureList()) {
            ASSERT_GT(art::Picture(item.pack, item.entry).width, 0u)
                << item.source << " was not rasterised (build the mowra_art target)";
        }
    }
};

TEST_F(ArtLayout, PitPilesOfUpToTwentySeedsSitOnTheirPitInsideTheirRow) {
    // The pile is drawn from the pit's top edge down: every seed overlaps the
    // hollow, keeps within the pit's columns and within the row.
    for (int row = 0; row < 6; ++row) {
        const Rect band{0, RowBase(row), kScreenW, 45};
        const struct {
            const char* side;
            Rect pit;
            int pileX;
        } columns[] = {{"left", LeftPit(row), 4}, {"right", RightPit(row), 142}};
        for (const auto& column : columns) {
            for (int count = 1; count <= 20; ++count) {
                // Five columns 18 apart, so twenty seeds fill four rows, at 34, 30, 26 and 22
                // above the row's base; the pit itself begins at 18.
                for (const Rect& seed : art::SeedPile(Data(kSeed), column.pileX, RowBase(row) + 34, count, 4, false)) {
                    const std::string where = std::string(column.side) + " pit of row " + std::to_string(row) + " (" +
                                              art::Describe(column.pit) + "), " + std::to_string(count) +
                                              " seeds: a seed at " + art::Describe(seed);
                    EXPECT_TRUE(column.pit.Overlaps(seed)) << where;
                    // Only the columns are held to the pit. Upwards a seed may stand out over its
                    // edge, as long as it stays in the row.
                    EXPECT_TRUE(seed.x >= column.pit.x && seed.Right() <= column.pit.Right()) << where;
                    EXPECT_TRUE(band.Contains(seed)) << where;
                }
            }
        }
    }
}

TEST_F(ArtLayout, StorePilesAndScoresStayInsideTheStores) {
    const struct {
        const char* name;
        Rect store;
        int pileX, pileY, scoreX, scoreY;
    } stores[] = {{"bottom store", BottomStore(), 97, 26, 102, 10}, {"top store", TopStore(), 97, 276, 102, 262}};
    for (const auto& s : stores) {
        // Zero is included for the scores: it draws no seeds but still one digit. At 72 seeds,
        // three across, the pile has 24 rows a pixel apart, so the lowest is 23 down: y 3 in the
        // bottom store, which begins at -2, and 253 in the top one, which begins at 250.
        for (int count = 0; count <= kMostSeeds; ++count) {
            for (const Rect& seed : art::SeedPile(Data(kSeed), s.pileX, s.pileY, count, 2, true)) {
                // Fatal, so a picture of the wrong size is reported once and not for every count.
                ASSERT_TRUE(s.store.Contains(seed)) << s.name << ", " << count << " seeds: " << art::Describe(seed);
            }
            for (const Rect& digit : art::Number(SmallDigit(), s.scoreX, s.scoreY, count)) {
                ASSERT_TRUE(s.store.Contains(digit)) << s.name << ", score " << count << ": " << art::Describe(digit);
            }
        }
    }
}

TEST_F(ArtLayout, BoardPiecesKeepToTheirColumnsAndRows) {
    for (int row = 0; row < 6; ++row) {
        // Right() is one past the last column, so pieces that touch pass. Both stores have the
        // same picture and x, so the bottom one speaks for the column.
        EXPECT_LE(LeftPit(row).Right(), BottomStore().x) << "left pits must end before the store column";
        EXPECT_LE(BottomStore().Right(), RightPit(row).x) << "the store column must end before the right pits";
        EXPECT_LE(RightPit(row).Right(), kScreenW);
        // Row 5 has no row above it. The right pits use the same picture at the same heights, so
        // the left column answers for both.
        if (row < 5) {
            EXPECT_FALSE(LeftPit(row).Overlaps(LeftPit(row + 1))) << "rows " << row << " and " << row + 1;
        }
        for (const Rect& button : {UndoButton(), ExitButton()}) {
            EXPECT_FALSE(button.Overlaps(LeftPit(row))) << art::Describe(button) << " on left pit " << row;
            EXPECT_FALSE(button.Overlaps(RightPit(row))) << art::Describe(button) << " on right pit " << row;
        }
    }
    for (const Rect& button : {UndoButton(), ExitButton()}) {
        EXPECT_TRUE(kScreen.Contains(button)) << art::Describe(button);
        EXPECT_FALSE(button.Overlaps(TopStore())) << art::Describe(button);
    }
}

TEST_F(ArtLayout, HandCarriesItsSeedsOnThePicture) {
    // Hovering over a row the hand is at (12, y) with its pile at (28, y + 22);
    // moving, the pile is at (+12, +22). Eighteen seeds are six rows of three.
    const struct {
        const char* name;
        int dx, dy;
    } piles[] = {{"hovering", 16, 22}, {"moving", 12, 22}};
    // With the hand at the origin, the pile's offsets from the hand are its coordinates. Eighteen
    // seeds reach 20 px below the first row, from y 22 down to 2.
    const Rect hand = Placed(Data(kHand), 0, 0);
    for (const auto& pile : piles) {
        for (int count = 1; count <= 18; ++count) {
            for (const Rect& seed : art::SeedPile(Data(kSeed), pile.dx, pile.dy, count, 2, false)) {
                EXPECT_TRUE(hand.Contains(seed)) << pile.name << ", " << count << " seeds: " << art::Describe(seed);
            }
        }
    }
    for (int row = 0; row < 6; ++row) {
        // Row 5 is the tight one: its base is 235, which leaves 85 px for the hand's height.
        EXPECT_TRUE(kScreen.Contains(Placed(Data(kHand), 12, RowBase(row)))) << "hovering over row " << row;
    }
}

TEST_F(ArtLayout, TheMovingHandStaysOnTheScreenAtEveryPlace) {
    // Where the hand goes for each board place: A's pits, A's store, B's
    // pits, B's store.
    for (int place = 0; place < 14; ++place) {
        int x = 105, y = 0;
        if (place < 6) {
            // A's pits climb with the place, from y 2 at place 0 to 227 at place 5. B's come back
            // down, from 542 - 315 = 227 at place 7 to 2 at place 12. Place 13 keeps the starting
            // values.
            x = 40, y = 45 * place + 2;
        } else if (place == 6) {
            x = 85, y = 280;
        } else if (place < 13) {
            x = 130, y = 542 - 45 * place;
        }
        EXPECT_TRUE(kScreen.Contains(Placed(Data(kHand), x, y))) << "place " << place;
    }
}

// The title is the only thing on the background that is not plain wood: very
// light (its letters) or very dark (their outline and shadow).
bool IsTitleInk(int luminance) { return luminance > 215 || luminance < 80; }

Rect TitleBounds() {
    const DecodedImage& background = Data(kBackground);
    // The limits start inside out so that the first ink pixel sets all four. With no ink the size
    // comes out as -240 by -320, which the size checks in the next test refuse.
    int left = kScreenW, right = 0, bottom = kScreenH, top = 0;
    // Inside the board's dark edge and its shaded corners.
    for (int ey = 150; ey < kScreenH - 4; ++ey) {
        for (int ex = 4; ex < kScreenW - 4; ++ex) {
            // Image rows count from the top, so engine row 150 is image row 169.
            if (IsTitleInk(art::Luminance(background, ex, kScreenH - 1 - ey))) {
                left = std::min(left, ex);
                right = std::max(right, ex + 1);
                bottom = std::min(bottom, ey);
                top = std::max(top, ey + 1);
            }
        }
    }
    return Rect{left, bottom, right - left, top - bottom};
}

TEST_F(ArtLayout, TitleSitsOnTheMenuAndHidesUnderTheBoard) {
    const Rect title = TitleBounds();
    ASSERT_GT(title.w, 100) << "no title found on the background";
    ASSERT_GT(title.h, 20) << "no title found on the background";

    for (const auto& item : Menu()) {
        const Rect placed = Placed(Data(item.entry), item.x, item.y);
        EXPECT_FALSE(placed.Overlaps(title))
            << item.name << " " << art::Describe(placed) << " covers the title " << art::Describe(title);
    }

    // On the board screen the top row of pits and the top store are drawn over
    // the background; every pixel of the title must be under an opaque one.
    const DecodedImage& background = Data(kBackground);
    const DecodedImage& pit = Data(kPit);
    const DecodedImage& store = Data(kStore);
    int showing = 0;
    for (int ey = title.y; ey < title.Top(); ++ey) {
        for (int ex = title.x; ex < title.Right(); ++ex) {
            // The title's bounds also take in the wood between the letters, which may show.
            if (!IsTitleInk(art::Luminance(background, ex, kScreenH - 1 - ey))) {
                continue;
            }
            // Only full opacity hides; at 254 a trace of the ink would still mix in. One piece
            // that covers the pixel is enough. Row 5 is the top row of pits.
            const bool hidden = art::AlphaAt(pit, LeftPit(5).x, LeftPit(5).y, ex, ey) == 255 ||
                                art::AlphaAt(pit, RightPit(5).x, RightPit(5).y, ex, ey) == 255 ||
                                art::AlphaAt(store, TopStore().x, TopStore().y, ex, ey) == 255;
            showing += hidden ? 0 : 1;
        }
    }
    EXPECT_EQ(showing, 0) << "pixels of the title show between the pieces of the board screen";
}

TEST_F(ArtLayout, MenuItemsStayApartAndOnScreen) {
    const std::vector<MenuItem> menu = Menu();
    ASSERT_EQ(menu.size(), 6u);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const Rect a = Placed(Data(menu[i].entry), menu[i].x, menu[i].y);
        EXPECT_TRUE(kScreen.Contains(a)) << menu[i].name << " " << art::Describe(a);
        // Starting at i + 1 compares each pair once, fifteen for six items.
        for (std::size_t j = i + 1; j < menu.size(); ++j) {
            const Rect b = Placed(Data(menu[j].entry), menu[j].x, menu[j].y);
            EXPECT_FALSE(a.Overlaps(b)) << menu[i].name << " " << art::Describe(a) << " overlaps " << menu[j].name
                                        << " " << art::Describe(b);
        }
    }
}

TEST_F(ArtLayout, TutorialPanelsLeaveTheContinueButtonClear) {
    const Rect button = Placed(Data(kContinue), 170, 120);
    EXPECT_TRUE(kScreen.Contains(button)) << art::Describe(button);
    // Step panels 1..17 and the wrong-move panel 18, all at (40, 100). Under
    // the button (a few pixels in from the panel's own edge) there must be only
    // light parchment: dark pixels there are text the button would hide.
    for (int entry = 1; entry <= 18; ++entry) {
        const DecodedImage& panel = Tut(entry);
        const Rect placed = Placed(panel, 40, 100);
        EXPECT_TRUE(kScreen.Contains(placed)) << "tut entry " << entry << " " << art::Describe(placed);
        int hidden = 0;
        // Only the overlap of button and panel is walked, so column and row stay inside the
        // panel's picture. The button begins 130 columns into the panel, 170 - 40, so no left
        // limit is needed; on the right the panel's last 4 columns are left out.
        for (int ey = std::max(button.y, placed.y); ey < std::min(button.Top(), placed.Top()); ++ey) {
            for (int ex = button.x; ex < std::min(button.Right(), placed.Right() - 4); ++ex) {
                const int column = ex - placed.x;
                const int row = placed.Top() - 1 - ey;
                hidden += art::Luminance(panel, column, row) < 150 ? 1 : 0;
            }
        }
        EXPECT_EQ(hidden, 0) << "tut entry " << entry << ": dark pixels under the continue button";
    }
}

TEST_F(ArtLayout, TutorialFrameLeavesTheBoardUncovered) {
    const DecodedImage& frame = Tut(0);
    std::vector<std::pair<std::string, Rect>> uncovered = {
        {"undo", UndoButton()}, {"exit", ExitButton()}, {"top store", TopStore()}, {"bottom store", BottomStore()}};
    for (int row = 0; row < 6; ++row) {
        uncovered.push_back({"left pit " + std::to_string(row), LeftPit(row)});
        uncovered.push_back({"right pit " + std::to_string(row), RightPit(row)});
    }
    for (const auto& [name, rect] : uncovered) {
        int covered = 0;
        // Clipped to the screen because the bottom store starts at y -2.
        for (int ey = std::max(rect.y, 0); ey < std::min(rect.Top(), kScreenH); ++ey) {
            for (int ex = rect.x; ex < rect.Right(); ++ex) {
                // Any alpha above 0 counts as covering, since even a faint pixel would tint the
                // board.
                covered += art::AlphaAt(frame, 0, 0, ex, ey) > 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(covered, 0) << "the tutorial frame covers " << name;
    }
    int opaque = 0;
    for (int row = 0; row < static_cast<int>(frame.height); ++row) {
        for (int column = 0; column < static_cast<int>(frame.width); ++column) {
            opaque += art::Alpha(frame, column, row) > 0 ? 1 : 0;
        }
    }
    // The limit is a tenth of the screen: 7680 of 76800 pixels.
    EXPECT_LT(opaque, kScreenW * kScreenH / 10) << "the frame should be mostly transparent";
}

TEST_F(ArtLayout, OnlineCountSitsOnThePairingBanner) {
    const Rect banner = Placed(Reg(kPairing), 40, 100);
    EXPECT_TRUE(kScreen.Contains(banner)) << art::Describe(banner);
    // Only the number of digits changes the rectangles, so the counts run through one to five
    // digits. With digits 13 px wide and 26 apart, a single one sits at x 113 and the fifth ends
    // at 100 + 104 + 13 = 217.
    for (int count : {0, 7, 10, 42, 100, 999, 9999, 12345, 99999}) {
        for (const Rect& digit : art::Number(BigDigit(), 100, 180, count)) {
            EXPECT_TRUE(banner.Contains(digit)) << "count " << count << ": " << art::Describe(digit);
        }
    }
    for (int entry : {kWait, kRejected, kPartnerLeft}) {
        const Rect placed = Placed(Reg(entry), 40, 120);
        EXPECT_TRUE(kScreen.Contains(placed)) << "reg entry " << entry << " " << art::Describe(placed);
    }
}

// Pictures the game swaps for one another in place, or spaces by their width.
TEST_F(ArtLayout, SizesTheDrawingCodeReliesOn) {
    // Holds references, so no picture is copied; they point into the cache, which outlives the
    // test.
    struct Same {
        const char* why;
        const DecodedImage& a;
        const DecodedImage& b;
    };
    const Same pairs[] = {
        {"a blinking seed replaces a seed", Data(kSeed), Data(kSeedLit)},
        {"exit: hit-tested pressed, drawn either way", Data(kExit), Data(kExitPressed)},
        {"undo is drawn pressed in place", Data(kUndo), Data(kUndoPressed)},
        {"continue: hit-tested as either picture", Data(kContinue), Data(kContinuePressed)},
        {"the frame covers the screen", Tut(0), Data(kBackground)},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(pair.a.width, pair.b.width) << pair.why;
        EXPECT_EQ(pair.a.height, pair.b.height) << pair.why;
    }
    EXPECT_EQ(Data(kBackground).width, static_cast<std::uint32_t>(kScreenW));
    EXPECT_EQ(Data(kBackground).height, static_cast<std::uint32_t>(kScreenH));
    for (int d = 0; d < 10; ++d) {
        // The width is fixed because Number places digits by twice its value: 16 px apart here, 26
        // for the big ones.
        EXPECT_EQ(art::Picture("ftdat", d).width, 8u) << "small digit " << d;
        EXPECT_EQ(art::Picture("ftdat", d).height, SmallDigit().height) << "small digit " << d;
        // The big digits lie in the even entries, 0 to 18.
        EXPECT_EQ(art::Picture("reg", 2 * d).width, 13u) << "big digit " << d;
        EXPECT_EQ(art::Picture("reg", 2 * d).height, BigDigit().height) << "big digit " << d;
    }
}

double MeanOpaqueLuminance(const DecodedImage& image) {
    double sum = 0;
    int count = 0;
    for (int row = 0; row < static_cast<int>(image.height); ++row) {
        for (int column = 0; column < static_cast<int>(image.width); ++column) {
            // Partly transparent edge pixels are left out, as their colour would pull the mean.
            if (art::Alpha(image, column, row) == 255) {
                sum += art::Luminance(image, column, row);
                ++count;
            }
        }
    }
    // An image with no opaque pixel has nothing to average; 0 stands for it and avoids a division
    // by zero.
    return count == 0 ? 0 : sum / count;
}

TEST_F(ArtLayout, LitSeedIsClearlyBrighter) {
    const double seed = MeanOpaqueLuminance(Data(kSeed));
    const double lit = MeanOpaqueLuminance(Data(kSeedLit));
    // The margin is 60 on a scale of 0 to 255, so a lit seed of 150 needs a plain one below 90.
    EXPECT_GT(lit, seed + 60) << "seed " << seed << ", lit seed " << lit;
}

}  // namespace
