// Hardware key state: "down now, or pressed since the last query".
#include "platform/internal.h"

#include <array>
#include <atomic>

namespace mowra::platform {
namespace {

struct KeyState {
    std::array<std::atomic<bool>, 256> down{};
    std::array<std::atomic<bool>, 256> pressed{};  // pressed since the last query
};

KeyState& keys() {
    static KeyState* k = new KeyState;
    return *k;
}

bool validKey(int vk) { return vk >= 0 && vk < 256; }

}  // namespace

void setKeyState(int virtualKey, bool down) {
    if (!validKey(virtualKey)) return;
    keys().down[virtualKey] = down;
    // A release leaves this flag set, so a key pressed and let go between two queries still
    // reports 0x0001.
    if (down) keys().pressed[virtualKey] = true;
}

void resetKeys() {
    for (int vk = 0; vk < 256; ++vk) {
        keys().down[vk] = false;
        keys().pressed[vk] = false;
    }
}

}  // namespace mowra::platform

using namespace mowra::platform;

SHORT GetAsyncKeyState(int virtualKey) {
    if (!validKey(virtualKey)) return 0;
    // Reading and clearing in one step keeps a press that arrives just afterwards for the next
    // query. A key pressed once and held gives 0x8001, then 0x8000.
    const bool pressed = keys().pressed[virtualKey].exchange(false);
    const bool down = keys().down[virtualKey].load();
    return static_cast<SHORT>((down ? 0x8000 : 0) | (pressed ? 0x0001 : 0));
}
