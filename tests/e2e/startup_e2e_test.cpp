// The real game binary, headless: exit statuses, start-up messages and the
// "Loading..." frame as written to its final screenshot.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/font_table.h"
#include "tests/e2e/run_program.h"
#include "tests/support/child_process.h"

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
    // a folder without packs. Its path. Each run gets a copy of its own: the
    // run before may still hold its image busy for a moment after it was
    // reaped (LeakSanitizer's exit), and writing over it then fails.
    std::string GameWithoutPacks() {
        const std::string copy = dir + "/mowra_" + std::to_string(copies_++);
        const std::string command = "cp '" MOWRA_GAME_BINARY "' '" + copy + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return copy;
    }

    // Runs the game without its packs on `script` with a final shot: it must
    // end with the missing pack's status (and, when quiet, its one message).
    // The shot lands in `image`. In the lockstep clock the script's time
    // stands still while the game thread works, so it never closes the game
    // before the missing pack does, however slow the machine.
    void RunToFinalShot(std::vector<std::string> environment, const std::string& script, bool quiet, RgbImage& image) {
        const std::string shot = dir + "/final_" + std::to_string(shots_++) + ".png";
        environment.push_back("MOWRA_VIDEO=headless");
        environment.push_back("MOWRA_CLOCK=frames");
        environment.push_back("MOWRA_SCRIPT=" + WriteScript(script));
        environment.push_back("MOWRA_FINAL_SHOT=" + shot);
        const ProgramResult r = RunProgram(GameWithoutPacks(), environment, kTimeoutMs);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitStatus, 3);
        if (quiet) {
            EXPECT_EQ(r.standardError, "MessageBox [Resource file not found]: " + dir + "/sc1_data.pak\n");
        }
        std::string error;
        ASSERT_TRUE(ReadPng(shot, image, error)) << error;
    }

    std::string dir;

private:
    int shots_ = 0;
    int copies_ = 0;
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
            const unsigned p = shot.Pixel(x, y);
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
    ASSERT_NO_FATAL_FAILURE(
        RunToFinalShot({}, "tap 0 0\nkey action 50\ndown 20 300\nmove 30 250\nup 30 250\nclose\n", true, image));
    ExpectLoadingFrame(image, 1, 0, 0);
}

// ------------------------------------------------------------ command line

// "{DIR}" in a case stands for the test's own folder.
std::string InDir(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{DIR}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
    bool onStandardOutput;  // where the first line is
    std::string firstLine;  // the line starts with this
};

TEST_F(Startup, OptionsAndSettingsAreAnsweredOrRefusedByName) {
    const CommandCase cases[] = {
        {"help", {"--help"}, {}, 0, true, "usage: mowra [--help | --version]"},
        {"help before a bad setting", {"--help"}, {"MOWRA_ZOOM=99"}, 0, true, "usage: mowra [--help | --version]"},
        {"version", {"--version"}, {}, 0, true, "mowra v0.92"},
        {"unknown option", {"--fullscreen"}, {}, 2, false, "mowra: unknown option '--fullscreen'"},
        {"unknown short option", {"-x"}, {}, 2, false, "mowra: unknown option '-x'"},
        {"argument", {"level1"}, {}, 2, false, "mowra: unexpected argument 'level1' (it takes none)"},
        {"sdl with no display",
         {},
         {"MOWRA_VIDEO=sdl", "XDG_RUNTIME_DIR={DIR}"},
         2,
         false,
         "mowra: MOWRA_VIDEO=sdl but no display is named (DISPLAY, WAYLAND_DISPLAY): SDL: no X11 or Wayland display is "
         "reachable"},
        {"script is a folder",
         {},
         {"MOWRA_VIDEO=headless", "MOWRA_SCRIPT={DIR}"},
         2,
         false,
         "mowra: {DIR}: cannot read the input script: Is a directory"},
        {"script missing",
         {},
         {"MOWRA_VIDEO=headless", "MOWRA_SCRIPT={DIR}/none.txt"},
         2,
         false,
         "mowra: {DIR}/none.txt: cannot read the input script: No such file or directory"},
        {"final shot in a missing folder",
         {},
         {"MOWRA_VIDEO=headless", "MOWRA_FINAL_SHOT={DIR}/no/end.png"},
         2,
         false,
         "mowra: MOWRA_FINAL_SHOT: cannot write '{DIR}/no/end.png': No such file or directory"},
        {"final shot is a folder",
         {},
         {"MOWRA_VIDEO=headless", "MOWRA_FINAL_SHOT={DIR}"},
         2,
         false,
         "mowra: MOWRA_FINAL_SHOT: cannot write '{DIR}': Is a directory"},
        {"frame period",
         {},
         {"MOWRA_FRAME_MS=0"},
         2,
         false,
         "mowra: MOWRA_FRAME_MS (ms): expected a whole number from 1 to 1000, got '0'"},
        {"clock", {}, {"MOWRA_CLOCK=fast"}, 2, false, "mowra: MOWRA_CLOCK must be frames or real, not 'fast'"},
        {"lockstep in a window",
         {},
         {"MOWRA_CLOCK=frames", "MOWRA_VIDEO=sdl"},
         2,
         false,
         "mowra: MOWRA_CLOCK='frames' needs MOWRA_VIDEO=headless, not 'sdl'"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment;
        for (const std::string& e : c.environment) environment.push_back(InDir(e, dir));
        RunOptions options;
        options.arguments = c.arguments;
        const ProgramResult r = RunProgram(MOWRA_GAME_BINARY, environment, kTimeoutMs, options);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitStatus, c.status) << r.standardError;
        const std::string line = FirstLine(c.onStandardOutput ? r.standardOutput : r.standardError);
        const std::string expected = InDir(c.firstLine, dir);
        EXPECT_EQ(line.substr(0, expected.size()), expected) << line;
        if (c.onStandardOutput) {
            EXPECT_EQ(r.standardError, "");
        }
    }
}

