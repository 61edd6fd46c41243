// mowra-pak run as a program: packs of every PNG variant round-trip through
// create / extract / decode, and bad input ends with a message and a status:
// 1 for a bad file or pack, 2 for a wrong command line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/packs/png_fixture.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What one run of the tool left behind: its exit status and the full text of both output streams.
struct RunResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally (a crash)
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty vector and no error, so a missing output shows up as
// a failed comparison in the caller.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are on disk before the tool is started to read them.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test works in a directory named after it, so tests running in parallel do not meet. Every
// Run is a process of its own, and the steps of a test pass data on only through files in that
// directory.
class PakTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("pak_tool_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run may have left if it ended before TearDown; an old output file
        // would upset the checks that none exists.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Starts the tool with the given arguments and waits for it, with a limit of two minutes for
    // the run.
    RunResult Run(const std::vector<std::string>& args) const {
        mowra_test::ChildProcess::Options options;
        options.args = args;
        const mowra_test::ChildRun run = mowra_test::RunChild(MOWRA_PAK_PATH, options, std::chrono::minutes(2));
        RunResult result;
        result.status = run.status;
        result.out = run.out;
        result.err = run.err;
        return result;
    }

    fs::path dir_;
};

TEST_F(PakTool, EveryPngVariantDecodesLikeTheReferenceDecoder) {
    const auto& variants = packtest::AllVariants();
    std::vector<std::string> create = {"create", Path("all.pak").string()};
    std::vector<packtest::TestPicture> pictures;
    // Entry i is 5 + i wide and 3 + i % 7 high, so entry 8 is 13x4 and no two entries share a
    // width. Pictures are added in the order of the variants, so one index serves for variant,
    // picture and pack entry below.
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // Sizes differ per entry so a mix-up of entries cannot go unnoticed.
        pictures.push_back(packtest::MakePicture(variants[i], 5 + static_cast<std::uint32_t>(i),
                                                 3 + static_cast<std::uint32_t>(i % 7)));
        const fs::path png = Path(std::string(variants[i].name) + ".png");
        WriteBytes(png, pictures.back().png);
        create.push_back(png.string());
    }
    // The absent entry goes last, so it does not shift the index of any picture.
    create.push_back("-");
    const RunResult created = Run(create);
    ASSERT_EQ(created.status, 0) << created.err;

    // Checks each entry in two steps: the reference decoder must agree with the pixels the picture
    // was built from, then the tool must agree with the reference.
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        // The simplified API where it is exact, else the raw-sample reference.
        DecodedImage reference;
        if (packtest::SimplifiedApiAppliesTo(variants[i])) {
            ASSERT_TRUE(packtest::ReferenceDecode(pictures[i].png, reference));
        } else {
            ASSERT_TRUE(packtest::RawSampleDecode(pictures[i].png, reference));
        }
        // An assertion, so a disagreement stops the test before the tool is compared with a
        // reference that is in doubt.
        ASSERT_TRUE(packtest::SamePixels(reference, pictures[i].expected)) << "reference and construction disagree";

        const fs::path rgba = Path("out.rgba");
        const RunResult decoded = Run({"decode", Path("all.pak").string(), std::to_string(i), rgba.string()});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // decode prints the size as width x height, 5x3 for entry 0.
        EXPECT_EQ(decoded.out, std::to_string(reference.width) + "x" + std::to_string(reference.height) + "\n");
        // The output file is read as bare RGBA bytes, so the width and height must come from the
        // reference; the printed size was checked just above.
        DecodedImage fromTool{reference.width, reference.height, ReadBytes(rgba)};
        EXPECT_TRUE(packtest::SamePixels(fromTool, reference));

        const fs::path png = Path("out.png");
        const RunResult extracted = Run({"extract", Path("all.pak").string(), std::to_string(i), png.string()});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadBytes(png), pictures[i].png) << "extract gives the bytes as packed";
    }
}

