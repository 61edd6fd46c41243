// The pack layout, the key stream, and packs that lie about their contents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gfx/pack_format.h"
#include "tests/packs/allocation_probe.h"
#include "tests/packs/png_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSeed = 0x4D6F7772;

// Appends the most significant byte first: 3 becomes 0, 0, 0, 3. The shift is signed so that the
// loop can end when it drops below 0.
void PutBigEndian(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A pack assembled by hand: count, sizes, then the given (already stored) bytes.
Bytes HandPack(std::uint32_t count, const std::vector<std::uint32_t>& sizes, const Bytes& data) {
    Bytes pack;
    PutBigEndian(pack, count);
    for (auto size : sizes) {
        PutBigEndian(pack, size);
    }
    pack.insert(pack.end(), data.begin(), data.end());
    return pack;
}

// Works on its own copy, so the caller keeps the plain bytes. Scrambling is its own inverse, so
// the same call also turns stored bytes back into plain ones.
Bytes Scrambled(Bytes plain, std::uint32_t seed = kSeed) {
    ScramblePackBytes(plain.data(), plain.size(), seed);
    return plain;
}

// Runs the real writer into a temporary file and returns what it wrote. The length is taken from
// the file position after writing, so this must be read before the rewind.
Bytes WrittenPack(const std::vector<Bytes>& entries) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(WritePack(file, entries, kSeed), "");
    Bytes pack(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(pack.data(), 1, pack.size(), file), pack.size());
    std::fclose(file);
    return pack;
}

TEST(PackKeyStream, IsTheCRuntimeRandSequenceModulo255) {
    // rand() after srand(1) on the C runtime the packs come from starts
    // 41, 18467, 6334, 26500, 19169, 15724; the key bytes are those mod 255.
    PackKeyStream keys(1);
    // The key bytes expected are 41, 107, 214, 235, 44 and 169; for example 18467 - 72 * 255 =
    // 107.
    for (int expected : {41 % 255, 18467 % 255, 6334 % 255, 26500 % 255, 19169 % 255, 15724 % 255}) {
        EXPECT_EQ(keys.Next(), expected);
    }
}