TEST_F(Startup, ANamedSdlDriverIsTakenAsItIs) {
    // The user asked for SDL's offscreen driver by name: no refusal.
    const ProgramResult r = RunProgram(
        MOWRA_GAME_BINARY, {"MOWRA_VIDEO=sdl", "SDL_VIDEODRIVER=offscreen", "MOWRA_SCRIPT=" + WriteScript("close\n")},
        kTimeoutMs);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
}

// ----------------------------------------------------------------- signals

const char kNoScriptLine[] =
    "mowra: running headless with no input script (MOWRA_SCRIPT); Ctrl+C or SIGTERM closes it and writes the final "
    "shot";

struct SignalCase {
    const char* name;
    int signal;
    bool lockstep;
};

// The program's threads, and those of them that do not block SIGINT and
// SIGTERM (the kernel may hand the signal to any of these), read from /proc.
struct CloseSignalTakers {
    int threads = 0;
    std::vector<std::string> takers;
};

CloseSignalTakers ThreadsTakingCloseSignals(pid_t program) {
    const std::string tasks = "/proc/" + std::to_string(program) + "/task";
    CloseSignalTakers found;
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return found;
    const unsigned long long closing = 1ULL << (SIGINT - 1) | 1ULL << (SIGTERM - 1);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            ++found.threads;
            if ((std::stoull(line.substr(7), nullptr, 16) & closing) != closing) found.takers.push_back(entry->d_name);
        }
    }
    closedir(dir);
    return found;
}

TEST_F(Startup, SigintAndSigtermCloseTheWindowAndTheFinalShotIsWritten) {
    const SignalCase cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGINT, lockstep clock", SIGINT, true},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot = dir + "/final_" + std::to_string(c.signal) + (c.lockstep ? "_frames" : "") + ".png";
        std::vector<std::string> environment = {"MOWRA_VIDEO=headless", "MOWRA_FINAL_SHOT=" + shot};
        if (c.lockstep) environment.push_back("MOWRA_CLOCK=frames");
        RunOptions options;
        options.signal = c.signal;
        options.signalWhen = kNoScriptLine;
        // A signal handled on whichever thread it lands on can be held back or
        // lost there (so under ThreadSanitizer, now and then): no thread but
        // the one waiting for it may take it.
        CloseSignalTakers seen;
        options.beforeSignal = [&](pid_t program) { seen = ThreadsTakingCloseSignals(program); };
        const ProgramResult r = RunProgram(MOWRA_GAME_BINARY, environment, kTimeoutMs, options);
        EXPECT_GT(seen.threads, 0);
        EXPECT_LE(seen.takers.size(), 1u) << "threads that can take it: " << testing::PrintToString(seen.takers);
        ASSERT_TRUE(r.finished);
        EXPECT_TRUE(r.signalled);
        EXPECT_EQ(r.exitStatus, 0) << r.standardError;
        EXPECT_EQ(FirstLine(r.standardError), kNoScriptLine);
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng(shot, image, error)) << error;
        EXPECT_EQ(image.width, 240);
    }
}

TEST_F(Startup, AFinalShotThatCannotBeWrittenAtTheEndGivesStatus2) {
    // The folder is there at start and gone when the game is closed.
    const std::string shots = dir + "/shots";
    ASSERT_EQ(std::system(("mkdir -p '" + shots + "'").c_str()), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = kNoScriptLine;
    options.beforeSignal = [&](pid_t) { std::system(("rm -rf '" + shots + "'").c_str()); };
    const ProgramResult r = RunProgram(
        MOWRA_GAME_BINARY, {"MOWRA_VIDEO=headless", "MOWRA_FINAL_SHOT=" + shots + "/end.png"}, kTimeoutMs, options);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.signalled);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.standardError.find("mowra: final shot: cannot write '" + shots + "/end.png'"), std::string::npos)
        << r.standardError;
}

