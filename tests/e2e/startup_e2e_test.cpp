// The real game binary, headless: exit statuses, start-up messages and the
// "Loading..." frame as written to its final screenshot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/font_table.h"
#include "tests/e2e/run_program.h"

namespace {

constexpr int kTimeoutMs = 20000;

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::TempDir() + "mowra_e2e_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string command = "mkdir -p '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        std::system(command.c_str());
    }

    std::string WriteScript(const std::string& text) {
        const std::string path = dir + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }

    static ProgramResult Run(std::vector<std::string> environment) {
        environment.push_back("MOWRA_VIDEO=headless");
        return RunProgram(MOWRA_GAME_BINARY, environment, kTimeoutMs);
    }

    // The game stops at its first picture when its packs are missing, so the
    // "Loading..." frame stays the last one presented: a copy of the game in
    // a folder without packs. Its path.
    std::string GameWithoutPacks() {
        const std::string copy = dir + "/mowra";
        const std::string command = "cp '" MOWRA_GAME_BINARY "' '" + copy + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return copy;
    }

    // Runs the game without its packs on `script` with a final shot: it must
    // end with the missing pack's status (and, when quiet, its one message).
    // The shot lands in `image`.
    void RunToFinalShot(std::vector<std::string> environment, const std::string& script, bool quiet,
                        RgbImage& image) {
        const std::string shot = dir + "/final_" + std::to_string(shots_++) + ".png";
        environment.push_back("MOWRA_VIDEO=headless");
        environment.push_back("MOWRA_SCRIPT=" + WriteScript(script));
        environment.push_back("MOWRA_FINAL_SHOT=" + shot);
        const ProgramResult r = RunProgram(GameWithoutPacks(), environment, kTimeoutMs);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitStatus, 3);
        if (quiet) EXPECT_EQ(r.standardError, "MessageBox [Resource file not found]: " + dir + "/sc1_data.pak\n");
        std::string error;
        ASSERT_TRUE(ReadPng(shot, image, error)) << error;
    }

    std::string dir;

private:
    int shots_ = 0;
};

TEST_F(Startup, WithoutSocketsTheProgramEndsAtOnceWithMinus101) {
    const ProgramResult r = Run({"MOWRA_NO_SOCKETS=1"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 155);  // -101 as an exit status
    EXPECT_EQ(r.standardError, "") << "no message box";
}

struct RefusedCase {
    const char* format;
    const char* messages;
};

TEST_F(Startup, UnsupportedPixelFormatsAreRefusedWithMinus2) {
    const RefusedCase cases[] = {
        {"444", "MessageBox [Error]: Incompatible 16bits native video mode format.\nMessageBox [Error]: -2\n"},
        {"24", "MessageBox [Error]: Incompatible native video mode format.\nMessageBox [Error]: -2\n"},
        {"8", "MessageBox [Error]: Incompatible native video mode format.\nMessageBox [Error]: -2\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.format);
        const ProgramResult r = Run({std::string("MOWRA_PIXEL_FORMAT=") + c.format});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitStatus, 254);  // -2
        EXPECT_EQ(r.standardError, c.messages);
    }
}

// Every pixel of the device screen against the "Loading..." frame: black, the
// text's cells at the bottom-left with the glyph rows of the font table, the
// 240 x 320 buffer shown `scale` times at (left, top).
void ExpectLoadingFrame(const RgbImage& shot, int scale, int left, int top) {
    const std::string text = "Loading...";
    int inkPixels = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const int bx = (x - left) / scale;
            const int by = (y - top) / scale;  // buffer row, top-down
            bool ink = false;
            if (x >= left && y >= top && bx < 240 && by < 320 && by >= 312 && bx < 80) {
                const int code = static_cast<unsigned char>(text[bx / 8]);
                ink = (GlyphRows(code)[by - 312] & (0x80 >> (bx % 8))) != 0;
            }
            const unsigned p = shot.pixel(x, y);
            if (ink) {
                ++inkPixels;
                ASSERT_TRUE((p >> 16 & 0xFF) >= 240 && (p >> 8 & 0xFF) >= 240 && (p & 0xFF) >= 240)
                    << "glyph pixel not white at " << x << "," << y << ": " << std::hex << p;
            } else {
                ASSERT_EQ(p, 0u) << "not black at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(inkPixels, 100 * scale * scale);
}

TEST_F(Startup, TheLoadingFrameIsShownUntilThePicturesAreLoaded) {
    for (const char* format : {"555", "565", "888"}) {
        SCOPED_TRACE(format);
        RgbImage image;
        ASSERT_NO_FATAL_FAILURE(
            RunToFinalShot({std::string("MOWRA_PIXEL_FORMAT=") + format}, "wait 200\nclose\n", true, image));
        ASSERT_EQ(image.width, 240);
        ASSERT_EQ(image.height, 320);
        ExpectLoadingFrame(image, 1, 0, 0);
    }
}

TEST_F(Startup, LargeScreenShowsTheBufferDoubledAndCentred) {
    RgbImage image;
    ASSERT_NO_FATAL_FAILURE(RunToFinalShot({"MOWRA_SCREEN=480x640"}, "wait 200\nclose\n", false, image));
    ASSERT_EQ(image.width, 480);
    ASSERT_EQ(image.height, 640);
    ExpectLoadingFrame(image, 2, 0, 0);

    ASSERT_NO_FATAL_FAILURE(RunToFinalShot({"MOWRA_SCREEN=520x700"}, "wait 200\nclose\n", false, image));
    ExpectLoadingFrame(image, 2, 20, 30);
}

TEST_F(Startup, InputDuringLoadingLeavesTheLoadingFrameInPlace) {
    RgbImage image;
    ASSERT_NO_FATAL_FAILURE(RunToFinalShot(
        {}, "tap 0 0\nkey action 50\ndown 20 300\nmove 30 250\nup 30 250\nclose\n", true, image));
    ExpectLoadingFrame(image, 1, 0, 0);
}

}  // namespace
