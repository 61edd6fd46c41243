// Settings storage, the presented screen and the test reset.
#include "platform/internal.h"
#include "platform/object.h"
#include "platform/touch_panel.h"
#include "platform/video.h"
#include "platform/winsock/device_network.h"

#include <atomic>
#include <chrono>

namespace mowra::platform {
namespace {

struct SettingsStore {
    std::mutex mutex;
    std::atomic<const device::Settings*> current{nullptr};
    // Settings stay alive once published, so a reader never sees freed memory.
    std::vector<std::unique_ptr<device::Settings>> all;
};

SettingsStore& store() {
    static SettingsStore* s = new SettingsStore;
    return *s;
}

struct Screen {
    std::mutex mutex;
    std::condition_variable presented;
    std::uint64_t presentCount = 0;  // guarded by mutex
    std::shared_ptr<ScreenFrame> frame;
};

Screen& screen() {
    static Screen* s = new Screen;
    return *s;
}

}  // namespace

void installSettings(const device::Settings& settings) {
    std::lock_guard lock(store().mutex);
    store().all.push_back(std::make_unique<device::Settings>(settings));
    store().current.store(store().all.back().get(), std::memory_order_release);
}

std::vector<std::uint8_t> ScreenFrame::rgb() {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) decodeRow(layout, row(y), 0, width, &out[static_cast<std::size_t>(y) * width * 3]);
    return out;
}

void presentFrame(ScreenFrame& frame, const std::function<void(ScreenFrame&)>& draw) {
    // The game read its input after the previous frame: what it has seen may
    // now change.
    panel::presentBegun();
    const bool lockstep = lockstepClock();
    if (!lockstep) waitForRefresh();
    {
        std::lock_guard lock(frame.mutex);
        draw(frame);
        frame.dirty = true;
    }
    {
        std::lock_guard lock(screen().mutex);
        ++screen().presentCount;
    }
    screen().presented.notify_all();
    videoBackend().wake();
    if (lockstep) advanceFrame();
}

std::shared_ptr<ScreenFrame> presentedScreen() {
    std::lock_guard lock(screen().mutex);
    if (!screen().frame) {
        const auto& s = device::settings();
        screen().frame = std::make_shared<ScreenFrame>(s.screenWidth, s.screenHeight, deviceLayout());
    }
    return screen().frame;
}

void setPresentedScreen(std::shared_ptr<ScreenFrame> frame) {
    std::lock_guard lock(screen().mutex);
    screen().frame = std::move(frame);
}

void resetScreen() {
    std::lock_guard lock(screen().mutex);
    screen().frame.reset();
}

}  // namespace mowra::platform

namespace mowra::device {

using namespace mowra::platform;

const Settings& settings() {
    const Settings* s = store().current.load(std::memory_order_acquire);
    if (s != nullptr) return *s;
    // Not started: a test's defaults, headless.
    std::lock_guard lock(store().mutex);
    if ((s = store().current.load(std::memory_order_acquire)) != nullptr) return *s;
    store().all.push_back(std::make_unique<Settings>());
    store().current.store(store().all.back().get(), std::memory_order_release);
    return *store().all.back();
}

void start(const Settings& settings) { startDevice(settings, 0); }

void resetForTests(const Settings& newSettings, DWORD startTick) { startDevice(newSettings, startTick); }

}  // namespace mowra::device

namespace mowra::platform {

void startDevice(const device::Settings& newSettings, DWORD startTick) {
    installSettings(newSettings);
    Winsock::ConfigureDeviceNetwork({!newSettings.noSockets, newSettings.netMap, newSettings.connectTimeoutMs});
    resetWindows();
    resetSystemState();
    resetKeys();
    forgetAllHandles();
    resetScreen();
    panel::reset();
    resetClock(newSettings, startTick);
}

}  // namespace mowra::platform

namespace mowra::device {

std::uint32_t Frame::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

Frame presentedFrame() {
    auto frame = presentedScreen();
    Frame out;
    out.width = frame->width;
    out.height = frame->height;
    std::lock_guard lock(frame->mutex);
    out.rgb = frame->rgb();
    return out;
}

std::uint64_t presentCount() {
    std::lock_guard lock(screen().mutex);
    return screen().presentCount;
}

bool waitForPresent(std::uint64_t after, int timeoutMs) {
    std::unique_lock lock(screen().mutex);
    return screen().presented.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [after] { return screen().presentCount > after; });
}

}  // namespace mowra::device
