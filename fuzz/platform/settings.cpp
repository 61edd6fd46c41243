// Device settings: the input is split at newlines into the values of the
// MOWRA_* variables in turn; whatever they hold, parsing either fails with a
// message naming a variable or gives settings within their documented ranges.
#include "platform/settings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const names[] = {
        "MOWRA_VIDEO",    "MOWRA_SCREEN",     "MOWRA_ZOOM",       "MOWRA_PIXEL_FORMAT",      "MOWRA_SPEED",
        "MOWRA_SCRIPT",   "MOWRA_FINAL_SHOT", "MOWRA_NO_SOCKETS", "MOWRA_NO_ORIENTATION",    "MOWRA_NO_HOTKEYS",
        "MOWRA_FRAME_MS", "MOWRA_CLOCK",      "MOWRA_NET_MAP",    "MOWRA_CONNECT_TIMEOUT_MS"};
    std::map<std::string, std::string> env;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (const char* name : names) {
        if (start > text.size()) break;
        const std::size_t end = std::min(text.find('\n', start), text.size());
        env[name] = text.substr(start, end - start);
        start = end + 1;
    }
    const auto result = mowra::platform::ParseSettings([&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
    if (!result.Ok()) {
        if (result.Failure().message.find("MOWRA_") == std::string::npos) std::abort();
        return 0;
    }
    const auto& s = *result;
    if (s.screenWidth < 16 || s.screenWidth > 4096 || s.screenHeight < 16 || s.screenHeight > 4096) std::abort();
    if (s.zoom < 1 || s.zoom > 8) std::abort();
    if (!std::isfinite(s.speed) || s.speed < 0.001 || s.speed > 10000) std::abort();
    if (s.frameMs < 1 || s.frameMs > 1000) std::abort();
    if (s.connectTimeoutMs < 1 || s.connectTimeoutMs > 600000) std::abort();
    if (s.lockstep && s.video != mowra::device::Video::Headless) std::abort();  // lockstep is headless only
    return 0;
}
