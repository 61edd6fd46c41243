// The desktop window (SDL2). Only the device's own code talks to SDL.
#pragma once

#include "platform/internal.h"

#include <memory>
#include <string>

namespace mowra::platform::sdl {

// Starts SDL's video. False with a reason when no display can be used.
bool initialise(std::string* error);

// True while the desktop window is open.
bool active();

// Opens the desktop window on the calling thread, which from then on runs its
// events (inside GetMessageW / PeekMessageW) and shows `frame` scaled by the zoom.
bool openWindow(const std::string& titleUtf8, std::shared_ptr<ScreenFrame> frame, std::string* error);
void closeWindow();
bool onWindowThread();

// On the window thread: turns pending desktop events into device input and
// shows the frame when it changed.
void pump();
// On the window thread: waits up to timeoutMs for a desktop event or a wake().
void waitForEvents(int timeoutMs);
// From any thread: makes waitForEvents return. Cheap when no window is open.
void wake();

void showMessageBox(const std::string& caption, const std::string& text);

}  // namespace mowra::platform::sdl
