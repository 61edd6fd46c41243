// The platform's main(): exit status, settings errors, input scripts and the
// final shot, on a real process.
#include "png_read.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// Runs a small probe program as a child process and judges the platform by what comes out of it:
// the exit status, the text on standard error and the PNG files it writes. RunProbe builds the
// child's environment and command line; a test picks device settings through NAME=value words and
// the probe's behaviour through its argument. Tests that need input write a script file first,
// name it in MOWRA_SCRIPT, and compare pixels of the shot afterwards.
extern char** environ;

namespace platform_test {
namespace {

struct ProbeRun {
    int status = -1;
    std::string errors;
};

// The process id keeps test programs running at the same time off each other's files. Within one
// process, each test has to pass a different name.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "mowra_program_" + std::to_string(getpid()) + "_" + name;
}

// Splits at white space, so a setting or path passed through here must not contain a space. Empty
// text gives no words, which is how a test passes no extra settings.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Runs the probe program headless (or in a virtual X display) with extra
// environment ("NAME=value" words), bounded in time.
ProbeRun RunProbe(const std::string& environment, const std::string& arguments, bool desktop = false,
                  const std::string& desktopSize = "1280x1024") {
    mowra_test::ChildProcess::Options options;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The child must not find the display of whoever runs the tests. Headless runs need none,
        // and xvfb-run supplies its own. The "=" in the prefix keeps variables whose names merely
        // begin the same way.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(entry);
    }
    env.push_back(desktop ? "MOWRA_VIDEO=sdl" : "MOWRA_VIDEO=headless");
    if (desktop) env.push_back("LSAN_OPTIONS=suppressions=" DESKTOP_LEAKS_SUPP);
    for (const std::string& word : Words(environment)) env.push_back(word);
    options.environment = env;
    std::string program = PLATFORM_PROBE_PATH;
    if (desktop) {
        // The probe becomes an argument of xvfb-run, so its own arguments must be added after this
        // block to land behind its path. -a picks a free display number, and -s takes the server
        // options as one string, such as "-screen 0 1280x1024x24", where 24 is the colour depth.
        options.args = {"-a", "-s", "-screen 0 " + desktopSize + "x24", program};
        program = "xvfb-run";
    }
    for (const std::string& word : Words(arguments)) options.args.push_back(word);
    const mowra_test::ChildRun run = mowra_test::RunChild(program, options, std::chrono::seconds(60));
    return {run.status, run.err};
}

TEST(Program, WinMainResultIsTheExitStatus) {
    const struct {
        int result;
        // Only the low eight bits of a result survive as the exit status, so -101 becomes 256 -
        // 101 = 155 and -2 becomes 254.
        int status;
    } cases[] = {{0, 0}, {-101, 155}, {-2, 254}, {-1, 255}, {7, 7}};
    for (const auto& c : cases) {
        const ProbeRun run = RunProbe("", "return " + std::to_string(c.result));
        EXPECT_EQ(run.status, c.status) << "WinMain returned " << c.result << "; " << run.errors;
    }
}

TEST(Program, BadSettingsEndWithStatus2AndAMessage) {
    // The probe is asked to return 0, so a status of 2 has to come from the platform refusing the
    // setting.
    const ProbeRun run = RunProbe("MOWRA_PIXEL_FORMAT=16", "return 0");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("MOWRA_PIXEL_FORMAT"), std::string::npos) << run.errors;
}

// The network's settings are read with the others, at start, before the
// game has asked for sockets.
TEST(Program, BadNetworkSettingsEndWithStatus2AndAMessage) {
    const struct {
        const char* environment;
        const char* message;
    } cases[] = {
        {"MOWRA_NET_MAP=127.0.0.1:80=nowhere",
         "platform_probe: MOWRA_NET_MAP must be ADDRESS:PORT=ADDRESS:PORT items (IPv4 addresses, ports 1 to 65535) "
         "separated by commas, not '127.0.0.1:80=nowhere'\n"},
        {"MOWRA_CONNECT_TIMEOUT_MS=soon",
         "platform_probe: MOWRA_CONNECT_TIMEOUT_MS (ms): expected a whole number from 1 to 600000, got 'soon'\n"},
    };
    for (const auto& c : cases) {
        const ProbeRun run = RunProbe(c.environment, "return 0");
        EXPECT_EQ(run.status, 2) << c.environment;
        // The whole of standard error is compared, so the child may print nothing besides this one
        // line.
        EXPECT_EQ(run.errors, c.message);
    }
}

