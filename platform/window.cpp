// Window classes, the windows, and their message queues.
#include "platform/window.h"

#include "platform/codepage.h"
#include "platform/video.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <utility>

namespace mowra::platform {
namespace {

// A posted message beyond this many waiting in one queue is refused, as the
// desktop refuses it, rather than growing without bound.
constexpr std::size_t kQueueLimit = 10000;

// Holds what is posted to a thread rather than to a window. Quit is a flag and not a queued
// message, so TakeMessage can hold it back until no posted message matches.
struct ThreadQueue {
    std::deque<QueuedMessage> messages;
    bool quitPending = false;
    int quitCode = 0;
};

struct WindowClass {
    ATOM atom;
    WNDPROC procedure;
};

// The mutex is not recursive, and window procedures and hooks call functions that lock it, so it
// must be released before either is called.
struct Hub {
    std::mutex mutex;
    std::condition_variable posted;
    // One counter numbers the messages of all queues, which lets TakeMessage compare messages from
    // different queues by age.
    std::uint64_t nextSequence = 1;  // 0 means "not posted"
    std::map<std::wstring, WindowClass> classes;
    ATOM nextAtom = 0xC000;
    // The last entry is the main window: it receives device input and MainWindow returns it. If it
    // is destroyed, the one created before it takes over.
    std::vector<std::shared_ptr<Window>> windows;  // live, in creation order
    std::map<std::thread::id, ThreadQueue> threads;
    HWND focus = nullptr;
    void (*windowCreatedHook)(HWND) = nullptr;
    void (*messageLoopHook)() = nullptr;
    int windowsBeingCreated = 0;
    bool closeWhenCreated = false;  // a close asked for while one was being created
};

Hub& TheHub() {
    // Allocated once and not deleted, so threads and static destructors that run during exit still
    // find a valid hub.
    static Hub* h = new Hub;
    return *h;
}

// Class names may be atoms (small integers in the pointer).
bool IsAtom(LPCWSTR name) { return reinterpret_cast<UINT_PTR>(name) < 0x10000; }

// Callers hold the hub lock.
std::map<std::wstring, WindowClass>::iterator FindClass(LPCWSTR name) {
    auto& classes = TheHub().classes;
    // Null must be ruled out before the atom test, since it is below 0x10000 and would be looked
    // up as atom 0.
    if (name == nullptr) return classes.end();
    if (IsAtom(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(name));
        return std::find_if(classes.begin(), classes.end(), [atom](const auto& c) { return c.second.atom == atom; });
    }
    return classes.find(name);
}

std::shared_ptr<Window> LiveWindow(HWND handle) { return FindAs<Window>(handle); }

// Both bounds zero means no filter; otherwise the range is inclusive. With 0 and 10, messages 0 to
// 10 pass; with 5 and 0, nothing does.
bool PassesFilter(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

// Finds the oldest message for this thread (or for `window` alone) that passes
// the filter; *sequence is its posting sequence (0 for WM_QUIT). Callers hold
// the hub lock.
bool TakeMessage(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove, std::uint64_t* sequence) {
    *sequence = 0;
    std::deque<QueuedMessage>* bestQueue = nullptr;
    std::deque<QueuedMessage>::iterator best;
    // Each queue is in posting order, so its first match is its oldest. Across queues the lower
    // sequence wins: with first matches numbered 7 and 5, the 5 is taken.
    auto consider = [&](std::deque<QueuedMessage>& queue) {
        auto it = std::find_if(queue.begin(), queue.end(), [&](const QueuedMessage& q) {
            return PassesFilter(q.msg.message, filterMin, filterMax);
        });
        if (it != queue.end() && (bestQueue == nullptr || it->sequence < best->sequence)) {
            bestQueue = &queue;
            best = it;
        }
    };
    const auto self = std::this_thread::get_id();
    ThreadQueue& own = TheHub().threads[self];
    // A given window limits the search to its own queue, whichever thread owns it, and leaves out
    // messages posted to the thread. A pending quit is still reported below.
    if (window != nullptr) {
        for (auto& w : TheHub().windows)
            if (w.get() == window) consider(w->queue);
    } else {
        for (auto& w : TheHub().windows)
            if (w->owner == self) consider(w->queue);
        consider(own.messages);
    }
    if (bestQueue != nullptr) {
        *out = best->msg;
        *sequence = best->sequence;
        // The match may sit in the middle of the queue when the filter skipped earlier messages;
        // those stay in place for a later call.
        if (remove) bestQueue->erase(best);
        return true;
    }
    // Quit comes only after the matching posted messages, and it ignores both the window and the
    // filter. Looking without removing leaves it pending.
    if (own.quitPending) {
        *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(own.quitCode), 0);
        if (remove) own.quitPending = false;
        return true;
    }
    return false;
}

// The message's sequence, or 0 when the queue is full.
std::uint64_t Post(std::deque<QueuedMessage>& queue, const MSG& msg) {
    if (queue.size() >= kQueueLimit) return 0;
    // Numbering and appending happen under one hold of the hub lock, so every queue stays sorted
    // by sequence, as TakeMessage needs. A refused message uses up no number.
    queue.push_back({msg, TheHub().nextSequence++});
    return queue.back().sequence;
}

// The main window is the most recent one; its thread runs the message loop
// the device's input goes through, and stays the window thread after the
// window is gone (it still runs the loop until the program ends). Callers
// hold the hub lock.
void UpdateWindowThread() { SetWindowThread(TheHub().windows.back()->owner); }

}  // namespace

// The windows are moved out under the lock and their screens closed after it is released. No
// WM_DESTROY is sent, and the hooks and the atom and sequence counters keep their values.
void ResetWindows() {
    std::vector<std::shared_ptr<Window>> doomed;
    {
        std::lock_guard lock(TheHub().mutex);
        doomed.swap(TheHub().windows);
        TheHub().classes.clear();
        TheHub().threads.clear();
        TheHub().focus = nullptr;
    }
    for (auto& w : doomed)
        if (w->shownOn != nullptr) w->shownOn->CloseWindow();
}

void SetWindowCreatedHook(void (*hook)(HWND)) {
    std::lock_guard lock(TheHub().mutex);
    TheHub().windowCreatedHook = hook;
}

void SetMessageLoopHook(void (*hook)()) {
    std::lock_guard lock(TheHub().mutex);
    TheHub().messageLoopHook = hook;
}

bool CloseWindowOrWhenCreated() {
    {
        std::lock_guard lock(TheHub().mutex);
        if (TheHub().windows.empty()) {
            // With no window listed but one on its way, the request is remembered, and
            // CreateWindowExW posts the close when the window is listed.
            if (TheHub().windowsBeingCreated == 0) return false;
            TheHub().closeWhenCreated = true;
            return true;
        }
    }
    // The lock is released by now, because PostDeviceInput takes it again.
    return PostDeviceInput(WM_CLOSE, 0, 0) != 0;
}

std::uint64_t PostDeviceInput(UINT message, WPARAM wParam, LPARAM lParam) {
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(TheHub().mutex);
        if (TheHub().windows.empty()) return 0;
        Window& w = *TheHub().windows.back();
        // Only a move at the very end of the queue is overwritten, so order against other input is
        // kept: move, move becomes one message, while move, button, move stays three. The merged
        // message keeps its first time and sequence.
        if (message == WM_MOUSEMOVE && !w.queue.empty() && w.queue.back().msg.message == WM_MOUSEMOVE) {
            w.queue.back().msg.lParam = lParam;
            w.queue.back().msg.wParam = wParam;
            sequence = w.queue.back().sequence;
        } else {
            sequence = Post(w.queue, MakeMessage(&w, message, wParam, lParam));
        }
        // Reported while the lock is held, so no thread can take the message and call
        // WindowThreadTook before its posting is known.
        if (sequence != 0) DeviceInputPosted(sequence);
    }
    if (sequence == 0) return 0;
    // GetMessageW waits through the active screen, so the screen is woken as well as the condition
    // variable.
    TheHub().posted.notify_all();
    ActiveVideo().Wake();
    return sequence;
}

}  // namespace mowra::platform

