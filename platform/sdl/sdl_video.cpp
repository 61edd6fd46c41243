// The desktop window (SDL2), the device's window backend on Linux. Only
// the files in sdl/ talk to SDL.
#include "platform/sdl/sdl_video.h"

#include "platform/video.h"
#include "platform/window.h"

#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace mowra::platform::sdl {
namespace {

struct Desktop {
    std::atomic<bool> open{false};
    std::atomic<bool> wakePending{false};
    Uint32 wakeEvent = 0;
    std::thread::id thread;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The frame in the window's own format, when SDL would otherwise convert
    // and zoom in one step (its slow per-pixel path): converting at 1:1 first
    // keeps the zoom a plain copy of pixels.
    SDL_Texture* converted = nullptr;
    std::shared_ptr<ScreenFrame> frame;
    int zoom = 1;
    bool convert = false;               // the frame's layout has no SDL format: shown as RGB
    std::vector<std::uint8_t> staging;  // the converted frame
};

Desktop& TheDesktop() {
    static Desktop* d = new Desktop;
    return *d;
}

int VkFromKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_ACTION;
        case SDLK_F1: return VK_APP1;  // C
        case SDLK_F2: return VK_APP2;  // Start
        case SDLK_F3: return VK_APP3;  // A
        case SDLK_F4: return VK_APP4;  // B
        default: return -1;
    }
}

// The SDL format of a frame layout, so the frame is shown as it is.
Uint32 TextureFormat(const PixelLayout& layout) {
    const int bits = layout.bitsPerPixel;
    if (bits == 16 || bits == 32)
        return SDL_MasksToPixelFormatEnum(bits, layout.channels[0].mask, layout.channels[1].mask,
                                          layout.channels[2].mask, 0);
    if (bits == 24) return SDL_PIXELFORMAT_BGR24;  // a DIB's 24-bit pixels are blue, green, red bytes
    return SDL_PIXELFORMAT_UNKNOWN;
}

// SDL's stand-in drivers (offscreen, dummy) show nothing; a window counts
// only on a real display, or on the driver the user asked for by name.
bool RealDisplayDriver(const char* driver) {
    if (driver == nullptr) return false;
    if (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0) return true;
    const char* named = std::getenv("SDL_VIDEODRIVER");
    return named != nullptr && std::strstr(named, driver) != nullptr;
}

// Which game window on this display this is (0 for the first), so that a
// second game opens beside the first, not exactly over it. Each holds an
// abstract socket named after its place until its process ends.
int WindowPlace() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string display = x11 != nullptr ? x11 : wayland != nullptr ? wayland : "";
    for (int place = 0; place < 16; ++place) {
        const std::string name = std::string(1, '\0') + "mowra-window-" + display + "-" + std::to_string(place);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t length = std::min(name.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, name.data(), length);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length)) == 0)
            return place;  // the socket stays open: the place is ours
        close(fd);
    }
    return 0;
}

struct WindowCorner {
    bool centred = true;
    int x = 0;
    int y = 0;
};

// Where the game window at `place` (0 for the first on this display) opens.
// Two players on one machine want both boards in view: the first two
// windows stand side by side, the pair centred, where the desktop is wide
// enough. Otherwise the first is centred and each further one 32 pixels down
// and right of the one before, as far as the desktop allows.
WindowCorner WindowCornerAt(int place, int width, int height, const SDL_Rect& usable) {
    if (usable.w <= 0 || usable.h <= 0) return {};
    constexpr int kGap = 16;
    const int pairWidth = 2 * width + kGap;
    const int top = usable.y + std::max(0, (usable.h - height) / 2);
    if (pairWidth <= usable.w && place < 2) {
        const int left = usable.x + (usable.w - pairWidth) / 2;
        return {false, left + place * (width + kGap), top};
    }
    if (place == 0) return {};
    constexpr int kStep = 32;
    return {false, usable.x + std::clamp((usable.w - width) / 2 + place * kStep, 0, std::max(0, usable.w - width)),
            usable.y + std::clamp((usable.h - height) / 2 + place * kStep, 0, std::max(0, usable.h - height))};
}

