// Input scripts: parsing good and bad lines, and running one against a window.
#include "fixture.h"
#include "png_read.h"
#include "platform/script.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include "tests/support/wait_until.h"

namespace platform_test {
namespace {

using mowra::platform::ParseScript;
using mowra::platform::ScriptCommand;
using Kind = ScriptCommand::Kind;

TEST(ScriptParse, EveryCommandWithCommentsAndBlankLines) {
    const auto script = ParseScript(
        "# menu walk\n"
        "wait 500\n"
        "\n"
        "tap 120 200   # the first item\n"
        "down 0 319\r\n"
        "move 20 250\n"
        "up 239 0\n"
        "key action 100\n"
        "key start 0\n"
        "shot shots/menu one.png\n"
        "close\n",
        "walk.txt", 240, 320);
    ASSERT_EQ(script.error, "");
    // Eleven lines give nine commands, since the comment line and the blank line produce none.
    ASSERT_EQ(script.commands.size(), 9u);
    EXPECT_EQ(script.commands[0].kind, Kind::Wait);
    EXPECT_EQ(script.commands[0].duration, 500u);
    EXPECT_EQ(script.commands[1].kind, Kind::Tap);
    EXPECT_EQ(script.commands[1].x, 120);
    EXPECT_EQ(script.commands[1].y, 200);
    // Lines are counted as they stand in the file, from 1 and including comments and blanks, so
    // that messages point at the right place.
    EXPECT_EQ(script.commands[1].line, 4);
    EXPECT_EQ(script.commands[2].kind, Kind::Down);
    // This line ended in \r\n, and the carriage return must not become part of the number. 319 is
    // the last row of a screen 320 high.
    EXPECT_EQ(script.commands[2].y, 319);
    EXPECT_EQ(script.commands[4].kind, Kind::Up);
    EXPECT_EQ(script.commands[5].kind, Kind::Key);
    EXPECT_EQ(script.commands[5].virtualKey, VK_ACTION);
    EXPECT_EQ(script.commands[5].duration, 100u);
    EXPECT_EQ(script.commands[6].virtualKey, VK_APP2);
    EXPECT_EQ(script.commands[7].kind, Kind::Shot);
    // A path may contain spaces, so everything after the command word belongs to it.
    EXPECT_EQ(script.commands[7].path, "shots/menu one.png");
    EXPECT_EQ(script.commands[8].kind, Kind::Close);
}

TEST(ScriptParse, KeyNamesMapToTheDeviceButtons) {
    const struct {
        const char* name;
        int vk;
    } keys[] = {{"up", VK_UP},  {"down", VK_DOWN}, {"left", VK_LEFT},  {"right", VK_RIGHT},  {"a", VK_APP3},
                {"b", VK_APP4}, {"c", VK_APP1},    {"start", VK_APP2}, {"action", VK_ACTION}};
    for (const auto& k : keys) {
        // There is no newline at the end, so this also shows that an unfinished last line is
        // parsed.
        const auto script = ParseScript(std::string("key ") + k.name + " 5", "k", 240, 320);
        ASSERT_EQ(script.error, "") << k.name;
        EXPECT_EQ(script.commands.at(0).virtualKey, k.vk) << k.name;
    }
}

TEST(ScriptParse, BadLinesNameTheFileAndLine) {
    const struct {
        const char* line;
        const char* mentions;
    } bad[] = {
        {"jump 1 2", "unknown command 'jump'"},
        {"wait", "'wait' takes"},
        {"wait -5", "not a time"},
        {"wait 5ms", "not a time"},
        {"wait 999999999999", "not a time"},
        {"tap 10", "'tap' takes X Y"},
        {"tap 10 20 30", "'tap' takes X Y"},
        {"tap ten 20", "whole numbers"},
        {"tap 240 10", "off the 240x320 screen"},
        {"move 0 320", "off the"},
        {"down -1 0", "off the"},
        {"key home 10", "unknown key 'home'"},
        {"key up", "'key' takes"},
        {"shot", "'shot' takes a PNG path"},
        {"close now", "'close' takes nothing"},
        {"TAP 1 1", "unknown command"},
    };
    // Positions are refused from the screen's size upwards, so x 240 is off a screen 240 wide
    // while 239 is the last good one. Command words are case-sensitive, which is why TAP is
    // unknown.
    for (const auto& b : bad) {
        // The bad line comes third, after a command and a comment, so the reported number must
        // count both. The good lines around it show that one mistake discards the whole script,
        // not just its own line.
        const auto script = ParseScript(std::string("wait 1\n# fine\n") + b.line + "\nclose\n", "play.txt", 240, 320);
        EXPECT_TRUE(script.commands.empty()) << b.line;
        EXPECT_EQ(script.error.rfind("play.txt:3: ", 0), 0u) << b.line << " gave: " << script.error;
        EXPECT_NE(script.error.find(b.mentions), std::string::npos) << b.line << " gave: " << script.error;
    }
}

TEST(ScriptParse, AMissingFileIsAnError) {
    const auto script = mowra::platform::LoadScript("/nonexistent/dir/script.txt", 240, 320);
    EXPECT_NE(script.error.find("/nonexistent/dir/script.txt"), std::string::npos);
}

using ScriptRunTest = DeviceTest;

TEST_F(ScriptRunTest, RunDrivesPenKeysAndShots) {
    mowra::device::Settings fast = UnpacedSettings();
    fast.speed = 50.0;
    Reset(fast);
    HWND window = CreateWindow();
    const std::string shot = TempPath("run_shot.png");
    // Removes a shot left by an earlier run, which could otherwise pass for the one taken here.
    std::remove(shot.c_str());
    const auto script = ParseScript("tap 12 34\nkey a 20\nmove 1 1\nshot " + shot + "\n", "s", 240, 320);
    ASSERT_EQ(script.error, "");
    // The script plays to its end before the window handles anything, so the input is waiting when
    // RunPasses starts.
    const mowra::Result<void> played = mowra::platform::RunScript(script);
    ASSERT_TRUE(played.Ok()) << played.Failure().message;

    // Each release waits for a pass that saw its press.
    auto seen = RunPasses(window, 6);
    std::vector<UINT> messages;
    for (const auto& r : seen) messages.push_back(r.message);
    // The tap gives two messages, the key two and the move one. The shot sends nothing to the
    // window.
    const std::vector<UINT> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE};
    EXPECT_EQ(messages, expected);
    // The comparison above does not end the test when it fails, so the size is asserted before an
    // element is read.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(12, 34));
    // The key has been released by now. GetAsyncKeyState still reports a press made since the
    // previous query, so a short press between two polls is not lost.
    EXPECT_NE(GetAsyncKeyState(VK_APP3), 0) << "the key press was not kept for the next query";

