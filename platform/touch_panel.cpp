// The touch panel and the hardware buttons (see touch_panel.h).
#include "platform/touch_panel.h"

#include "platform/internal.h"
#include "platform/window.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace mowra::platform::panel {
namespace {

// Waiting moves beyond this many are dropped; changes of state never are.
constexpr std::size_t kMoveLimit = 10000;

struct Event {
    enum class Kind { PenDown, PenMove, PenUp, KeyDown, KeyUp };
    Kind kind;
    LPARAM point = 0;  // pen: client position
    WPARAM buttons = 0;  // pen move: MK_LBUTTON while down
    int virtualKey = 0;
};

// The last change delivered for the pen or one button.
struct Change {
    bool pending = false;                  // delivered, not yet known seen
    std::uint64_t sequence = 0;            // of its window message
    std::optional<std::uint64_t> seenAt;   // the present the game saw it after
};

struct Panel {
    std::mutex mutex;
    std::deque<Event> waiting;
    std::size_t waitingMoves = 0;
    std::uint64_t presentsBegun = 0;
    Change pen;
    std::array<Change, 256> keys;
    // What was asked for, ahead of delivery: filters desktop key repeat and
    // gives moves their button state.
    bool penAskedDown = false;
    std::array<bool, 256> keyAskedDown{};
};

Panel& panel() {
    static Panel* p = new Panel;
    return *p;
}

bool isPen(const Event& e) { return e.kind == Event::Kind::PenDown || e.kind == Event::Kind::PenUp; }
bool isKey(const Event& e) { return e.kind == Event::Kind::KeyDown || e.kind == Event::Kind::KeyUp; }

Change* changeOf(Panel& p, const Event& e) {
    if (isPen(e)) return &p.pen;
    if (isKey(e)) return &p.keys[static_cast<std::size_t>(e.virtualKey)];
    return nullptr;
}

// Callers hold the panel's lock in all of these.

// A change is due once the previous change of the same control was seen in
// a pass that has ended: a later frame has begun presenting.
bool due(const Panel& p, const Change* change) {
    if (change == nullptr || !change->pending) return true;
    return change->seenAt && p.presentsBegun > *change->seenAt;
}

void deliver(Panel& p, const Event& e) {
    std::uint64_t sequence = 0;
    switch (e.kind) {
        case Event::Kind::PenDown: sequence = postDeviceInput(WM_LBUTTONDOWN, MK_LBUTTON, e.point); break;
        case Event::Kind::PenMove: postDeviceInput(WM_MOUSEMOVE, e.buttons, e.point); break;
        case Event::Kind::PenUp: sequence = postDeviceInput(WM_LBUTTONUP, 0, e.point); break;
        case Event::Kind::KeyDown:
            setKeyState(e.virtualKey, true);
            sequence = postDeviceInput(WM_KEYDOWN, static_cast<WPARAM>(e.virtualKey), 0);
            break;
        case Event::Kind::KeyUp:
            setKeyState(e.virtualKey, false);
            sequence = postDeviceInput(WM_KEYUP, static_cast<WPARAM>(e.virtualKey), 0);
            break;
    }
    if (Change* change = changeOf(p, e)) {
        // Without a window nobody samples: nothing to wait for.
        *change = Change{sequence != 0, sequence, std::nullopt};
    }
}

void deliverDue(Panel& p) {
    while (!p.waiting.empty() && due(p, changeOf(p, p.waiting.front()))) {
        const Event e = p.waiting.front();
        p.waiting.pop_front();
        if (e.kind == Event::Kind::PenMove) --p.waitingMoves;
        deliver(p, e);
    }
}

// Records what was asked for (ahead of delivery) and queues the event.
void submit(Event e) {
    Panel& p = panel();
    std::lock_guard lock(p.mutex);
    switch (e.kind) {
        case Event::Kind::PenDown: p.penAskedDown = true; break;
        case Event::Kind::PenUp: p.penAskedDown = false; break;
        case Event::Kind::PenMove: e.buttons = p.penAskedDown ? MK_LBUTTON : 0; break;
        // A held key repeats on the desktop; the device sees one press.
        case Event::Kind::KeyDown:
            if (std::exchange(p.keyAskedDown[static_cast<std::size_t>(e.virtualKey)], true)) return;
            break;
        case Event::Kind::KeyUp:
            if (!std::exchange(p.keyAskedDown[static_cast<std::size_t>(e.virtualKey)], false)) return;
            break;
    }
    if (e.kind == Event::Kind::PenMove) {
        // Consecutive waiting moves merge into the latest, as the queue does.
        if (!p.waiting.empty() && p.waiting.back().kind == Event::Kind::PenMove) {
            p.waiting.back() = e;
        } else if (p.waitingMoves < kMoveLimit) {
            p.waiting.push_back(e);
            ++p.waitingMoves;
        }
    } else {
        p.waiting.push_back(e);
    }
    deliverDue(p);
}

LPARAM clientPoint(int x, int y) {
    const auto& s = device::settings();
    x = std::clamp(x, 0, s.screenWidth - 1);
    y = std::clamp(y, 0, s.screenHeight - 1);
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

}  // namespace

void presentBegun() {
    Panel& p = panel();
    std::lock_guard lock(p.mutex);
    ++p.presentsBegun;
    // Changes the window thread handled before this frame began are seen by
    // the game's read right after it.
    const std::uint64_t handled = handledSequence();
    auto markSeen = [&](Change& c) {
        if (c.pending && !c.seenAt && handled >= c.sequence) c.seenAt = p.presentsBegun;
    };
    markSeen(p.pen);
    for (Change& c : p.keys) markSeen(c);
    deliverDue(p);
}

void reset() {
    Panel& p = panel();
    std::lock_guard lock(p.mutex);
    p.waiting.clear();
    p.waitingMoves = 0;
    p.presentsBegun = 0;
    p.pen = {};
    p.keys.fill({});
    p.penAskedDown = false;
    p.keyAskedDown.fill(false);
}

}  // namespace mowra::platform::panel

using mowra::platform::panel::Event;
using mowra::platform::panel::clientPoint;
using mowra::platform::panel::submit;

void mowra::device::penDown(int x, int y) { submit({Event::Kind::PenDown, clientPoint(x, y)}); }
void mowra::device::penMove(int x, int y) { submit({Event::Kind::PenMove, clientPoint(x, y)}); }
void mowra::device::penUp(int x, int y) { submit({Event::Kind::PenUp, clientPoint(x, y)}); }

void mowra::device::keyDown(int virtualKey) {
    if (virtualKey >= 0 && virtualKey < 256) submit({Event::Kind::KeyDown, 0, 0, virtualKey});
}

void mowra::device::keyUp(int virtualKey) {
    if (virtualKey >= 0 && virtualKey < 256) submit({Event::Kind::KeyUp, 0, 0, virtualKey});
}