// A shot the script cannot write stops the run: the program says why and
// ends with status 2, not 0, though the game itself never failed.
TEST(Program, AScriptShotThatCannotBeWrittenEndsWithStatus2) {
    const std::string script = Temp("unwritable_shot.txt");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child reads it. The long wait after the shot keeps a script that carries on past
    // the failure from ending quickly.
    std::ofstream(script) << "shot /nonexistent/dir/x.png\nwait 60000\n";
    const ProbeRun run = RunProbe("MOWRA_SCRIPT=" + script, "loop");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors.rfind("platform_probe: input script: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find("/nonexistent/dir/x.png"), std::string::npos) << run.errors;
    std::remove(script.c_str());
}

TEST(Program, AMalformedScriptNamesFileAndLineAndEndsWithStatus2) {
    const std::string script = Temp("bad_script.txt");
    std::ofstream(script) << "wait 10\ntap 10\n";
    const ProbeRun run = RunProbe("MOWRA_SCRIPT=" + script, "loop");
    EXPECT_EQ(run.status, 2);
    // The tap on the second line lacks its Y, hence ":2:" after the file name.
    EXPECT_NE(run.errors.find(script + ":2:"), std::string::npos) << run.errors;
    std::remove(script.c_str());
}

TEST(Program, ScriptTapsReachTheGameAndShotsShowTheScreen) {
    const std::string script = Temp("script.txt");
    const std::string shot = Temp("tap.png");
    // The wait after the tap gives the probe time to paint before the shot is taken. The close
    // then makes it call exit(0), which the status check relies on.
    std::ofstream(script) << "wait 100\ntap 30 40\nwait 500\nshot " << shot << "\nclose\n";
    const ProbeRun run = RunProbe("MOWRA_SCRIPT=" + script, "loop");
    EXPECT_EQ(run.status, 0) << run.errors;
    const Picture picture = ReadPng(shot);
    // ReadPng returns a 0 by 0 picture for a missing file, and Pixel does not check its range, so
    // the size has to be asserted before pixels are read.
    ASSERT_EQ(picture.width, 240);
    ASSERT_EQ(picture.height, 320);
    // The probe paints 5 by 5 pixels starting two up and two left of the pen, here x 28 to 32 and
    // y 38 to 42, so this is the centre of the square.
    EXPECT_EQ(picture.Pixel(30, 40), 0x0000FFu) << "the tap did not reach the window";
    EXPECT_EQ(picture.Pixel(100, 100), 0x00FF00u);
    std::remove(script.c_str());
    std::remove(shot.c_str());
}

TEST(Program, ScriptDrivesTheDesktopWindowToo) {
    if (!mowra_test::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string script = Temp("desktop_script.txt");
    const std::string shot = Temp("desktop.png");
    std::ofstream(script) << "wait 200\ntap 200 300\nwait 500\nshot " << shot << "\nclose\n";
    const ProbeRun run = RunProbe("MOWRA_SCRIPT=" + script, "loop", true);
    EXPECT_EQ(run.status, 0) << run.errors;
    const Picture picture = ReadPng(shot);
    // The shot is 240 wide though the zoom defaults to 2: it shows the device's screen, not the
    // enlarged window. Taps use the same unzoomed coordinates.
    ASSERT_EQ(picture.width, 240);
    EXPECT_EQ(picture.Pixel(200, 300), 0x0000FFu);
    EXPECT_EQ(picture.Pixel(10, 10), 0x00FF00u);
    std::remove(script.c_str());
    std::remove(shot.c_str());
}

TEST(Program, TheWindowsZoomIsKeptWithinTheDesktop) {
    if (!mowra_test::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string script = Temp("zoom_script.txt");
    const std::string shot = Temp("zoom.png");
    // Doubled, a 480 x 640 screen would not fit a 1024 x 768 desktop.
    std::ofstream(script) << "wait 200\ntap 300 500\nwait 300\nshot " << shot << "\nclose\n";
    // At zoom 2 the window would be 960 x 1280: the width fits in 1024, but the height exceeds
    // 768. At zoom 1 the 640 rows fit. The platform reports the change and carries on, so the
    // status is still 0.
    const ProbeRun run = RunProbe("MOWRA_SCREEN=480x640 MOWRA_SCRIPT=" + script, "loop", true, "1024x768");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("zoom 2 does not fit the 1024x768 desktop; the window uses zoom 1"), std::string::npos)
        << run.errors;
    EXPECT_EQ(ReadPng(shot).Pixel(300, 500), 0x0000FFu);
    std::remove(script.c_str());
    std::remove(shot.c_str());
}

TEST(Program, FinalShotIsWrittenWhenAnotherThreadEndsTheProcess) {
    const std::string shot = Temp("final.png");
    const ProbeRun run = RunProbe("MOWRA_SCREEN=64x48 MOWRA_FINAL_SHOT=" + shot, "red-exit");
    // WinMain is left in its message loop and would return 3, so 0 shows that the other thread's
    // exit ended the process.
    EXPECT_EQ(run.status, 0) << run.errors;
    const Picture picture = ReadPng(shot);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    EXPECT_EQ(picture.Pixel(0, 0), 0xFF0000u);
    // The last pixel of a 64x48 screen; with the first one it shows that the picture reaches from
    // corner to corner.
    EXPECT_EQ(picture.Pixel(63, 47), 0xFF0000u);
    std::remove(shot.c_str());
}

TEST(Program, FinalShotBeforeAnythingIsPresentedIsBlack) {
    const std::string shot = Temp("black.png");
    // With this argument WinMain returns before it creates a window, so nothing has been drawn.
    // The shot is still written, at the default screen size.
    const ProbeRun run = RunProbe("MOWRA_FINAL_SHOT=" + shot, "return 0");
    EXPECT_EQ(run.status, 0) << run.errors;
    const Picture picture = ReadPng(shot);
    ASSERT_EQ(picture.width, 240);
    EXPECT_EQ(picture.Pixel(120, 160), 0u);
    std::remove(shot.c_str());
}

}  // namespace
}  // namespace platform_test
