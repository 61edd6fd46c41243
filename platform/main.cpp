// The program's entry: answers --help and --version, starts the device from
// the environment, runs the game's WinMain on this (the main) thread and
// ends with its result. SIGINT and SIGTERM close the window as the desktop's
// close button does.
#include "base/program_messages.h"
#include "platform/codepage.h"
#include "platform/internal.h"
#include "platform/program.h"
#include "platform/script.h"
#include "platform/sdl/display_start.h"
#include "platform/settings.h"
#include "platform/window.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace mowra::platform;
using mowra::device::kProgram;

// A wrong command line, or a device setting, the input script or a shot is bad.
constexpr int kExitBadSetup = 2;

void SayWhy(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram.name, message.c_str()); }

// ------------------------------------------------------------ command line
const char kDeviceHelp[] =
    "Device settings (environment variables; see docs/device.md):\n"
    "  MOWRA_VIDEO=sdl|headless       a desktop window, or none (default: sdl when a display is reachable)\n"
    "  MOWRA_SCREEN=WxH               device screen (240x320)\n"
    "  MOWRA_ZOOM=N                   desktop window zoom, 1 to 8 (2; kept within the desktop)\n"
    "  MOWRA_PIXEL_FORMAT=F           565, 555, 888, 444, 24 or 8 (565)\n"
    "  MOWRA_SPEED=X                  the device clock runs X times faster (1)\n"
    "  MOWRA_FRAME_MS=N               ms between presented frames, 1 to 1000 (30)\n"
    "  MOWRA_CLOCK=real|frames        frames: the clock advances one frame per presented frame,\n"
    "                                 so a script gives the same frames on any load (headless)\n"
    "  MOWRA_SCRIPT=FILE              input script to play once the window exists\n"
    "  MOWRA_FINAL_SHOT=FILE.png      the last presented screen, written at the end\n"
    "  MOWRA_NET_MAP=A:P=B:Q          the device's network sends connections for A:P to B:Q\n"
    "  MOWRA_CONNECT_TIMEOUT_MS=N     a connection not answered within N ms of real time fails,\n"
    "                                 1 to 600000 (3000)\n"
    "  MOWRA_NO_SOCKETS=1, MOWRA_NO_ORIENTATION=1, MOWRA_NO_HOTKEYS=1\n"
    "                                 the device lacks Winsock, display rotation, UnregisterFunc1\n"
    "SIGINT (Ctrl+C) or SIGTERM closes the window; a second one ends the program at once.\n"
    "Exit status 2: a bad device setting, input script or shot.\n";

void PrintHelp() {
    std::printf("%s\n%s", kProgram.about, kDeviceHelp);
    std::fflush(stdout);
}

int Refuse(const std::string& what) { return mowra::RefuseCommandLine(kProgram.name, what); }

// Reads the command line WinMain gets into `line`. Returns the status to end
// with at once (0 after --help or --version, 2 after refusing the command
// line), or nullopt to go on.
std::optional<int> ReadCommandLine(int argc, char** argv, std::wstring& line) {
    std::string text;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options) {
            if (argument == "--help" || argument == "-h") {
                PrintHelp();
                return 0;
            }
            if (argument == "--version") {
                std::printf("%s %s\n", kProgram.name, kProgram.version);
                return 0;
            }
            if (argument == "--") {
                options = false;
                continue;
            }
            if (argument.size() > 1 && argument[0] == '-') return Refuse("unknown option '" + argument + "'");
        }
        if (!kProgram.takesArguments) return Refuse("unexpected argument '" + argument + "' (it takes none)");
        options = false;  // the rest is the program's
        if (!text.empty()) text += ' ';
        text += argument;
    }
    line = Utf8ToWide(text);
    return std::nullopt;
}

// ---------------------------------------------------------------- settings
// The device settings, with the desktop's display started when they ask for a
// window, or an automatic one when a display is there; nullopt after saying
// what is wrong.
std::optional<mowra::device::Settings> DesktopSettings(const EnvLookup& environment) {
    std::optional<mowra::device::Settings> settings = ReadSettings(kProgram.name, environment);
    if (!settings) return std::nullopt;
    mowra::device::Settings& s = *settings;
    if (s.video == mowra::device::Video::Window) {
        const DisplayStart display = StartDisplay(environment);
        if (!display.started) {
            SayWhy("MOWRA_VIDEO=sdl but " +
                   (display.display.empty() ? std::string("no display is named (DISPLAY, WAYLAND_DISPLAY)")
                                            : "the display " + display.display + " cannot be used") +
                   ": " + display.reason);
            return std::nullopt;
        }
    } else if (s.video == mowra::device::Video::Auto) {
        s.video = mowra::device::Video::Headless;
        if (!NamedDisplay(environment).empty()) {
            const DisplayStart display = StartDisplay(environment);
            if (display.started) {
                s.video = mowra::device::Video::Window;
            } else {
                std::fprintf(stderr, "%s: no window: the display %s cannot be used (%s); running headless\n",
                             kProgram.name, display.display.c_str(), display.reason.c_str());
            }
        }
    }
    return s;
}

