// The game's loader on the emulated device: packs found beside the executable,
// the two messages, the end of the program when a pack file is missing, and
// the empty surface every other failure leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/pack.h"
#include "gfx/pack_format.h"
#include "mowra_config.h"
#include "platform/device.h"
#include "tests/packs/png_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The text the emulated device writes to standard error for an entry that cannot be loaded,
// whatever the reason.
const char kMissingEntryMessage[] = "MessageBox [Can't find this resource id]: surface";

// /proc/self/exe links to the running binary on Linux, so the result does not depend on the
// current directory.
fs::path ExecutableDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Writes with MOWRA_PACK_SEED because the loader is given no seed; a pack made with another would
// not decode to its pictures.
Bytes PackOf(const std::vector<Bytes>& entries) {
    std::FILE* file = std::tmpfile();
    EXPECT_EQ(WritePack(file, entries, MOWRA_PACK_SEED), "");
    Bytes pack(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(pack.data(), 1, pack.size(), file), pack.size());
    std::fclose(file);
    return pack;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a 24x18 picture and a pack name of its own. The loader is given name_ without
// the prefix, while the file lies at path_, which is the executable's directory plus sc1_ and that
// name. No pack exists until a test calls InstallPack.
class PackLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
        mowra::device::ResetForTests();
        picture_ = packtest::MakePicture(packtest::AllVariants()[15], 24, 18);  // rgba8
        // A name of this test's own, so parallel runs never share a pack file.
        name_ = "loadertest_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".pak";
        path_ = ExecutableDirectory() / ("sc1_" + name_);
    }
    // Removing a file that does not exist is no error, so tests that never install a pack can
    // share this.
    void TearDown() override { fs::remove(path_); }

    void InstallPack(const Bytes& bytes) const { WriteBytes(path_, bytes); }

    // Loads and returns what the device showed on standard error meanwhile.
    std::string LoadCapturingMessages(CSurface& surface, int frames, unsigned index) const {
        ::testing::internal::CaptureStderr();
        // The capture must start before the load and end right after it, so that the returned text
        // belongs to this load alone.
        LoadPackEntry(surface, name_.c_str(), frames, index);
        return ::testing::internal::GetCapturedStderr();
    }

    packtest::TestPicture picture_;
    std::string name_;
    fs::path path_;
};

TEST_F(PackLoader, FindsThePackBesideTheExecutable) {
    EXPECT_EQ(PackPath("ftdat.pak"), (ExecutableDirectory() / "sc1_ftdat.pak").string());
}

TEST_F(PackLoader, LoadsAPictureIntoANewSurface) {
    InstallPack(PackOf({{}, picture_.png}));
    // The loader takes the pointer by reference and creates the surface; the test deletes it at
    // the end.
    CSurface* surface = nullptr;
    ::testing::internal::CaptureStderr();
    LoadImageFromPack(surface, name_, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no message for a good entry";
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 24);
    EXPECT_EQ(surface->height, 18);
    EXPECT_EQ(surface->frames, 1);
    EXPECT_EQ(surface->frameHeight, 18);
    EXPECT_TRUE(packtest::SamePixels(surface->image, picture_.expected));

    // Three frames share the picture's height, so each is 18 / 3 = 6 high. The load above left the
    // picture as one frame of 18.
    CSurface framed;
    EXPECT_EQ(LoadCapturingMessages(framed, 3, 1), "");
    EXPECT_EQ(framed.frames, 3);
    EXPECT_EQ(framed.frameHeight, 6);
    delete surface;
}