TEST_F(PakTool, ListShowsSizesPicturesAndAbsentEntries) {
    const auto picture = packtest::MakePicture(packtest::AllVariants()[15], 20, 9);
    WriteBytes(Path("a.png"), picture.png);
    // The absent entry comes first, so the listing also shows that it keeps its own index and the
    // picture gets index 1.
    ASSERT_EQ(Run({"create", Path("p.pak").string(), "-", Path("a.png").string()}).status, 0);
    const RunResult listed = Run({"list", Path("p.pak").string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Each line gives the index, the stored size in bytes, and then either the picture's size or
    // the word absent.
    EXPECT_EQ(listed.out, "0 0 absent\n1 " + std::to_string(picture.png.size()) + " 20x9\n");
}

// Text without a newline comes back whole, because find then returns npos and substr takes
// everything.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Every refusal: the status (1 for bad files and packs, 2 for a wrong command
// line), the first line of the message, and no output file left behind.
TEST_F(PakTool, BadInputEndsWithAMessageAndItsStatus) {
    const auto picture = packtest::MakePicture(packtest::AllVariants()[15]);
    WriteBytes(Path("a.png"), picture.png);
    WriteBytes(Path("text.txt"), Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
    WriteBytes(Path("empty.png"), Bytes{});
    WriteBytes(Path("tiny.pak"), Bytes{0, 0});
    // The valid pack from which most of the damaged ones below are made: one picture and one
    // absent entry.
    ASSERT_EQ(Run({"create", Path("good.pak").string(), Path("a.png").string(), "-"}).status, 0);
    const Bytes good = ReadBytes(Path("good.pak"));
    // The count and two sizes take 4 + 2 * 4 = 12 bytes, and entry 1 is empty, so the rest of the
    // file is entry 0.
    const std::string entry0Size = std::to_string(good.size() - 12);
    // The table stays whole and still promises the full size, so entry 0 now ends 10 bytes past
    // the end of the file.
    WriteBytes(Path("truncated.pak"), Bytes(good.begin(), good.end() - 10));
    // The low bytes keep their 2, so the count reads 0x7F000002 = 2130706434. With 4 bytes for
    // each size and 4 for the count itself that needs 8522825740 bytes, the figure the message
    // must show.
    Bytes lying = good;
    lying[0] = 0x7F;  // a count of about two billion entries in a small file
    WriteBytes(Path("lying.pak"), lying);
    // Of these 3000 bytes the first 4 are read as the count, which leaves the 2996 that the
    // message reports.
    Bytes garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    }
    garbage[0] = 0xC3;  // a count field with its top bit set: no entries
    WriteBytes(Path("garbage.pak"), garbage);
    Bytes notPng = good;
    notPng[12] ^= 0xFF;  // first byte of entry 0 (after a count and two sizes): the signature no longer matches
    WriteBytes(Path("notpng.pak"), notPng);

    // All cases that get as far as an output use this one path, and the loop checks after each
    // case that nothing is there.
    const std::string out = Path("out.bin").string();
    // The messages quote paths as they were given, so arguments and expected texts are built by
    // the same helper.
    const auto pak = [this](const char* name) { return Path(name).string(); };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    };
    // An index that is not a valid number is a wrong command line and gives 2, while a valid
    // number the pack does not have, such as 2, gives 1. Lax parsing would turn the three bad ones
    // into something else: 4294967296 is 2 to the 32nd and wraps to entry 0, 1x would pass as 1,
    // and -1 would wrap to the largest index. -1 must also be reported as an index and not as an
    // unknown option, unlike -v.
    const std::vector<Case> cases = {
        // The command line.
        {{}, 2, "mowra-pak: no command given"},
        {{"frobnicate"}, 2, "mowra-pak: unknown command 'frobnicate'"},
        {{"--frobnicate"}, 2, "mowra-pak: unknown option '--frobnicate'"},
        {{"list", "-v", pak("good.pak")}, 2, "mowra-pak: unknown option '-v'"},
        {{"create", pak("new.pak")},
         2,
         "mowra-pak: create needs OUT.pak and at least one entry (a PNG file, or - for an absent entry)"},
        {{"list"}, 2, "mowra-pak: list needs one pack"},
        {{"decode", pak("good.pak"), "0"}, 2, "mowra-pak: decode needs PACK INDEX OUT.rgba"},
        {{"extract", pak("good.pak"), "0"}, 2, "mowra-pak: extract needs PACK INDEX OUT.png"},
        {{"decode", pak("good.pak"), "-1", out},
         2,
         "mowra-pak: decode: '-1' is not an entry index: " + pak("good.pak") + " has entries 0 to 1"},
        {{"decode", pak("good.pak"), "4294967296", out},
         2,
         "mowra-pak: decode: '4294967296' is not an entry index: " + pak("good.pak") + " has entries 0 to 1"},
        {{"decode", pak("good.pak"), "1x", out},
         2,
         "mowra-pak: decode: '1x' is not an entry index: " + pak("good.pak") + " has entries 0 to 1"},
        // Files that are not what they should be.
        {{"create", pak("new.pak"), pak("missing.png")},
         1,
         "mowra-pak: entry 0: cannot open " + pak("missing.png") + ": No such file or directory"},
        {{"create", pak("new.pak"), "-", pak("text.txt")},
         1,
         "mowra-pak: entry 1: " + pak("text.txt") + " is not a PNG picture the game can decode"},
        {{"create", pak("new.pak"), pak("empty.png")},
         1,
         "mowra-pak: entry 0: " + pak("empty.png") + " is empty (use - for an absent entry)"},
        {{"list", pak("missing.pak")},
         1,
         "mowra-pak: cannot open " + pak("missing.pak") + ": No such file or directory"},
        {{"list", pak("a.png")},
         1,
         "mowra-pak: " + pak("a.png") + " is not a pack but a PNG picture (mowra-pak create makes a pack of it)"},
        {{"list", pak("tiny.pak")},
         1,
         "mowra-pak: " + pak("tiny.pak") + " is not a pack: it holds 2 bytes, too few for an entry count"},
        {{"list", pak("lying.pak")},
         1,
         "mowra-pak: " + pak("lying.pak") + " is not a pack, or is cut short: its entry count 2130706434 needs " +
             "8522825740 bytes for the size table alone, the file holds " + std::to_string(good.size())},
        {{"list", dir_.string()}, 1, "mowra-pak: cannot read " + dir_.string() + ": Is a directory"},
        {{"decode", pak("good.pak"), "2", out},
         1,
         "mowra-pak: " + pak("good.pak") + " has no entry 2: its entries are 0 to 1"},
        {{"decode", pak("good.pak"), "1", out}, 1, "mowra-pak: " + pak("good.pak") + ": entry 1 is absent (size 0)"},
        {{"extract", pak("good.pak"), "1", out}, 1, "mowra-pak: " + pak("good.pak") + ": entry 1 is absent (size 0)"},
        {{"decode", pak("truncated.pak"), "0", out},
         1,
         "mowra-pak: " + pak("truncated.pak") + ": entry 0 (" + entry0Size + " bytes from offset 12) reaches past " +
             "the end of the file (" + std::to_string(good.size() - 10) + " bytes)"},
        {{"extract", pak("truncated.pak"), "0", out},
         1,
         "mowra-pak: " + pak("truncated.pak") + ": entry 0 (" + entry0Size + " bytes from offset 12) reaches past " +
             "the end of the file (" + std::to_string(good.size() - 10) + " bytes)"},
        {{"decode", pak("notpng.pak"), "0", out},
         1,
         "mowra-pak: " + pak("notpng.pak") + ": entry 0 is not a PNG picture the game can decode"},
        {{"decode", pak("garbage.pak"), "0", out},
         1,
         "mowra-pak: " + pak("garbage.pak") + " is not a pack: its entry count says none, yet 2996 more bytes follow"},
        // An output that cannot be written is named as given, not by its temporary file.
        {{"decode", pak("good.pak"), "0", (dir_ / "no" / "dir.rgba").string()},
         1,
         "mowra-pak: cannot write " + (dir_ / "no" / "dir.rgba").string() + ": No such file or directory"},
        {{"create", (dir_ / "no" / "new.pak").string(), pak("a.png")},
         1,
         "mowra-pak: cannot write " + (dir_ / "no" / "new.pak").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        // The arguments joined into one line, so a failed check names the command that caused it.
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << shown << "\n" << result.err;
        EXPECT_EQ(FirstLine(result.err), c.firstLine) << shown;
        // The pointer to the help text is required just for a wrong command line; it stands
        // outside the first line, or that comparison would fail.
        if (c.status == 2) {
            EXPECT_NE(result.err.find("(try mowra-pak --help)"), std::string::npos) << shown;
        }
        // Errors belong on standard error, so a script reading standard output gets nothing from a
        // failed run.
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_FALSE(fs::exists(out)) << shown << ": no output file on failure";
        // The temporary name is the output name plus .part, and a failed run must remove that file
        // too.
        EXPECT_FALSE(fs::exists(out + ".part")) << shown << ": no temporary file left";
        EXPECT_FALSE(fs::exists(Path("new.pak"))) << shown << ": no pack on failure";
    }
    // good.pak is the input of many cases above, so a command that wrote to its input would show
    // here.
    EXPECT_EQ(ReadBytes(Path("good.pak")), good) << "nothing above touched the good pack";
}

// list goes through every entry, then fails when any is damaged: truncated,
// unreadable or not a picture. Absent entries are no damage.
TEST_F(PakTool, ListFailsOnADamagedEntryAfterListingThemAll) {
    const auto picture = packtest::MakePicture(packtest::AllVariants()[15], 20, 9);
    WriteBytes(Path("a.png"), picture.png);
    // The pack holds the same picture twice with an absent entry between, so one copy can be
    // damaged while the other stays as a comparison.
    ASSERT_EQ(Run({"create", Path("p.pak").string(), Path("a.png").string(), "-", Path("a.png").string()}).status, 0);
    Bytes pack = ReadBytes(Path("p.pak"));
    // The count and three sizes fill the first 16 bytes, so this is the first stored byte of entry
    // 0.
    const std::size_t entry0 = 4 + 3 * 4;
    pack[entry0] ^= 0xFF;  // entry 0 no longer starts with the PNG signature
    WriteBytes(Path("p.pak"), pack);
    const std::string size = std::to_string(picture.png.size());

    const RunResult listed = Run({"list", Path("p.pak").string()});
    EXPECT_EQ(listed.status, 1);
    // Entry 2 must still be listed with its size after the damage in entry 0. The summary counts 1
    // damaged entry of 3, so the absent one is part of the total but not of the damage.
    EXPECT_EQ(listed.out, "0 " + size + " not a PNG picture\n1 0 absent\n2 " + size + " 20x9\n");
    EXPECT_EQ(FirstLine(listed.err),
              "mowra-pak: " + Path("p.pak").string() + ": 1 of 3 entries are damaged, the first is entry 0");

    // extract hands out the bytes as stored, damaged or not.
    const RunResult extracted = Run({"extract", Path("p.pak").string(), "0", Path("e.png").string()});
    // Extraction does not decode the picture, so it succeeds where list reports damage. Changing a
    // byte left the length alone, so the size still matches.
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadBytes(Path("e.png")).size(), picture.png.size());
}

// Four zero bytes are a whole pack, because nothing follows the count. The garbage pack in the
// test of bad input also counts as having no entries, but is refused for the bytes after its
// count.
TEST_F(PakTool, AFileOfAnEmptyCountIsAPackWithNoEntries) {
    WriteBytes(Path("empty.pak"), Bytes{0, 0, 0, 0});
    const RunResult listed = Run({"list", Path("empty.pak").string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "no entries\n");
    // Index 0 is a well-formed number, so the command line is right and the status is 1, not 2.
    // The message has no range to offer and says that there are no entries.
    const RunResult decoded = Run({"decode", Path("empty.pak").string(), "0", Path("x.rgba").string()});
    EXPECT_EQ(decoded.status, 1);
    EXPECT_EQ(FirstLine(decoded.err), "mowra-pak: " + Path("empty.pak").string() + " has no entries");
}

}  // namespace