// A final shot that cannot be written is found out now, not after the run:
// what is wrong with the path, or nothing.
std::string FinalShotProblem(const std::string& path) {
    auto refused = [&](const char* why) { return "MOWRA_FINAL_SHOT: cannot write '" + path + "': " + why; };
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return refused(std::strerror(EISDIR));
    const std::string probe = path + ".part";  // the name the shot is written under first
    FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) return refused(std::strerror(errno));
    std::fclose(file);
    std::remove(probe.c_str());
    return {};
}

// Runs as the process ends, with its exit status. A shot that cannot be
// written turns a clean end into status 2.
void WriteFinalShot(int status, void*) {
    const std::string& path = mowra::device::DeviceSettings().finalShot;
    const mowra::Result<void> written = mowra::device::WritePng(path, mowra::device::PresentedFrame());
    if (written) return;
    std::fprintf(stderr, "%s: final shot: %s\n", kProgram.name, written.Failure().message.c_str());
    if (status == 0) {
        std::fflush(nullptr);
        _exit(kExitBadSetup);
    }
}

// A script that stops at a shot it cannot write, or at a bad streamed line,
// ends the program at once with status 2 (on the script's thread).
void EndOnScriptFailure(const mowra::Error& error) {
    SayWhy("input script: " + error.message);
    std::exit(kExitBadSetup);
}

// Headless without a script nothing shows that the game runs: say so once
// the message loop is running.
void SayHowToStop() {
    std::fprintf(stderr, "%s: running headless with no input script (MOWRA_SCRIPT); Ctrl+C or SIGTERM closes it%s\n",
                 kProgram.name, mowra::device::DeviceSettings().finalShot.empty() ? "" : " and writes the final shot");
}

// ----------------------------------------------------------------- signals
// SIGINT and SIGTERM are blocked in every thread and taken by one thread with
// sigwait, so no handler runs on whichever thread the kernel picks (a
// sanitizer's runtime may hold such a handler back, or lose it, and the
// program would then never close). The first closes the window, as the
// desktop's close button does (the final shot is written, the status is 0);
// a second one ends the program at once.
void CatchCloseSignals() {
    const sigset_t closing = CloseSignals();
    // Threads made from here on start with them blocked too; device threads
    // made earlier were made with them blocked (CreateThread).
    pthread_sigmask(SIG_BLOCK, &closing, nullptr);
    std::thread([closing] {
        int received = 0;
        if (sigwait(&closing, &received) != 0) return;
        LeaveLockstep();                                // a run being stopped must not wait for frames
        if (!CloseWindowOrWhenCreated()) std::exit(0);  // no window: nothing to close
        if (sigwait(&closing, &received) != 0) return;
        sigset_t again;
        sigemptyset(&again);
        sigaddset(&again, received);
        pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
        raise(received);  // its default action: the program ends by it
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    std::wstring line;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, line)) return *status;
    // A display server that resets while the window starts closes the
    // connection under the X library's write: that write must fail (the start
    // is tried again) rather than end the program. The device's own sockets
    // never raise it.
    signal(SIGPIPE, SIG_IGN);
    CatchCloseSignals();
    const std::optional<mowra::device::Settings> read = DesktopSettings(ProcessEnvironment());
    if (!read) return kExitBadSetup;
    const mowra::device::Settings& settings = *read;
    if (!settings.finalShot.empty()) {
        if (const std::string problem = FinalShotProblem(settings.finalShot); !problem.empty()) {
            SayWhy(problem);
            return kExitBadSetup;
        }
    }
    if (!settings.script.empty()) {
        Script script = LoadScript(settings.script, settings.screenWidth, settings.screenHeight);
        if (!script.error.empty()) {
            SayWhy(script.error);
            return kExitBadSetup;
        }
        StartScriptWhenWindowExists(std::move(script), EndOnScriptFailure);
    } else if (settings.video == mowra::device::Video::Headless) {
        SetMessageLoopHook(SayHowToStop);
    }
    mowra::device::Start(settings);
    if (!settings.finalShot.empty()) on_exit(WriteFinalShot, nullptr);

    const int result = WinMain(ProgramInstance(), nullptr, line.data(), SW_SHOW);
    std::exit(result);  // the status is the result's low byte: -101 ends with 155
}
