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
    LPARAM point = 0;    // pen: client position
    WPARAM buttons = 0;  // pen move: MK_LBUTTON while down
    int virtualKey = 0;
};

// The last change delivered for the pen or one button.
struct Change {
    bool pending = false;                 // delivered, not yet known seen
    std::uint64_t sequence = 0;           // of its window message
    std::optional<std::uint64_t> seenAt;  // the present the game saw it after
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

Panel& ThePanel() {
    static Panel* p = new Panel;
    return *p;
}

bool IsPen(const Event& e) { return e.kind == Event::Kind::PenDown || e.kind == Event::Kind::PenUp; }
bool IsKey(const Event& e) { return e.kind == Event::Kind::KeyDown || e.kind == Event::Kind::KeyUp; }

Change* ChangeOf(Panel& p, const Event& e) {
    if (IsPen(e)) return &p.pen;
    if (IsKey(e)) return &p.keys[static_cast<std::size_t>(e.virtualKey)];
    return nullptr;
}

// Callers hold the panel's lock in all of these.

// A change is due once the previous change of the same control was seen in
// a pass that has ended: a later frame has begun presenting.
bool Due(const Panel& p, const Change* change) {
    if (change == nullptr || !change->pending) return true;
    return change->seenAt && p.presentsBegun > *change->seenAt;
}

void Deliver(Panel& p, const Event& e) {
    std::uint64_t sequence = 0;
    switch (e.kind) {
        case Event::Kind::PenDown: sequence = PostDeviceInput(WM_LBUTTONDOWN, MK_LBUTTON, e.point); break;
        case Event::Kind::PenMove: PostDeviceInput(WM_MOUSEMOVE, e.buttons, e.point); break;
        case Event::Kind::PenUp: sequence = PostDeviceInput(WM_LBUTTONUP, 0, e.point); break;
        case Event::Kind::KeyDown:
            SetKeyState(e.virtualKey, true);
            sequence = PostDeviceInput(WM_KEYDOWN, static_cast<WPARAM>(e.virtualKey), 0);
            break;
        case Event::Kind::KeyUp:
            SetKeyState(e.virtualKey, false);
            sequence = PostDeviceInput(WM_KEYUP, static_cast<WPARAM>(e.virtualKey), 0);
            break;
    }
    if (Change* change = ChangeOf(p, e)) {
        // Without a window nobody samples: nothing to wait for.
        *change = Change{sequence != 0, sequence, std::nullopt};
    }
}

void DeliverDue(Panel& p) {
    while (!p.waiting.empty() && Due(p, ChangeOf(p, p.waiting.front()))) {
        const Event e = p.waiting.front();
        p.waiting.pop_front();
        if (e.kind == Event::Kind::PenMove) --p.waitingMoves;
        Deliver(p, e);
    }
}

// Records what was asked for (ahead of delivery) and queues the event.
void Submit(Event e) {
    Panel& p = ThePanel();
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
    DeliverDue(p);
}

LPARAM ClientPoint(int x, int y) {
    const auto& s = device::DeviceSettings();
    x = std::clamp(x, 0, s.screenWidth - 1);
    y = std::clamp(y, 0, s.screenHeight - 1);
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

}  // namespace

void PresentBegun() {
    Panel& p = ThePanel();
    std::lock_guard lock(p.mutex);
    ++p.presentsBegun;
    // Changes the window thread handled before this frame began are seen by
    // the game's read right after it.
    const std::uint64_t handled = HandledSequence();
    auto markSeen = [&](Change& c) {
        if (c.pending && !c.seenAt && handled >= c.sequence) c.seenAt = p.presentsBegun;
    };
    markSeen(p.pen);
    for (Change& c : p.keys) markSeen(c);
    DeliverDue(p);
}

void Reset() {
    Panel& p = ThePanel();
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

using mowra::platform::panel::ClientPoint;
using mowra::platform::panel::Event;
using mowra::platform::panel::Submit;

void mowra::device::PenDown(int x, int y) { Submit({Event::Kind::PenDown, ClientPoint(x, y)}); }
void mowra::device::PenMove(int x, int y) { Submit({Event::Kind::PenMove, ClientPoint(x, y)}); }
void mowra::device::PenUp(int x, int y) { Submit({Event::Kind::PenUp, ClientPoint(x, y)}); }

void mowra::device::KeyDown(int virtualKey) {
    if (virtualKey >= 0 && virtualKey < 256) Submit({Event::Kind::KeyDown, 0, 0, virtualKey});
}

void mowra::device::KeyUp(int virtualKey) {
    if (virtualKey >= 0 && virtualKey < 256) Submit({Event::Kind::KeyUp, 0, 0, virtualKey});
}
