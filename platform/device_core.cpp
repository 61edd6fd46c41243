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

// Keeps the device's current settings, its presented screen and a count of presents, and restarts
// the device from new settings. PresentFrame waits for its turn, runs the caller's draw function
// under the frame's mutex, then raises the count that WaitForPresent sleeps on. Published settings
// are read without a lock, while the screen pointer and the count share one mutex. PresentedFrame
// copies the presented screen out as RGB.
struct SettingsStore {
    std::mutex mutex;
    std::atomic<const device::Settings*> current{nullptr};
    // Settings stay alive once published, so a reader never sees freed memory.
    std::vector<std::unique_ptr<device::Settings>> all;
};

SettingsStore& TheSettingsStore() {
    static SettingsStore* s = new SettingsStore;
    return *s;
}

struct Screen {
    std::mutex mutex;
    std::condition_variable presented;
    std::uint64_t presentCount = 0;  // guarded by mutex
    std::shared_ptr<ScreenFrame> frame;
};

Screen& TheScreen() {
    static Screen* s = new Screen;
    return *s;
}

}  // namespace

void InstallSettings(const device::Settings& settings) {
    std::lock_guard lock(TheSettingsStore().mutex);
    TheSettingsStore().all.push_back(std::make_unique<device::Settings>(settings));
    TheSettingsStore().current.store(TheSettingsStore().all.back().get(), std::memory_order_release);
}

std::vector<std::uint8_t> ScreenFrame::Rgb() {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) DecodeRow(layout, Row(y), 0, width, &out[static_cast<std::size_t>(y) * width * 3]);
    return out;
}

void PresentFrame(ScreenFrame& frame, const std::function<void(ScreenFrame&)>& draw) {
    // The game read its input after the previous frame: what it has seen may
    // now change.
    panel::PresentBegun();
    // Read once, so a frame that began in lockstep still advances the clock at its end even if the
    // mode changes while it draws.
    const bool lockstep = LockstepClock();
    if (!lockstep) WaitForRefresh();
    {
        std::lock_guard lock(frame.mutex);
        draw(frame);
        frame.dirty = true;
    }
    {
        // The frame's mutex is already released here, so the two locks are not nested. Raising the
        // count under this mutex keeps a waiter from missing it between its check and its sleep.
        std::lock_guard lock(TheScreen().mutex);
        ++TheScreen().presentCount;
    }
    TheScreen().presented.notify_all();
    ActiveVideo().Wake();
    if (lockstep) AdvanceFrame();
}

std::shared_ptr<ScreenFrame> PresentedScreen() {
    std::lock_guard lock(TheScreen().mutex);
    if (!TheScreen().frame) {
        const auto& s = device::DeviceSettings();
        TheScreen().frame = std::make_shared<ScreenFrame>(s.screenWidth, s.screenHeight, DeviceLayout());
    }
    return TheScreen().frame;
}

void SetPresentedScreen(std::shared_ptr<ScreenFrame> frame) {
    std::lock_guard lock(TheScreen().mutex);
    TheScreen().frame = std::move(frame);
}

void ResetScreen() {
    std::lock_guard lock(TheScreen().mutex);
    // Drops only this reference: device contexts made earlier keep their old frame alive, and the
    // next PresentedScreen call makes a black one at the current settings' size.
    TheScreen().frame.reset();
}

}  // namespace mowra::platform

namespace mowra::device {

using namespace mowra::platform;

const Settings& DeviceSettings() {
    const Settings* s = TheSettingsStore().current.load(std::memory_order_acquire);
    if (s != nullptr) return *s;
    // Not started: a test's defaults, headless.
    std::lock_guard lock(TheSettingsStore().mutex);
    // Another thread may have published settings while this one waited for the mutex; without this
    // second check the defaults would replace them.
    if ((s = TheSettingsStore().current.load(std::memory_order_acquire)) != nullptr) return *s;
    TheSettingsStore().all.push_back(std::make_unique<Settings>());
    TheSettingsStore().current.store(TheSettingsStore().all.back().get(), std::memory_order_release);
    return *TheSettingsStore().all.back();
}

void Start(const Settings& settings) { StartDevice(settings, 0); }

void ResetForTests(const Settings& newSettings, DWORD startTick) { StartDevice(newSettings, startTick); }

}  // namespace mowra::device

namespace mowra::platform {

void StartDevice(const device::Settings& newSettings, DWORD startTick) {
    // Comes before ResetScreen, so a screen made after the reset takes its size and pixel layout
    // from the new settings.
    InstallSettings(newSettings);
    Winsock::ConfigureDeviceNetwork({!newSettings.noSockets, newSettings.netMap, newSettings.connectTimeoutMs});
    ResetWindows();
    ResetSystemState();
    ResetKeys();
    ForgetAllHandles();
    ResetScreen();
    panel::Reset();
    ResetClock(newSettings, startTick);
}

}  // namespace mowra::platform

namespace mowra::device {

std::uint32_t Frame::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    // Rows are packed without padding: with width 240, pixel (2, 1) starts at byte (240 + 2) * 3 =
    // 726.
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

Frame PresentedFrame() {
    auto frame = PresentedScreen();
    Frame out;
    out.width = frame->width;
    out.height = frame->height;
    std::lock_guard lock(frame->mutex);
    out.rgb = frame->Rgb();
    return out;
}

std::uint64_t PresentCount() {
    std::lock_guard lock(TheScreen().mutex);
    return TheScreen().presentCount;
}

bool WaitForPresent(std::uint64_t after, int timeoutMs) {
    std::unique_lock lock(TheScreen().mutex);
    // Gives false on timeout, and true at once if the count has already passed `after`.
    // StartDevice does not zero the count, so `after` should come from PresentCount rather than be
    // assumed to be 0.
    return TheScreen().presented.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [after] { return TheScreen().presentCount > after; });
}

}  // namespace mowra::device
