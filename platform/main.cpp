// The program's entry: starts the device from the environment, runs the
// game's WinMain on this (the main) thread and ends with its result.
#include "platform/codepage.h"
#include "platform/internal.h"
#include "platform/script.h"
#include "platform/sdl_video.h"
#include "platform/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace mowra::platform;

[[noreturn]] void failStart(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(2);
}

void writeFinalShot() {
    const std::string& path = mowra::device::settings().finalShot;
    std::string error;
    if (!mowra::device::writePng(path, mowra::device::presentedFrame(), &error))
        std::fprintf(stderr, "%s: final shot: %s\n", program_invocation_short_name, error.c_str());
}

mowra::device::Settings settingsFromEnvironment() {
    SettingsResult parsed = parseSettings(processEnvironment());
    if (!parsed.settings) failStart(parsed.error);
    mowra::device::Settings s = *parsed.settings;
    std::string error;
    if (s.video == mowra::device::Video::Sdl) {
        if (!sdl::initialise(&error)) failStart("MOWRA_VIDEO=sdl but no display can be used: " + error);
    } else if (s.video == mowra::device::Video::Auto) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
        s.video = display && sdl::initialise(&error) ? mowra::device::Video::Sdl : mowra::device::Video::Headless;
    }
    return s;
}

std::wstring commandLine(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return utf8ToWide(joined);
}

}  // namespace

int main(int argc, char** argv) {
    const mowra::device::Settings settings = settingsFromEnvironment();
    if (!settings.script.empty()) {
        Script script = loadScript(settings.script, settings.screenWidth, settings.screenHeight);
        if (!script.error.empty()) failStart(script.error);
        startScriptWhenWindowExists(std::move(script));
    }
    startDevice(settings, 0);
    if (!settings.finalShot.empty()) std::atexit(writeFinalShot);

    std::wstring line = commandLine(argc, argv);
    const int result = WinMain(programInstance(), nullptr, line.data(), SW_SHOW);
    std::exit(result);  // the status is the result's low byte: -101 ends with 155
}