void Show() {
    Desktop& d = TheDesktop();
    {
        std::lock_guard lock(d.frame->mutex);
        if (d.frame->dirty) {
            if (d.convert) {
                d.staging = d.frame->Rgb();
                SDL_UpdateTexture(d.texture, nullptr, d.staging.data(), d.frame->width * 3);
            } else {
                SDL_UpdateTexture(d.texture, nullptr, d.frame->pixels.data(), static_cast<int>(d.frame->stride));
            }
            d.frame->dirty = false;
        }
    }
    SDL_Texture* shown = d.texture;
    if (d.converted != nullptr && SDL_SetRenderTarget(d.renderer, d.converted) == 0) {
        SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
        SDL_SetRenderTarget(d.renderer, nullptr);
        shown = d.converted;
    }
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, shown, nullptr, nullptr);
    SDL_RenderPresent(d.renderer);
}

void HandleEvent(const SDL_Event& e) {
    Desktop& d = TheDesktop();
    if (e.type == d.wakeEvent) {
        d.wakePending = false;
        return;
    }
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) device::PenDown(e.button.x / d.zoom, e.button.y / d.zoom);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) device::PenUp(e.button.x / d.zoom, e.button.y / d.zoom);
            break;
        case SDL_MOUSEMOTION: device::PenMove(e.motion.x / d.zoom, e.motion.y / d.zoom); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int vk = VkFromKey(e.key.keysym.sym);
            if (vk < 0 || e.key.repeat) break;
            if (e.type == SDL_KEYDOWN)
                device::KeyDown(vk);
            else
                device::KeyUp(vk);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                device::RequestClose();
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                device::ChangeFocus(true);
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                device::ChangeFocus(false);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                Show();
            break;
        case SDL_QUIT: device::RequestClose(); break;  // also Ctrl+C in the terminal
        default: break;
    }
}

bool Active() { return TheDesktop().open.load(std::memory_order_acquire); }

Result<void> OpenWindow(const std::string& titleUtf8, std::shared_ptr<ScreenFrame> frame) {
    Desktop& d = TheDesktop();
    MOWRA_CHECK(Initialise());
    d.zoom = device::DeviceSettings().zoom;
    // The window must fit the desktop's usable area; the pen is mapped back
    // through whatever zoom it gets.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const int fits = std::max(1, std::min(usable.w / frame->width, usable.h / frame->height));
        if (d.zoom > fits) {
            std::fprintf(stderr, "%s: zoom %d does not fit the %dx%d desktop; the window uses zoom %d\n",
                         program_invocation_short_name, d.zoom, usable.w, usable.h, fits);
            d.zoom = fits;
        }
    }
    const int width = frame->width * d.zoom;
    const int height = frame->height * d.zoom;
    const WindowCorner corner = WindowCornerAt(WindowPlace(), width, height, usable);
    const int x = corner.centred ? SDL_WINDOWPOS_CENTERED : corner.x;
    const int y = corner.centred ? SDL_WINDOWPOS_CENTERED : corner.y;
    d.window = SDL_CreateWindow(titleUtf8.c_str(), x, y, width, height, SDL_WINDOW_SHOWN);
    if (d.window != nullptr) d.renderer = SDL_CreateRenderer(d.window, -1, 0);
    if (d.renderer != nullptr) {
        // The frame in its own layout when SDL has one for it; else as RGB.
        const Uint32 format = TextureFormat(frame->layout);
        d.convert = format == SDL_PIXELFORMAT_UNKNOWN;
        if (!d.convert)
            d.texture = SDL_CreateTexture(d.renderer, format, SDL_TEXTUREACCESS_STREAMING, frame->width, frame->height);
        if (d.texture == nullptr) {
            d.convert = true;
            d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame->width,
                                          frame->height);
        }
        const Uint32 windowFormat = SDL_GetWindowPixelFormat(d.window);
        Uint32 textureFormatUsed = 0;
        if (d.texture != nullptr && d.zoom > 1 && windowFormat != SDL_PIXELFORMAT_UNKNOWN &&
            SDL_QueryTexture(d.texture, &textureFormatUsed, nullptr, nullptr, nullptr) == 0 &&
            textureFormatUsed != windowFormat)
            d.converted =
                SDL_CreateTexture(d.renderer, windowFormat, SDL_TEXTUREACCESS_TARGET, frame->width, frame->height);
    }
    if (d.texture == nullptr) {
        const Error failed{SDL_GetError()};
        if (d.renderer) SDL_DestroyRenderer(d.renderer);
        if (d.window) SDL_DestroyWindow(d.window);
        d.renderer = nullptr;
        d.window = nullptr;
        return failed;
    }
    d.frame = std::move(frame);
    {
        std::lock_guard lock(d.frame->mutex);
        d.frame->dirty = true;
    }
    d.thread = std::this_thread::get_id();
    d.open.store(true, std::memory_order_release);
    Show();
    return {};
}