// --------------------------------------------------------------- lockstep

// Busy processes that load both cores while they live.
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        mowra_test::ChildProcess::Options options;
        options.args = {"-c", "while :; do :; done"};
        for (int i = 0; i < count; ++i) busy_.push_back(std::make_unique<mowra_test::ChildProcess>("/bin/sh", options));
    }

private:
    std::vector<std::unique_ptr<mowra_test::ChildProcess>> busy_;
};

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `script` (its shots named by `shots`, written into run folder `run`)
// in the lockstep clock; the final shot is "final".
void RunLockstep(const std::string& dir, const std::string& run, std::vector<std::string> environment,
                 const std::string& script) {
    const std::string folder = dir + "/" + run;
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    std::ofstream(folder + "/script.txt") << InDir(script, folder);
    environment.insert(environment.end(),
                       {"MOWRA_VIDEO=headless", "MOWRA_CLOCK=frames", "MOWRA_SCRIPT=" + folder + "/script.txt",
                        "MOWRA_FINAL_SHOT=" + folder + "/final.png"});
    const ProgramResult r = RunProgram(MOWRA_GAME_BINARY, environment, 120000);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
}

// The same run on an idle and on a loaded machine: every shot alike, byte for
// byte.
void ExpectSameRunsIdleAndLoaded(const std::string& dir, const std::vector<std::string>& environment,
                                 const std::string& script, const std::vector<std::string>& shots) {
    ASSERT_NO_FATAL_FAILURE(RunLockstep(dir, "idle", environment, script));
    {
        BusyProcesses busy(4);
        ASSERT_NO_FATAL_FAILURE(RunLockstep(dir, "loaded", environment, script));
    }
    for (const std::string& shot : shots) {
        SCOPED_TRACE(shot);
        const std::string idle = FileBytes(dir + "/idle/" + shot + ".png");
        ASSERT_FALSE(idle.empty());
        EXPECT_TRUE(idle == FileBytes(dir + "/loaded/" + shot + ".png")) << "the shots differ";
    }
}

TEST_F(Startup, ALockstepRunGivesTheSameShotsOnAnIdleAndALoadedMachine) {
    // Into a match at the first level by a drag that ends on its item, a tap
    // on a pit, keys, and shots between (screen pixels, y down).
    const std::string script =
        "wait 1500\n"
        "shot {DIR}/menu.png\n"
        "down 60 250\n"
        "move 100 200\n"
        "wait 60\n"
        "move 125 144\n"
        "up 125 144\n"
        "wait 1500\n"
        "shot {DIR}/board.png\n"
        "tap 45 193\n"
        "wait 450\n"
        "shot {DIR}/sowing.png\n"
        "key left 60\n"
        "key action 90\n"
        "wait 2500\n"
        "shot {DIR}/reply.png\n"
        "close\n";
    ExpectSameRunsIdleAndLoaded(dir, {}, script, {"menu", "board", "sowing", "reply", "final"});
    const std::string menu = FileBytes(dir + "/idle/menu.png");
    EXPECT_NE(menu, FileBytes(dir + "/idle/board.png")) << "the drag did not start the match";
    EXPECT_NE(FileBytes(dir + "/idle/board.png"), FileBytes(dir + "/idle/sowing.png")) << "the tap did not sow";
}

TEST_F(Startup, TheLoadingFrameIsTheSameInEveryLockstepRun) {
    struct Screen {
        const char* name;
        std::vector<std::string> environment;
        int scale;
    };
    const Screen screens[] = {
        {"555", {"MOWRA_PIXEL_FORMAT=555"}, 1},
        {"565", {"MOWRA_PIXEL_FORMAT=565"}, 1},
        {"888", {"MOWRA_PIXEL_FORMAT=888"}, 1},
        {"480x640", {"MOWRA_SCREEN=480x640"}, 2},
    };
    // One frame in: the first Loading frame; two: the second, drawn again.
    const std::string script = "wait 30\nshot {DIR}/first.png\nwait 30\nshot {DIR}/second.png\nclose\n";
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        const std::string folder = dir + "/" + screen.name;
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        ExpectSameRunsIdleAndLoaded(folder, screen.environment, script, {"first", "second", "final"});
        for (const char* shot : {"first", "second"}) {
            RgbImage image;
            std::string error;
            ASSERT_TRUE(ReadPng(folder + "/idle/" + shot + ".png", image, error)) << error;
            ExpectLoadingFrame(image, screen.scale, 0, 0);
        }
    }
}

}  // namespace