    const Picture picture = ReadPng(shot);
    EXPECT_EQ(picture.width, 240);
    EXPECT_EQ(picture.height, 320);
    std::remove(shot.c_str());
}

TEST_F(ScriptRunTest, AShotThatCannotBeWrittenStopsTheRun) {
    CreateWindow();
    const auto script = ParseScript("shot /nonexistent/dir/x.png\nclose\n", "s", 240, 320);
    const mowra::Result<void> played = mowra::platform::RunScript(script);
    ASSERT_FALSE(played.Ok());
    EXPECT_NE(played.Failure().message.find("/nonexistent/dir/x.png"), std::string::npos) << played.Failure().message;
    // Had the script gone on to its close command, a message would be waiting here.
    EXPECT_TRUE(Drain(mowra::device::MainWindow()).empty()) << "went on after the failed shot";
}

// Polls every 2 ms for up to 10 seconds. It tests only that the file exists, not that its contents
// are complete.
bool Appears(const std::string& path) {
    struct stat info {};
    return mowra_test::WaitUntil([&] { return stat(path.c_str(), &info) == 0; }, std::chrono::seconds(10),
                                 std::chrono::milliseconds(2));
}

// A driver writes each line after seeing what the one before did.
TEST_F(ScriptRunTest, AFifoIsPlayedLineByLineAsItArrives) {
    using namespace std::chrono_literals;
    CreateWindow();
    const std::string fifo = TempPath("stream.fifo"), first = TempPath("stream_1.png"),
                      second = TempPath("stream_2.png");
    // mkfifo fails when the path exists, and a leftover shot would make Appears succeed at once.
    for (const std::string& path : {fifo, first, second}) std::remove(path.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody has opened the FIFO for writing yet, so loading must return without waiting for its
    // contents. Mistakes in the lines can therefore show up only while the script is played.
    const auto script = mowra::platform::LoadScript(fifo, 240, 320);
    ASSERT_EQ(script.error, "");

    mowra::Result<void> played;
    // RunScript blocks until lines arrive, so it needs its own thread. That thread writes played,
    // which may be read only after the join.
    std::thread run([&] { played = mowra::platform::RunScript(script); });
    {
        // Opening a FIFO for writing waits until the reader has opened it. The block around the
        // stream closes it before the join, so the reader meets the end of its input.
        std::ofstream driver(fifo);
        // std::endl flushes. Without that the line would stay in the stream's buffer and the shot
        // would never appear.
        driver << "shot " << first << std::endl;
        EXPECT_TRUE(Appears(first)) << "the first line waited for the rest";
        std::this_thread::sleep_for(300ms);  // the device clock runs on while nothing arrives
        const auto sent = std::chrono::steady_clock::now();
        driver << "wait 200\nshot " << second << std::endl;
        EXPECT_TRUE(Appears(second));
        // The pause of 300 ms is longer than the 200 ms wait. A wait counted from the end of the
        // previous command would already be over, and the second shot would come at once.
        EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms) << "the wait counted from before its line came";
        driver << "bogus\n" << std::flush;
    }
    run.join();
    ASSERT_FALSE(played.Ok());
    EXPECT_EQ(played.Failure().message, fifo + ":4: unknown command 'bogus'");
    for (const std::string& path : {fifo, first, second}) std::remove(path.c_str());
}

}  // namespace
}  // namespace platform_test
