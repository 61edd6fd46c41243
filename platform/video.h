// The screen the device's window is shown on, and where its input comes
// from: one interface, three backends. `sdl/` is the desktop window, `web/`
// the page's canvas, `null/` no screen at all (headless: tests, servers,
// scripted runs). window.cpp and system.cpp talk to the screen only through
// this; only a backend's own files know what lies behind it.
#pragma once

#include "base/result.h"
#include "platform/internal.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace mowra::platform {

class VideoBackend {
public:
    virtual ~VideoBackend() = default;

    // True while its window is open (one at a time).
    virtual bool WindowOpen() const = 0;
    // Opens the window on the calling thread, which from then on runs its
    // events (in pump) and shows `frame`; its error gives the reason it cannot.
    virtual Result<void> OpenWindow(const std::string& titleUtf8, std::shared_ptr<ScreenFrame> frame) = 0;
    virtual void CloseWindow() = 0;
    // True on the thread that opened the window, while it is open.
    virtual bool OnWindowThread() const = 0;

    // On the window thread: turns pending screen events into device input
    // (pen, keys, focus, close: device.h) and shows the frame when it
    // changed. Elsewhere it does nothing.
    virtual void Pump() = 0;
    // A thread with nothing in its message queues waits here until something
    // may have arrived (it may return early). `lock` holds the message
    // queues' lock; `posted` is notified on every post.
    virtual void WaitForMessages(std::unique_lock<std::mutex>& lock, std::condition_variable& posted) = 0;
    // From any thread: a waiting window thread looks again (a post, a new
    // frame). Cheap when no window is open.
    virtual void Wake() = 0;

    // A message box on the screen, shown with or without the window; the
    // text is on standard error already.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;
};

// The backend the device runs with: the build's window backend when the
// settings ask for a window, else the null one.
VideoBackend& ActiveVideo();

// No screen: nothing is shown, a waiting thread waits for posts alone.
VideoBackend& TheNullVideo();
// The build's window: SDL's on the desktop (sdl/), the canvas in a page (web/).
VideoBackend& WindowVideo();

}  // namespace mowra::platform
