// Hardware key state: "down now, or pressed since the last query".
#include "platform/internal.h"

#include <array>
#include <atomic>

namespace mowra::platform {
namespace {

// Holds each virtual key's state in two atomic flags, so one thread can set keys while another
// queries them. Codes outside 0 to 255 are ignored when set and read as 0.
struct KeyState {
    std::array<std::atomic<bool>, 256> down{};
    std::array<std::atomic<bool>, 256> pressed{};  // pressed since the last query
};

KeyState& Keys() {
    static KeyState* k = new KeyState;
    return *k;
}

bool ValidKey(int vk) { return vk >= 0 && vk < 256; }

}  // namespace

void SetKeyState(int virtualKey, bool down) {
    if (!ValidKey(virtualKey)) return;
    Keys().down[virtualKey] = down;
    if (down) Keys().pressed[virtualKey] = true;
}

void ResetKeys() {
    for (int vk = 0; vk < 256; ++vk) {
        Keys().down[vk] = false;
        Keys().pressed[vk] = false;
    }
}

}  // namespace mowra::platform

using namespace mowra::platform;

SHORT GetAsyncKeyState(int virtualKey) {
    if (!ValidKey(virtualKey)) return 0;
    const bool pressed = Keys().pressed[virtualKey].exchange(false);
    const bool down = Keys().down[virtualKey].load();
    // A held key gives 0x8001 at the first query after the press and 0x8000 at the next; a tap
    // released before the query gives 0x0001.
    return static_cast<SHORT>((down ? 0x8000 : 0) | (pressed ? 0x0001 : 0));
}
