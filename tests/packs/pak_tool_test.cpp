// mowra-pak run as a program: packs of every PNG variant round-trip through
// create / extract / decode, and bad input ends with a message and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/packs/png_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct RunResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally (a crash)
    std::string out;
    std::string err;
};

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class PakTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(::testing::TempDir()) /
               ("pak_tool_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    RunResult Run(const std::vector<std::string>& args) const
    {
        std::string command = Quote(MOWRA_PAK_PATH);
        for (const auto& arg : args) {
            command += " " + Quote(arg);
        }
        const fs::path out = Path("stdout.txt");
        const fs::path err = Path("stderr.txt");
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
        const int raw = std::system(command.c_str());
        RunResult result;
        result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const Bytes o = ReadBytes(out);
        const Bytes e = ReadBytes(err);
        result.out.assign(o.begin(), o.end());
        result.err.assign(e.begin(), e.end());
        return result;
    }

    fs::path dir_;
};

TEST_F(PakTool, EveryPngVariantDecodesLikeTheReferenceDecoder)
{
    const auto& variants = packtest::AllVariants();
    std::vector<std::string> create = {"create", Path("all.pak").string()};
    std::vector<packtest::TestPicture> pictures;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // Sizes differ per entry so a mix-up of entries cannot go unnoticed.
        pictures.push_back(packtest::MakePicture(variants[i], 5 + static_cast<std::uint32_t>(i), 3 + static_cast<std::uint32_t>(i % 7)));
        const fs::path png = Path(std::string(variants[i].name) + ".png");
        WriteBytes(png, pictures.back().png);
        create.push_back(png.string());
    }
    create.push_back("-");
    const RunResult created = Run(create);
    ASSERT_EQ(created.status, 0) << created.err;

    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        // The simplified API where it is exact, else the raw-sample reference.
        DecodedImage reference;
        if (packtest::SimplifiedApiAppliesTo(variants[i])) {
            ASSERT_TRUE(packtest::ReferenceDecode(pictures[i].png, reference));
        } else {
            ASSERT_TRUE(packtest::RawSampleDecode(pictures[i].png, reference));
        }
        ASSERT_TRUE(packtest::SamePixels(reference, pictures[i].expected)) << "reference and construction disagree";

        const fs::path rgba = Path("out.rgba");
        const RunResult decoded = Run({"decode", Path("all.pak").string(), std::to_string(i), rgba.string()});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(decoded.out, std::to_string(reference.width) + "x" + std::to_string(reference.height) + "\n");
        DecodedImage fromTool{reference.width, reference.height, ReadBytes(rgba)};
        EXPECT_TRUE(packtest::SamePixels(fromTool, reference));

        const fs::path png = Path("out.png");
        const RunResult extracted = Run({"extract", Path("all.pak").string(), std::to_string(i), png.string()});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadBytes(png), pictures[i].png) << "extract gives the bytes as packed";
    }
}

TEST_F(PakTool, ListShowsSizesPicturesAndAbsentEntries)
{
    const auto picture = packtest::MakePicture(packtest::AllVariants()[15], 20, 9);
    WriteBytes(Path("a.png"), picture.png);
    ASSERT_EQ(Run({"create", Path("p.pak").string(), "-", Path("a.png").string()}).status, 0);
    const RunResult listed = Run({"list", Path("p.pak").string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "0 0 absent\n1 " + std::to_string(picture.png.size()) + " 20x9\n");
}

TEST_F(PakTool, BadInputEndsWithAMessageAndStatusOne)
{
    const auto picture = packtest::MakePicture(packtest::AllVariants()[15]);
    WriteBytes(Path("a.png"), picture.png);
    WriteBytes(Path("text.txt"), Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
    WriteBytes(Path("empty.png"), Bytes{});
    ASSERT_EQ(Run({"create", Path("good.pak").string(), Path("a.png").string(), "-"}).status, 0);
    const Bytes good = ReadBytes(Path("good.pak"));
    WriteBytes(Path("truncated.pak"), Bytes(good.begin(), good.end() - 10));
    Bytes lying = good;
    lying[0] = 0x7F;  // a count of about two billion entries in a small file
    WriteBytes(Path("lying.pak"), lying);
    Bytes garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    }
    WriteBytes(Path("garbage.pak"), garbage);
    Bytes notPng = good;
    notPng[12] ^= 0xFF;  // first byte of entry 0 (after a count and two sizes): the signature no longer matches
    WriteBytes(Path("notpng.pak"), notPng);

    const std::string out = Path("out.bin").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"create", Path("new.pak").string()},
        {"create", Path("new.pak").string(), Path("missing.png").string()},
        {"create", Path("new.pak").string(), Path("text.txt").string()},
        {"create", Path("new.pak").string(), Path("empty.png").string()},
        {"list", Path("missing.pak").string()},
        {"list", Path("truncated.pak").string()},
        {"list", Path("lying.pak").string()},
        {"list", dir_.string()},
        {"decode", Path("good.pak").string(), "1", out},
        {"decode", Path("good.pak").string(), "2", out},
        {"decode", Path("good.pak").string(), "-1", out},
        {"decode", Path("good.pak").string(), "4294967296", out},
        {"decode", Path("good.pak").string(), "1x", out},
        {"decode", Path("good.pak").string(), "0"},
        {"decode", Path("truncated.pak").string(), "0", out},
        {"decode", Path("lying.pak").string(), "0", out},
        {"decode", Path("garbage.pak").string(), "0", out},
        {"decode", Path("notpng.pak").string(), "0", out},
        {"decode", Path("good.pak").string(), "0", (dir_ / "no" / "such" / "dir.rgba").string()},
        {"extract", Path("truncated.pak").string(), "0", out},
        {"extract", Path("good.pak").string(), "1", out},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) {
            shown += a + " ";
        }
        const RunResult result = Run(args);
        EXPECT_EQ(result.status, 1) << shown << "\n" << result.err;
        EXPECT_FALSE(result.err.empty()) << shown;
        EXPECT_FALSE(fs::exists(out)) << shown << ": no output file on failure";
        EXPECT_FALSE(fs::exists(Path("new.pak"))) << shown << ": no pack on failure";
    }
    EXPECT_EQ(ReadBytes(Path("good.pak")), good) << "nothing above touched the good pack";
}

}  // namespace
