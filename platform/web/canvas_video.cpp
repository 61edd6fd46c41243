// The device's window in a web page: the window backend of the browser
// build (platform/video.h), over a <canvas>. The program runs on a pthread (the
// window thread); the page's own thread paints the canvas and turns mouse,
// touch and keys into calls to the mowra_web_* functions below, which only
// queue the input: the window thread hands it to the device in Pump(), as
// the desktop window does with SDL's events.
#include "platform/video.h"

#include <emscripten.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace mowra::platform::web {
namespace {

enum class InputKind { PenDown, PenMove, PenUp, KeyDown, KeyUp, Focus, Close };

struct Input {
    InputKind kind;
    int a = 0;  // x, a key, or focus gained
    int b = 0;  // y
};

struct Canvas {
    std::atomic<bool> open{false};
    std::thread::id thread;
    std::shared_ptr<ScreenFrame> frame;

    std::mutex mutex;  // guards what follows
    std::condition_variable changed;
    std::deque<Input> inputs;
    bool woken = false;
    // The last presented frame as RGBA rows, for the page; `shownRgba` is the
    // copy the page paints from, so painting never races a new frame.
    std::vector<std::uint8_t> rgba;
    std::uint32_t frameNumber = 0;
    std::vector<std::uint8_t> shownRgba;
    std::uint32_t shownNumber = 0;
};

Canvas& TheCanvas() {
    static Canvas* c = new Canvas;
    return *c;
}

void QueueInput(const Input& input) {
    Canvas& c = TheCanvas();
    {
        std::lock_guard lock(c.mutex);
        c.inputs.push_back(input);
    }
    c.changed.notify_all();
}

// The page's keys 0..8, in the order of the device's buttons.
int VkFromPageKey(int key) {
    static constexpr int kKeys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_ACTION, VK_APP1, VK_APP2, VK_APP3, VK_APP4};
    return key >= 0 && key < 9 ? kKeys[key] : -1;
}

void Deliver(const Input& input) {
    switch (input.kind) {
        case InputKind::PenDown: device::PenDown(input.a, input.b); break;
        case InputKind::PenMove: device::PenMove(input.a, input.b); break;
        case InputKind::PenUp: device::PenUp(input.a, input.b); break;
        case InputKind::KeyDown: device::KeyDown(input.a); break;
        case InputKind::KeyUp: device::KeyUp(input.a); break;
        case InputKind::Focus: device::ChangeFocus(input.a != 0); break;
        case InputKind::Close: device::RequestClose(); break;
    }
}

// Converts a newly presented frame to RGBA once, for the page to paint.
void ConvertFrame() {
    Canvas& c = TheCanvas();
    std::vector<std::uint8_t> rgb;
    {
        std::lock_guard lock(c.frame->mutex);
        if (!c.frame->dirty) return;
        rgb = c.frame->Rgb();
        c.frame->dirty = false;
    }
    std::lock_guard lock(c.mutex);
    c.rgba.resize(rgb.size() / 3 * 4);
    for (std::size_t i = 0, o = 0; i < rgb.size(); i += 3, o += 4) {
        c.rgba[o] = rgb[i];
        c.rgba[o + 1] = rgb[i + 1];
        c.rgba[o + 2] = rgb[i + 2];
        c.rgba[o + 3] = 0xFF;
    }
    ++c.frameNumber;
}

bool Active() { return TheCanvas().open.load(std::memory_order_acquire); }

Result<void> OpenWindow(const std::string& titleUtf8, std::shared_ptr<ScreenFrame> frame) {
    Canvas& c = TheCanvas();
    // clang-format off
    MAIN_THREAD_EM_ASM({ if (Module.mowraWindowOpened) Module.mowraWindowOpened(UTF8ToString($0), $1, $2); },
                       titleUtf8.c_str(), frame->width, frame->height);
    // clang-format on
    c.frame = std::move(frame);
    {
        std::lock_guard lock(c.frame->mutex);
        c.frame->dirty = true;
    }
    c.thread = std::this_thread::get_id();
    c.open.store(true, std::memory_order_release);
    ConvertFrame();
    return {};
}

void CloseWindow() {
    Canvas& c = TheCanvas();
    if (!c.open.exchange(false)) return;
    c.frame.reset();
}

