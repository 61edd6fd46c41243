// The program's entry in a web page. WinMain's message loop, the game thread
// and the transport's thread are fibers on the page's one thread
// (fibers.cpp): main() starts the program on one and then schedules them
// all, so the message loop may block like the desktop's. The page passes
// device settings as MOWRA_* variables (from its address's query); a page
// always has its window, so the video setting defaults to it.
#include "platform/internal.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "platform/web/fibers.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace mowra::platform;
using mowra::device::kProgram;

constexpr int kExitBadSetup = 2;

// The program's main, on its fiber.
void RunProgram() {
    std::optional<mowra::device::Settings> settings = ReadSettings(kProgram.name);
    if (!settings) std::exit(kExitBadSetup);
    if (settings->video == mowra::device::Video::Auto) settings->video = mowra::device::Video::Window;
    StartDevice(*settings, 0);
    std::wstring line;
    const int result = WinMain(ProgramInstance(), nullptr, line.data(), SW_SHOW);
    std::exit(result);
}

}  // namespace

// The program ends through exit() on one of its fibers, while the page still
// holds the others' stacks: the runtime is ended for good, so that the page
// hears of it (onExit) and can start the game anew.
extern "C" [[noreturn]] void __wrap_exit(int status) {
    emscripten_force_exit(status);
    __builtin_unreachable();
}

int main() {
    std::thread(RunProgram).detach();
    mowra::platform::web::RunThreads();
}