using namespace mowra::platform;

// ------------------------------------------------------------------ classes
ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr ||
        IsAtom(windowClass->lpszClassName))
        return 0;
    std::lock_guard lock(TheHub().mutex);
    // A name that is already present keeps its old entry and the call fails. A new entry starts
    // empty and is filled in before the lock is released.
    auto [it, inserted] = TheHub().classes.try_emplace(windowClass->lpszClassName);
    if (!inserted) return 0;  // already registered
    it->second = WindowClass{TheHub().nextAtom++, windowClass->lpfnWndProc};
    return it->second.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    std::lock_guard lock(TheHub().mutex);
    auto it = FindClass(className);
    if (it == TheHub().classes.end()) return FALSE;
    // Windows record the class name, not the atom, so the check works the same whether the caller
    // passed a name or an atom.
    const bool inUse = std::any_of(TheHub().windows.begin(), TheHub().windows.end(),
                                   [&](const auto& w) { return w->className == it->first; });
    if (inUse) return FALSE;
    TheHub().classes.erase(it);
    return TRUE;
}

// ------------------------------------------------------------------ windows
HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     LPVOID) {
    auto window = std::make_shared<Window>();
    {
        std::lock_guard lock(TheHub().mutex);
        auto it = FindClass(className);
        if (it == TheHub().classes.end()) return nullptr;
        // Name and procedure are copied, so the window does not depend on the class entry once the
        // lock is released.
        window->className = it->first;
        window->procedure = it->second.procedure;
    }
    window->title = windowName != nullptr ? windowName : L"";
    window->owner = std::this_thread::get_id();
    {
        std::lock_guard lock(TheHub().mutex);
        ++TheHub().windowsBeingCreated;
    }
    // Lowers the count again on every way out, including a failed open. Its destructor takes the
    // hub lock, so no return after this point may happen with that lock held.
    struct Created {
        ~Created() {
            std::lock_guard lock(TheHub().mutex);
            --TheHub().windowsBeingCreated;
        }
    } created;
    const auto& s = mowra::device::DeviceSettings();
    window->frame = std::make_shared<ScreenFrame>(s.screenWidth, s.screenHeight, DeviceLayout());

    VideoBackend& screen = ActiveVideo();
    // Only the window that opens the screen records it in shownOn. Later windows find it open and
    // leave shownOn null, so destroying them does not close it.
    if (!screen.WindowOpen()) {
        const auto opened = screen.OpenWindow(WideToUtf8(window->title), window->frame);
        if (!opened) {
            std::fprintf(stderr, "%s: cannot open the desktop window: %s\n", program_invocation_short_name,
                         opened.Failure().message.c_str());
            return nullptr;
        }
        window->shownOn = &screen;
    }

    // The handle is registered before the window is listed, so whoever gets it from MainWindow can
    // already use it.
    HWND handle = AddHandle(window);
    void (*hook)(HWND) = nullptr;
    bool closeNow = false;
    {
        std::lock_guard lock(TheHub().mutex);
        TheHub().windows.push_back(window);
        UpdateWindowThread();
        hook = TheHub().windowCreatedHook;
        // Taking the request also clears it, so one early close request closes one window and not
        // the next one too.
        closeNow = std::exchange(TheHub().closeWhenCreated, false);
    }
    SetPresentedScreen(window->frame);
    // Called without the lock, so the hook may use the window functions. A remembered close is
    // posted after it, so the hook sees the window first.
    if (hook != nullptr) hook(handle);
    if (closeNow) PostDeviceInput(WM_CLOSE, 0, 0);
    return handle;
}

