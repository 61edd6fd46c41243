// Windows and their message queues.
#pragma once

#include "platform/internal.h"
#include "platform/object.h"
#include "platform/video.h"

#include <cstdint>
#include <deque>
#include <string>
#include <thread>

namespace mowra::platform {

struct QueuedMessage {
    MSG msg;
    std::uint64_t sequence;  // global posting order, so queues merge fairly
};

struct Window : PlatformObject {
    static constexpr ObjectKind kKind = ObjectKind::Window;
    Window() : PlatformObject(kKind) {}

    WNDPROC procedure = nullptr;
    std::wstring className;
    std::wstring title;
    std::thread::id owner;               // the thread that created it
    std::shared_ptr<ScreenFrame> frame;  // what blits into its DC land in
    VideoBackend* shownOn = nullptr;     // the screen showing it, when one does
    std::deque<QueuedMessage> queue;     // guarded by the message hub's lock
};

// Posts a message to the main window the way the desktop does: pen and key
// input, focus and close. Consecutive pen moves are merged. Returns the
// message's sequence, or 0 without a main window or room in its queue.
std::uint64_t PostDeviceInput(UINT message, WPARAM wParam, LPARAM lParam);

// WM_CLOSE to the window; a window still being created gets it once it
// exists (the desktop may show it before then). False when there is none.
bool CloseWindowOrWhenCreated();

// Called once a window exists (the input script starts there).
void SetWindowCreatedHook(void (*hook)(HWND window));

// Called once, the first time a thread calls GetMessageW: the program is
// then running its message loop.
void SetMessageLoopHook(void (*hook)());

}  // namespace mowra::platform