TEST(PackKeyStream, ScramblingIsItsOwnInverseAndNeverLeavesABlockUnchanged) {
    Bytes plain(4096);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // 31 is odd, so each run of 256 bytes holds every byte value once, and the block covers
        // all values 16 times.
        plain[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    const Bytes once = Scrambled(plain);
    EXPECT_NE(once, plain);
    EXPECT_EQ(Scrambled(once), plain);
    EXPECT_NE(Scrambled(plain, kSeed + 1), once) << "the seed changes the stream";
}

TEST(PackFormat, EntriesFollowTheTableInOrder) {
    const Bytes a = {'A', 'A', 'A'};
    const Bytes c = {'C', 'C'};
    // Entry 1 has size 0 and adds no data, so the bytes of entry 2 follow those of entry 0
    // directly. Each entry is scrambled by a call of its own, which starts the key stream anew.
    const Bytes pack = HandPack(3, {3, 0, 2}, [&] {
        Bytes data = Scrambled(a);
        const Bytes sc = Scrambled(c);
        data.insert(data.end(), sc.begin(), sc.end());
        return data;
    }());
    MemoryPackSource source(pack.data(), pack.size());

    PackTable table;
    ASSERT_EQ(ReadPackTable(source, table), PackStatus::Ok);
    ASSERT_EQ(table.count, 3u);
    // The count and three sizes take 4 + 3 * 4 = 16 bytes. Entry 0 adds 3 and entry 1 nothing, so
    // entry 2 starts at 19.
    EXPECT_EQ(table.offsets[0], 16u) << "entry 0 starts directly after the size table";
    EXPECT_EQ(table.offsets[2], 19u);

    Bytes png;
    EXPECT_EQ(ReadPackPng(source, 0, kSeed, png), PackStatus::Ok);
    EXPECT_EQ(png, a);
    // png still holds entry 0 here, so the next check shows that an absent entry clears the
    // output.
    EXPECT_EQ(ReadPackPng(source, 1, kSeed, png), PackStatus::Absent);
    EXPECT_TRUE(png.empty());
    EXPECT_EQ(ReadPackPng(source, 2, kSeed, png), PackStatus::Ok);
    EXPECT_EQ(png, c) << "each entry restarts the key stream";
    // Index 3 equals the count and is the first one out of range. The largest index would wrap to
    // 0 if a reader added 1 to it before comparing.
    EXPECT_EQ(ReadPackPng(source, 3, kSeed, png), PackStatus::Absent);
    EXPECT_EQ(ReadPackPng(source, 0xFFFFFFFFu, kSeed, png), PackStatus::Absent);
}

TEST(PackFormat, WrittenPacksReadBackAsTheSamePictures) {
    const auto opaque = packtest::MakePicture(packtest::AllVariants()[11]);   // rgb8
    const auto palette = packtest::MakePicture(packtest::AllVariants()[22]);  // palette8_trns
    // The empty vector in the middle becomes an absent entry, which must not shift the index of
    // the picture after it.
    const Bytes pack = WrittenPack({opaque.png, {}, palette.png});
    MemoryPackSource source(pack.data(), pack.size());

    DecodedImage first;
    DecodedImage again;
    ASSERT_EQ(ReadPackPicture(source, 0, kSeed, first), PackStatus::Ok);
    ASSERT_EQ(ReadPackPicture(source, 0, kSeed, again), PackStatus::Ok);
    EXPECT_EQ(first.rgba, opaque.expected.rgba);
    EXPECT_EQ(again.rgba, first.rgba) << "two loads of one entry are identical";

    DecodedImage picture;
    EXPECT_EQ(ReadPackPicture(source, 1, kSeed, picture), PackStatus::Absent);
    ASSERT_EQ(ReadPackPicture(source, 2, kSeed, picture), PackStatus::Ok);
    EXPECT_EQ(picture.rgba, palette.expected.rgba);

    // picture still holds the palette picture from entry 2, so a width of 0 afterwards shows that
    // a failed read empties it.
    EXPECT_EQ(ReadPackPicture(source, 0, kSeed ^ 1, picture), PackStatus::NotPicture)
        << "a pack read with another seed yields no picture";
    EXPECT_EQ(picture.width, 0u);
}

// One damaged or odd pack, the entry to ask for, and the status that reading it must give; what
// labels a failure.
struct LyingPack {
    const char* what;
    Bytes bytes;
    std::uint32_t index;
    PackStatus expected;
};

TEST(PackFormat, LyingAndTruncatedPacksGiveNoEntryAndNoBigAllocation) {
    const Bytes png = packtest::MakePicture(packtest::AllVariants()[15]).png;
    const Bytes stored = Scrambled(png);
    const auto size = static_cast<std::uint32_t>(png.size());
    Bytes twoEntries = stored;
    twoEntries.insert(twoEntries.end(), stored.begin(), stored.end());
    // Only the last byte is missing, so the first entry is still whole and must load, while the
    // second is one byte short.
    const Bytes truncatedSecond(twoEntries.begin(), twoEntries.end() - 1);

    // The statuses differ by cause: a count of 0 or with its top bit set means no entries, so the
    // result is Absent, while a table or entry that runs past the end is Truncated. In the 4 GiB
    // case entry 2 starts at 16 + 2 * 0xFFFFFFFF, which wraps to 14 in 32 bits; there the entry
    // would seem to fit in the file, so offsets need more than 32 bits.
    const std::vector<LyingPack> cases = {
        {"empty file", {}, 0, PackStatus::Truncated},
        {"count cut short", {0, 0, 1}, 0, PackStatus::Truncated},
        {"count 0", HandPack(0, {}, stored), 0, PackStatus::Absent},
        {"count with the top bit", HandPack(0x80000000u, {size}, stored), 0, PackStatus::Absent},
        {"count all ones", HandPack(0xFFFFFFFFu, {size}, stored), 0, PackStatus::Absent},
        {"count larger than the file", HandPack(0x7FFFFFFFu, {size}, stored), 0, PackStatus::Truncated},
        {"table one size short", HandPack(3, {size, size}, {}), 0, PackStatus::Truncated},
        {"size larger than the file", HandPack(1, {0xFFFFFFFFu}, stored), 0, PackStatus::Truncated},
        {"size one byte over", HandPack(1, {size + 1}, stored), 0, PackStatus::Truncated},
        {"sizes that sum past 4 GiB", HandPack(3, {0xFFFFFFFFu, 0xFFFFFFFFu, size}, stored), 2, PackStatus::Truncated},
        {"first entry whole, second cut", HandPack(2, {size, size}, truncatedSecond), 0, PackStatus::Ok},
        {"second entry cut", HandPack(2, {size, size}, truncatedSecond), 1, PackStatus::Truncated},
        {"entry that is not a PNG", HandPack(1, {4}, Scrambled({'G', 'I', 'F', '8'})), 0, PackStatus::NotPicture},
    };
    for (const auto& c : cases) {
        MemoryPackSource source(c.bytes.data(), c.bytes.size());
        DecodedImage picture;
        // Created after the source and the picture, and anew for each case, so building the packs
        // is not counted and no case sees the maximum of another.
        packtest::AllocationProbe probe;
        EXPECT_EQ(ReadPackPicture(source, c.index, kSeed, picture), c.expected) << c.what;
        // The decoder may allocate its picture; the reader nothing beyond the file.
        const std::size_t bound = std::max<std::size_t>(c.bytes.size(), 4096) + picture.rgba.size();
        // After a failure the picture is empty and adds nothing to the bound, which is then the
        // file size or 4096 bytes, whichever is larger. The floor leaves room for small
        // allocations when the pack is only a few bytes long.
        EXPECT_LE(probe.Largest(), bound) << c.what;
        if (c.expected != PackStatus::Ok) {
            EXPECT_EQ(picture.width, 0u) << c.what;
            EXPECT_TRUE(picture.rgba.empty()) << c.what;
        }
    }
}

TEST(PackFormat, FileSourceReadsWhatMemoryReadsAndReportsAMissingFile) {
    const Bytes pack = WrittenPack({packtest::MakePicture(packtest::AllVariants()[3]).png});
    const std::string path = ::testing::TempDir() + "pack_format_test.pak";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(pack.data(), 1, pack.size(), out), pack.size());
    // Closing writes out what is still buffered, so the source opened next sees the whole pack.
    std::fclose(out);

    FilePackSource file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), pack.size());
    MemoryPackSource memory(pack.data(), pack.size());
    DecodedImage fromFile;
    DecodedImage fromMemory;
    EXPECT_EQ(ReadPackPicture(file, 0, kSeed, fromFile), PackStatus::Ok);
    EXPECT_EQ(ReadPackPicture(memory, 0, kSeed, fromMemory), PackStatus::Ok);
    EXPECT_EQ(fromFile.rgba, fromMemory.rgba);
    std::remove(path.c_str());

    // No file of this name is created, so the constructor has nothing to open and IsOpen must
    // tell.
    FilePackSource missing((path + ".missing").c_str());
    EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
