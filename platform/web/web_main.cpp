// The program's entry in a web page. The page starts it on a pthread of its
// own (the module is linked with PROXY_TO_PTHREAD), so WinMain's message loop
// may block like the desktop's while the page's thread stays free. The page
// passes device settings as MOWRA_* variables (from its address's query); a
// page always has its window, so the video setting defaults to it.
#include "platform/internal.h"
#include "platform/program.h"
#include "platform/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace mowra::platform;
using mowra::device::kProgram;

constexpr int kExitBadSetup = 2;

}  // namespace

int main() {
    std::optional<mowra::device::Settings> settings = readSettings(kProgram.name);
    if (!settings) std::exit(kExitBadSetup);
    if (settings->video == mowra::device::Video::Auto) settings->video = mowra::device::Video::Sdl;
    startDevice(*settings, 0);
    std::wstring line;
    const int result = WinMain(programInstance(), nullptr, line.data(), SW_SHOW);
    std::exit(result);
}
