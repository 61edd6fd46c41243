// The pen's zones on the board screen, from the pictures in the built packs:
// a pit is chosen by a press on its picture or up to 20 px above it (rows
// tested from the bottom up, the first hit wins), Undo and Exit by a press on
// theirs. Where two zones meet, a press would act on the other one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/screen_layout.h"
#include "gfx/pack_format.h"
#include "mowra_config.h"
#include "tests/assets/art.h"

namespace {

using art::Placed;
using art::Rect;

constexpr int kPit = 7, kExit = 3, kExitPressed = 4, kUndo = 10, kUndoPressed = 11;

// The game's own decoding of a "data.pak" entry as the build packed it.
DecodedImage FromDataPack(int entry) {
    const std::string path = std::string(MOWRA_BIN_DIR) + "/sc1_data.pak";
    FilePackSource source(path.c_str());
    EXPECT_TRUE(source.IsOpen()) << path << " is missing (build the mowra_packs target)";
    DecodedImage picture;
    EXPECT_EQ(ReadPackPicture(source, static_cast<std::uint32_t>(entry), MOWRA_PACK_SEED, picture), PackStatus::Ok)
        << path << " entry " << entry;
    return picture;
}

// A press at (px, py) lands in a picture placed as `r`, as HitTest decides.
bool Hits(const Rect& r, int px, int py) { return px >= r.x && px < r.Right() && py >= r.y && py < r.Top(); }

struct Zone {
    std::string name;
    std::vector<Rect> areas;  // any of them
};

TEST(HitZones, EveryPointOfTheScreenLiesInOneZoneAtMost) {
    const DecodedImage pit = FromDataPack(kPit);
    ASSERT_GT(pit.height, 0u);
    std::vector<Zone> zones;
    for (int row = 0; row < 6; ++row) {
        const Rect picture = Placed(pit, 2, 28 + 45 * row);
        Rect above = picture;
        above.y += 20;  // a press up to 20 px above the picture
        zones.push_back({"pit row " + std::to_string(row), {picture, above}});
    }
    // Each button is hit-tested as either of its pictures.
    zones.push_back({"undo", {Placed(FromDataPack(kUndo), 2, 292), Placed(FromDataPack(kUndoPressed), 2, 292)}});
    constexpr mowra::layout::Place kExitAt = mowra::layout::kExitButton;
    zones.push_back({"exit",
                     {Placed(FromDataPack(kExit), kExitAt.x, kExitAt.y),
                      Placed(FromDataPack(kExitPressed), kExitAt.x, kExitAt.y)}});

    int shared = 0;
    for (int py = -40; py < 360; ++py) {
        for (int px = -10; px < 250; ++px) {
            std::vector<std::string> hit;
            for (const Zone& zone : zones) {
                for (const Rect& area : zone.areas) {
                    if (Hits(area, px, py)) {
                        hit.push_back(zone.name);
                        break;
                    }
                }
            }
            if (hit.size() > 1 && shared++ < 5) {
                ADD_FAILURE() << "(" << px << ", " << py << ") lies in " << hit[0] << " and in " << hit[1];
            }
        }
    }
    EXPECT_EQ(shared, 0) << "points in two zones";
}

TEST(HitZones, EveryPitPictureSitsInsideItsRow) {
    // Row i of the board runs from 10 + 45 i up to the next row's base.
    const DecodedImage pit = FromDataPack(kPit);
    ASSERT_GT(pit.height, 0u);
    for (int row = 0; row < 6; ++row) {
        const Rect band{0, 10 + 45 * row, 240, 45};
        for (const Rect& picture : {Placed(pit, 2, 28 + 45 * row), Placed(pit, 140, 28 + 45 * row)}) {
            EXPECT_TRUE(band.Contains(picture)) << "row " << row << ": pit " << art::Describe(picture);
        }
    }
}

}  // namespace