void CloseWindow() {
    Desktop& d = TheDesktop();
    if (!d.open.exchange(false)) return;
    if (d.converted != nullptr) SDL_DestroyTexture(d.converted);
    SDL_DestroyTexture(d.texture);
    SDL_DestroyRenderer(d.renderer);
    SDL_DestroyWindow(d.window);
    d.converted = nullptr;
    d.texture = nullptr;
    d.renderer = nullptr;
    d.window = nullptr;
    d.frame.reset();
}

bool OnWindowThread() { return Active() && TheDesktop().thread == std::this_thread::get_id(); }

void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
    bool dirty;
    {
        std::lock_guard lock(TheDesktop().frame->mutex);
        dirty = TheDesktop().frame->dirty;
    }
    if (dirty) Show();
}

void WaitForEvents(int timeoutMs) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeoutMs)) HandleEvent(e);
}

void Wake() {
    Desktop& d = TheDesktop();
    if (!Active() || d.wakePending.exchange(true)) return;
    SDL_Event e{};
    e.type = d.wakeEvent;
    if (SDL_PushEvent(&e) <= 0) d.wakePending = false;
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s: the message box cannot be shown: %s\n", program_invocation_short_name,
                     SDL_GetError());
}

class SdlVideo final : public VideoBackend {
public:
    bool WindowOpen() const override { return Active(); }
    Result<void> OpenWindow(const std::string& titleUtf8, std::shared_ptr<ScreenFrame> frame) override {
        return sdl::OpenWindow(titleUtf8, std::move(frame));
    }
    void CloseWindow() override { sdl::CloseWindow(); }
    bool OnWindowThread() const override { return sdl::OnWindowThread(); }
    void Pump() override {
        if (sdl::OnWindowThread()) sdl::Pump();
    }
    void WaitForMessages(std::unique_lock<std::mutex>& lock, std::condition_variable& posted) override {
        // SDL waits for its own events only: a post reaches this thread
        // through Wake(), and a quit at the latest 100 ms later.
        if (!sdl::OnWindowThread()) return TheNullVideo().WaitForMessages(lock, posted);
        lock.unlock();
        WaitForEvents(100);
    }
    void Wake() override { sdl::Wake(); }
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        sdl::ShowMessageBox(caption, text);
    }
};

}  // namespace

Result<void> Initialise() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return {};
    // A 240 x 320 picture needs no GPU; the software renderer also spares us
    // the GL driver's threads. SDL_RENDER_DRIVER in the environment still wins.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // SIGINT and SIGTERM are the device's to handle (they close the window).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only an X display named: when it fails, SDL's error should be about it,
    // not about a Wayland socket nobody named. SDL_VIDEODRIVER still wins.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 != nullptr && *x11 != '\0' && (wayland == nullptr || *wayland == '\0'))
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Error{SDL_GetError()};
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!RealDisplayDriver(driver)) {
        // The message is made first: quitting may free the driver's name.
        Error none{std::string("no X11 or Wayland display is reachable (SDL would use its '") +
                   (driver != nullptr ? driver : "?") + "' driver, which shows nothing)"};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return none;
    }
    TheDesktop().wakeEvent = SDL_RegisterEvents(1);
    return {};
}

}  // namespace mowra::platform::sdl

namespace mowra::platform {

VideoBackend& WindowVideo() {
    static sdl::SdlVideo* video = new sdl::SdlVideo;
    return *video;
}

}  // namespace mowra::platform
