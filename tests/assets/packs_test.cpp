// The packs the build writes hold exactly the listed pictures, at their entry
// numbers, and the game's loader gets back the very pictures that were drawn.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "gfx/pack_format.h"
#include "mowra_config.h"
#include "tests/assets/art.h"

namespace {

// What the game loads, pack by pack; nothing else may be in the packs.
std::map<std::string, std::set<int>> EntriesTheGameLoads() {
    std::map<std::string, std::set<int>> loads;
    for (int e = 0; e <= 19; ++e) {
        if (e != 1 && e != 2) {
            loads["data"].insert(e);  // background, exit, seeds, pit, store, hand, undo, menu, continue
        }
    }
    for (int e = 0; e <= 18; ++e) {
        loads["tut"].insert(e);  // frame, 17 step panels, wrong move
    }
    for (int d = 0; d <= 9; ++d) {
        loads["reg"].insert(2 * d);  // big digits
        loads["ftdat"].insert(d);    // small digits
    }
    for (int e = 49; e <= 52; ++e) {
        loads["reg"].insert(e);  // pairing, wait, rejected, partner left
    }
    return loads;
}

TEST(ArtPacks, PictureListHoldsEveryLoadedEntryAndNothingElse) {
    std::map<std::string, std::set<int>> listed;
    for (const auto& item : art::ReadPictureList()) {
        EXPECT_TRUE(listed[item.pack].insert(item.entry).second) << item.pack << " " << item.entry << " twice";
    }
    EXPECT_EQ(listed, EntriesTheGameLoads());
}

TEST(ArtPacks, PacksHoldTheRasterisedPicturesAtTheirEntries) {
    const auto loads = EntriesTheGameLoads();
    for (const auto& [pack, entries] : loads) {
        const std::string path = std::string(MOWRA_BIN_DIR) + "/sc1_" + pack + ".pak";
        FilePackSource source(path.c_str());
        ASSERT_TRUE(source.IsOpen()) << path << " is missing (build the mowra_packs target)";
        PackTable table;
        ASSERT_EQ(ReadPackTable(source, table), PackStatus::Ok) << path;
        EXPECT_EQ(table.count, static_cast<std::uint32_t>(*entries.rbegin() + 1)) << path;
        for (std::uint32_t index = 0; index < table.count; ++index) {
            const bool loaded = entries.count(static_cast<int>(index)) != 0;
            if (!loaded) {
                EXPECT_EQ(table.EntryStatus(index), PackStatus::Absent) << path << " entry " << index;
                continue;
            }
            DecodedImage picture;
            ASSERT_EQ(ReadPackPicture(source, index, MOWRA_PACK_SEED, picture), PackStatus::Ok)
                << path << " entry " << index;
            const DecodedImage& drawn = art::Picture(pack, static_cast<int>(index));
            EXPECT_EQ(picture.width, drawn.width) << path << " entry " << index;
            EXPECT_EQ(picture.height, drawn.height) << path << " entry " << index;
            EXPECT_TRUE(picture.rgba == drawn.rgba) << path << " entry " << index << " differs from its PNG";
        }
    }
}

}  // namespace