bool OnWindowThread() { return Active() && TheCanvas().thread == std::this_thread::get_id(); }

void Pump() {
    Canvas& c = TheCanvas();
    std::deque<Input> inputs;
    {
        std::lock_guard lock(c.mutex);
        inputs.swap(c.inputs);
    }
    for (const Input& input : inputs) Deliver(input);
    ConvertFrame();
}

void WaitForEvents(int timeoutMs) {
    Canvas& c = TheCanvas();
    std::unique_lock lock(c.mutex);
    c.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return c.woken || !c.inputs.empty(); });
    c.woken = false;
}

void Wake() {
    Canvas& c = TheCanvas();
    if (!Active()) return;
    {
        std::lock_guard lock(c.mutex);
        c.woken = true;
    }
    c.changed.notify_all();
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    // Shown on the page; the game goes on as after OK.
    // clang-format off
    MAIN_THREAD_EM_ASM({ if (Module.mowraMessageBox) Module.mowraMessageBox(UTF8ToString($0), UTF8ToString($1)); },
                       caption.c_str(), text.c_str());
    // clang-format on
}

class CanvasVideo final : public VideoBackend {
public:
    bool WindowOpen() const override { return Active(); }
    Result<void> OpenWindow(const std::string& titleUtf8, std::shared_ptr<ScreenFrame> frame) override {
        return web::OpenWindow(titleUtf8, std::move(frame));
    }
    void CloseWindow() override { web::CloseWindow(); }
    bool OnWindowThread() const override { return web::OnWindowThread(); }
    void Pump() override {
        if (web::OnWindowThread()) web::Pump();
    }
    void WaitForMessages(std::unique_lock<std::mutex>& lock, std::condition_variable& posted) override {
        // The page's input and Wake() end the wait; a quit at the latest 100 ms later.
        if (!web::OnWindowThread()) return TheNullVideo().WaitForMessages(lock, posted);
        lock.unlock();
        WaitForEvents(100);
    }
    void Wake() override { web::Wake(); }
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        web::ShowMessageBox(caption, text);
    }
};

}  // namespace
}  // namespace mowra::platform::web

namespace mowra::platform {

VideoBackend& WindowVideo() {
    static web::CanvasVideo* video = new web::CanvasVideo;
    return *video;
}

}  // namespace mowra::platform

// ------------------------------------------------ called by the page's thread
extern "C" {

// kind 0 down, 1 move, 2 up; x, y in screen pixels.
EMSCRIPTEN_KEEPALIVE void mowra_web_pen(int kind, int x, int y) {
    using mowra::platform::web::InputKind;
    const InputKind kinds[] = {InputKind::PenDown, InputKind::PenMove, InputKind::PenUp};
    if (kind < 0 || kind > 2) return;
    mowra::platform::web::QueueInput({kinds[kind], x, y});
}

EMSCRIPTEN_KEEPALIVE void mowra_web_key(int pageKey, int down) {
    using mowra::platform::web::InputKind;
    const int vk = mowra::platform::web::VkFromPageKey(pageKey);
    if (vk >= 0) mowra::platform::web::QueueInput({down ? InputKind::KeyDown : InputKind::KeyUp, vk});
}

EMSCRIPTEN_KEEPALIVE void mowra_web_focus(int gained) {
    mowra::platform::web::QueueInput({mowra::platform::web::InputKind::Focus, gained != 0});
}

// The newest frame as RGBA rows when it is newer than the one taken last,
// else null. The pointer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* mowra_web_take_frame() {
    auto& c = mowra::platform::web::TheCanvas();
    std::lock_guard lock(c.mutex);
    if (c.frameNumber == c.shownNumber || c.rgba.empty()) return nullptr;
    c.shownRgba = c.rgba;
    c.shownNumber = c.frameNumber;
    return c.shownRgba.data();
}

// How many frames the window has shown (the page's figures).
EMSCRIPTEN_KEEPALIVE std::uint32_t mowra_web_frame_count() {
    auto& c = mowra::platform::web::TheCanvas();
    std::lock_guard lock(c.mutex);
    return c.frameNumber;
}

}  // extern "C"