BOOL DestroyWindow(HWND handle) {
    auto window = LiveWindow(handle);
    if (!window) return FALSE;
    // WM_DESTROY is delivered while the window is still listed and its handle registered, so the
    // procedure can still use the handle.
    window->procedure(handle, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(TheHub().mutex);
        auto& windows = TheHub().windows;
        // Once it is off the list, TakeMessage no longer reaches its queue, so messages still
        // waiting there are not delivered. The local shared pointer keeps the object alive to the
        // end of this function.
        windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
        if (TheHub().focus == handle) TheHub().focus = nullptr;
        // The screen keeps showing the last frame, as a final shot expects.
    }
    RemoveHandle(handle);
    if (window->shownOn != nullptr && window->shownOn->OnWindowThread()) window->shownOn->CloseWindow();
    return TRUE;
}

// There is no visibility state to change, so these three calls only report whether the handle is a
// live window.
BOOL ShowWindow(HWND window, int) { return LiveWindow(window) ? TRUE : FALSE; }
BOOL UpdateWindow(HWND window) { return LiveWindow(window) ? TRUE : FALSE; }
BOOL SetForegroundWindow(HWND window) { return LiveWindow(window) ? TRUE : FALSE; }

// Only records the focus and posts no message. Null clears it; a dead handle returns null and
// leaves the focus as it was.
HWND SetFocus(HWND window) {
    if (window != nullptr && !LiveWindow(window)) return nullptr;
    std::lock_guard lock(TheHub().mutex);
    HWND previous = TheHub().focus;
    TheHub().focus = window;
    return previous;
}

