// Input scripts: any text either parses into commands that respect the
// screen and the limits, or fails with a FILE:LINE message and no commands.
#include "platform/script.h"
#include "platform/win32.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto script = mowra::platform::ParseScript(text, "fuzz.txt", 240, 320);
    if (!script.error.empty()) {
        // rfind with position 0 can match only at the start, so this tests for a prefix, which is
        // the file name given to ParseScript.
        if (!script.commands.empty() || script.error.rfind("fuzz.txt:", 0) != 0) std::abort();
        return 0;
    }
    using Kind = mowra::platform::ScriptCommand::Kind;
    for (const auto& c : script.commands) {
        switch (c.kind) {
            case Kind::Tap:
            case Kind::Down:
            case Kind::Move:
            case Kind::Up:
                // Coordinates count from zero on the 240 by 320 screen passed above, so 239 and
                // 319 are the last ones accepted.
                if (c.x < 0 || c.y < 0 || c.x >= 240 || c.y >= 320) std::abort();
                break;
            case Kind::Key:
                if (c.virtualKey == 0) std::abort();
                // A key carries a duration too, so it falls through to the same limit as a wait.
                [[fallthrough]];
            case Kind::Wait:
                // The limit is 86,400,000, which fits 32 unsigned bits; exactly that value still
                // passes.
                if (c.duration > 24u * 60 * 60 * 1000) std::abort();
                break;
            case Kind::Shot:
                if (c.path.empty() || c.path.find('#') != std::string::npos) std::abort();
                break;
            case Kind::Close: break;
        }
        // Reached for every kind, since the cases above break rather than return; lines count from
        // 1.
        if (c.line < 1) std::abort();
    }
    return 0;
}