TEST_F(PackLoader, AMissingEntryShowsTheMessageAndLeavesAnEmptySurface) {
    const Bytes good = PackOf({picture_.png, {}});
    // The low bytes still say 2, so the count becomes 0x40000002, whose size table alone would
    // need over 4 GiB.
    Bytes lyingCount = good;
    lyingCount[0] = 0x40;  // about a billion entries in a small file
    // Entry 1 is empty, so the last byte of the file belongs to entry 0, which is now one byte
    // short.
    const Bytes truncated(good.begin(), good.end() - 1);
    const Bytes topBitCount = [&] {
        Bytes b = good;
        b[0] = 0x80;
        return b;
    }();

    struct Case {
        const char* what;
        Bytes pack;
        unsigned index;
    };
    // Absent and truncated entries must look the same to the player: one message and an empty
    // surface.
    const Case cases[] = {
        {"entry of size 0", good, 1},
        {"index beyond the last entry", good, 2},
        {"largest index", good, 0xFFFFFFFFu},
        {"count the file cannot hold", lyingCount, 0},
        {"count with the top bit set", topBitCount, 0},
        {"entry cut short by the end of the file", truncated, 0},
        {"file shorter than a count", Bytes{0, 0}, 0},
    };
    for (const auto& c : cases) {
        // The surface held a picture before: it must not keep it.
        InstallPack(good);
        // A new surface for each case, filled from the good pack first, so that the checks below
        // can tell a cleared surface from one that was never loaded.
        CSurface surface;
        EXPECT_EQ(LoadCapturingMessages(surface, 0, 0), "");
        ASSERT_EQ(surface.width, 24);
        SetSurfacePos(surface, 3, 4);

        InstallPack(c.pack);
        const std::string messages = LoadCapturingMessages(surface, 0, c.index);
        // Searches for the message instead of comparing the whole output, so other text around it
        // does not matter.
        EXPECT_NE(messages.find(kMissingEntryMessage), std::string::npos) << c.what << ": " << messages;
        EXPECT_EQ(surface.width, 0) << c.what;
        EXPECT_EQ(surface.height, 0) << c.what;
        EXPECT_TRUE(surface.image.rgba.empty()) << c.what;
        EXPECT_EQ(HitTestSurface(surface, 0, 0), 0) << c.what;
    }
}

TEST_F(PackLoader, AnEntryThatIsNotAPictureIsEmptyWithoutAMessage) {
    // The six bytes are stored whole and in range, so reading the entry succeeds and only the
    // decoding fails.
    InstallPack(PackOf({Bytes{'G', 'I', 'F', '8', '9', 'a'}}));
    CSurface surface;
    EXPECT_EQ(LoadCapturingMessages(surface, 0, 0), "");
    EXPECT_EQ(surface.width, 0);
    EXPECT_EQ(surface.height, 0);
    EXPECT_TRUE(surface.image.rgba.empty());
}

TEST_F(PackLoader, APathTooLongToBuildIsReportedOnceAsAMissingPack) {
    const std::string longName(1100, 'x');
    EXPECT_EQ(PackPath(longName.c_str()), "");
    CSurface surface;
    // EXPECT_EXIT runs the load in a child process, because the loader ends the program. The path
    // built by PackPath is empty here, yet the message must still show the long name.
    EXPECT_EXIT(LoadPackEntry(surface, longName.c_str(), 0, 0), ::testing::ExitedWithCode(kExitResourceFileMissing),
                "MessageBox \\[Resource file not found\\]: .*/sc1_x+\n");
}

TEST_F(PackLoader, AMissingPackFileShowsItsPathAndEndsTheProgram) {
    // The text is used as a regular expression, so the brackets are escaped to match as plain
    // characters.
    const std::string expected = "MessageBox \\[Resource file not found\\]: .*/sc1_" + name_;
    CSurface* surface = nullptr;
    EXPECT_EXIT(LoadImageFromPack(surface, name_, 0), ::testing::ExitedWithCode(kExitResourceFileMissing), expected);
}

TEST_F(PackLoader, APackInTheCurrentDirectoryIsNotUsed) {
    const fs::path elsewhere = fs::path(::testing::TempDir()) / "pack_loader_cwd";
    fs::create_directories(elsewhere);
    // This pack is good and has the right file name; only its directory is wrong. If the loader
    // looked in the current directory it would load, the child would not exit, and the test would
    // fail.
    WriteBytes(elsewhere / ("sc1_" + name_), PackOf({picture_.png}));
    CSurface* surface = nullptr;
    // The change of directory happens in the child process, so the test program's own current
    // directory stays as it was.
    EXPECT_EXIT(
        {
            fs::current_path(elsewhere);
            LoadImageFromPack(surface, name_, 0);
        },
        ::testing::ExitedWithCode(kExitResourceFileMissing), "Resource file not found");
    fs::remove_all(elsewhere);
}

}  // namespace