// The window always covers the device screen; where it is asked to go is moot.
BOOL MoveWindow(HWND window, int, int, int, int, BOOL) { return LiveWindow(window) ? TRUE : FALSE; }

BOOL GetClientRect(HWND handle, RECT* rect) {
    auto window = LiveWindow(handle);
    if (!window || rect == nullptr) return FALSE;
    *rect = RECT{0, 0, window->frame->width, window->frame->height};
    return TRUE;
}

// The screen is whatever was blitted last; invalidating asks the desktop
// window to show it again and sends no WM_PAINT of its own.
BOOL InvalidateRect(HWND handle, const RECT*, BOOL) {
    if (handle != nullptr && !LiveWindow(handle)) return FALSE;
    ActiveVideo().Wake();
    return TRUE;
}

HWND mowra::device::MainWindow() {
    std::lock_guard lock(TheHub().mutex);
    return TheHub().windows.empty() ? nullptr : TheHub().windows.back().get();
}

// ----------------------------------------------------------------- messages
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    // The error value -1 is nonzero, so a caller that tests only for zero would take it for a
    // message.
    if (msg == nullptr) return -1;
    if (window != nullptr && !LiveWindow(window)) return -1;
    // Back at the message loop: whatever the window thread took before has
    // been through its window procedure and input sampling.
    WindowThreadAtMessageLoop();
    void (*hook)() = nullptr;
    {
        std::lock_guard lock(TheHub().mutex);
        // Swapping in null under the lock gives the hook to exactly one caller, even if two
        // threads arrive together.
        hook = std::exchange(TheHub().messageLoopHook, nullptr);
    }
    if (hook != nullptr) hook();
    for (;;) {
        VideoBackend& screen = ActiveVideo();
        screen.Pump();
        // The lock is held from the failed search into the wait, which receives it with the
        // condition variable. A post in between could otherwise be missed. After each wake the
        // loop searches again.
        std::unique_lock lock(TheHub().mutex);
        std::uint64_t sequence;
        if (TakeMessage(msg, window, filterMin, filterMax, true, &sequence)) {
            WindowThreadTook(sequence);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        screen.WaitForMessages(lock, TheHub().posted);
    }
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) return FALSE;
    ActiveVideo().Pump();
    std::lock_guard lock(TheHub().mutex);
    std::uint64_t sequence;
    // Without PM_REMOVE the message stays queued and is not reported as taken. A quit returns TRUE
    // here, unlike in GetMessageW.
    if (!TakeMessage(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, &sequence)) {
        WindowThreadFoundNothing();
        return FALSE;
    }
    if (removeFlags & PM_REMOVE) WindowThreadTook(sequence);
    return TRUE;
}

// No character messages are made from keys: the game reads keys by state.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) return 0;
    // The shared pointer keeps the window alive during the call, even if its procedure destroys
    // it. The procedure runs on the calling thread.
    auto window = LiveWindow(msg->hwnd);
    if (!window) return 0;
    return window->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(TheHub().mutex);
        // Without a window the message goes to the calling thread's own queue, which only that
        // thread reads.
        if (handle == nullptr) {
            if (Post(TheHub().threads[std::this_thread::get_id()].messages,
                     MakeMessage(nullptr, message, wParam, lParam)) == 0)
                return FALSE;
        } else {
            auto it = std::find_if(TheHub().windows.begin(), TheHub().windows.end(),
                                   [handle](const auto& w) { return w.get() == handle; });
            if (it == TheHub().windows.end()) return FALSE;
            if (Post((*it)->queue, MakeMessage(handle, message, wParam, lParam)) == 0) return FALSE;
        }
    }
    TheHub().posted.notify_all();
    ActiveVideo().Wake();
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
    // WM_DESTROY runs inside this call. Nothing here ends the message loop; that takes a
    // PostQuitMessage.
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard lock(TheHub().mutex);
        ThreadQueue& own = TheHub().threads[std::this_thread::get_id()];
        // A second call before the quit is taken replaces the exit code and does not queue another
        // quit.
        own.quitPending = true;
        own.quitCode = exitCode;
    }
    TheHub().posted.notify_all();
}

// --------------------------------------------------------------- device input
void mowra::device::RequestClose() { PostDeviceInput(WM_CLOSE, 0, 0); }
void mowra::device::ChangeFocus(bool focused) { PostDeviceInput(focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0); }
