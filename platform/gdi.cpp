// Device contexts, bitmaps and blits. A blit into a window's device context
// lands in the window's frame (RGB) under the frame's lock, from any thread.
#include "platform/pixel_format.h"
#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mowra::platform {
namespace {

// Bitmaps above this many bytes are refused rather than attempted.
constexpr std::size_t kMaxBitmapBytes = std::size_t{256} << 20;

struct DeviceContext;

struct Bitmap : PlatformObject {
    static constexpr ObjectKind kKind = ObjectKind::Bitmap;
    Bitmap() : PlatformObject(kKind) {}

    int width = 0;
    int height = 0;
    bool bottomUp = true;
    std::size_t stride = 0;
    PixelLayout layout;
    BITMAPINFOHEADER header{};          // as GetObjectW reports it
    std::unique_ptr<std::uint8_t[]> bits;
    DeviceContext* selectedIn = nullptr; // guarded by gdiMutex()

    std::uint8_t* row(int y) { return bits.get() + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y); }
};

struct DeviceContext : PlatformObject {
    static constexpr ObjectKind kKind = ObjectKind::DeviceContext;
    DeviceContext() : PlatformObject(kKind) {}

    HWND window = nullptr;                 // window DCs: the window (for ReleaseDC)
    std::shared_ptr<ScreenFrame> frame;    // window DCs: where blits land
    std::shared_ptr<Bitmap> selected;      // memory DCs; guarded by gdiMutex()
};

std::mutex& gdiMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Memory DCs start with this 1 x 1 bitmap selected; selecting it back
// deselects the real one.
PlatformObject* stockBitmap() {
    static PlatformObject* stock = new Bitmap;
    return stock;
}

std::shared_ptr<Bitmap> allocateBitmap(int width, int height, bool bottomUp, const PixelLayout& layout) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t stride = rowStride(width, layout.bitsPerPixel);
    if (stride > kMaxBitmapBytes / static_cast<std::size_t>(height)) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bottomUp = bottomUp;
    bitmap->stride = stride;
    bitmap->layout = layout;
    bitmap->bits.reset(new (std::nothrow) std::uint8_t[stride * height]());
    if (!bitmap->bits) return nullptr;
    BITMAPINFOHEADER& h = bitmap->header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = bottomUp ? height : -height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(layout.bitsPerPixel);
    h.biCompression = layout.compression;
    h.biSizeImage = static_cast<DWORD>(stride * height);
    return bitmap;
}

PixelLayout deviceLayout() {
    using mowra::device::PixelFormat;
    static constexpr DWORD k565[3] = {0xF800, 0x07E0, 0x001F};
    static constexpr DWORD k444[3] = {0x0F00, 0x00F0, 0x000F};
    switch (mowra::device::settings().pixelFormat) {
        case PixelFormat::Rgb565: return *PixelLayout::make(16, BI_BITFIELDS, k565);
        case PixelFormat::Rgb555: return *PixelLayout::make(16, BI_RGB, nullptr);
        case PixelFormat::Rgb888: return *PixelLayout::make(32, BI_RGB, nullptr);
        case PixelFormat::Rgb444: return *PixelLayout::make(16, BI_BITFIELDS, k444);
        case PixelFormat::Rgb24: return *PixelLayout::make(24, BI_RGB, nullptr);
        case PixelFormat::Indexed8: return *PixelLayout::make(8, BI_RGB, nullptr);
    }
    return *PixelLayout::make(16, BI_BITFIELDS, k565);
}

// One side of a blit: a window's frame or a memory DC's bitmap.
struct Surface {
    std::shared_ptr<ScreenFrame> frame;
    std::shared_ptr<Bitmap> bitmap;
    int width() const { return frame ? frame->width : bitmap->width; }
    int height() const { return frame ? frame->height : bitmap->height; }
};

std::optional<Surface> surfaceOf(HDC handle) {
    auto dc = findAs<DeviceContext>(handle);
    if (!dc) return std::nullopt;
    if (dc->frame) return Surface{dc->frame, nullptr};
    std::lock_guard lock(gdiMutex());
    if (!dc->selected) return std::nullopt;
    return Surface{nullptr, dc->selected};
}

// Reads rows [y0, y0 + h) x columns [x0, x0 + w) of a surface as RGB.
void readRect(const Surface& s, int x0, int y0, int w, int h, std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(w) * h * 3);
    if (s.frame) {
        std::lock_guard lock(s.frame->mutex);
        for (int y = 0; y < h; ++y)
            std::memcpy(&out[static_cast<std::size_t>(y) * w * 3],
                        &s.frame->rgb[(static_cast<std::size_t>(y0 + y) * s.frame->width + x0) * 3],
                        static_cast<std::size_t>(w) * 3);
        return;
    }
    for (int y = 0; y < h; ++y)
        decodeRow(s.bitmap->layout, s.bitmap->row(y0 + y), x0, w, &out[static_cast<std::size_t>(y) * w * 3]);
}

}  // namespace
}  // namespace mowra::platform

using namespace mowra::platform;

HDC GetDC(HWND handle) {
    std::shared_ptr<Window> window;
    if (handle != nullptr) {
        window = findAs<Window>(handle);
        if (!window) return nullptr;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->window = handle;
    // The whole screen's DC draws on what the screen presents.
    dc->frame = window ? window->frame : presentedScreen();
    return addHandle(dc);
}

int ReleaseDC(HWND window, HDC handle) {
    auto dc = findAs<DeviceContext>(handle);
    if (!dc || !dc->frame || dc->window != window) return 0;
    removeHandle(handle);
    return 1;
}

HDC CreateCompatibleDC(HDC dc) {
    if (dc != nullptr && !findAs<DeviceContext>(dc)) return nullptr;
    return addHandle(std::make_shared<DeviceContext>());
}

BOOL DeleteDC(HDC handle) {
    auto dc = findAs<DeviceContext>(handle);
    if (!dc) return FALSE;
    {
        std::lock_guard lock(gdiMutex());
        if (dc->selected) dc->selected->selectedIn = nullptr;
        dc->selected.reset();
    }
    removeHandle(handle);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (dc != nullptr && !findAs<DeviceContext>(dc)) return nullptr;
    auto bitmap = allocateBitmap(width, height, true, deviceLayout());
    return bitmap ? addHandle(bitmap) : nullptr;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
    if (dc != nullptr && !findAs<DeviceContext>(dc)) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return nullptr;
    // The masks follow the 40-byte header, as the caller lays them out.
    DWORD masks[3] = {};
    if (h.biCompression == BI_BITFIELDS)
        std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
    auto layout = PixelLayout::make(h.biBitCount, h.biCompression, masks);
    if (!layout) return nullptr;
    // An 8 bpp palette is read only when the caller says how many entries it
    // holds; otherwise its memory may be shorter than 256 entries.
    if (layout->bitsPerPixel == 8 && h.biClrUsed > 0 && h.biClrUsed <= 256)
        std::copy(info->bmiColors, info->bmiColors + h.biClrUsed, layout->palette.begin());
    auto bitmap = allocateBitmap(h.biWidth, h.biHeight > 0 ? h.biHeight : -h.biHeight, h.biHeight > 0, *layout);
    if (!bitmap) return nullptr;
    if (bits != nullptr) *bits = bitmap->bits.get();
    return addHandle(bitmap);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    auto bitmap = findAs<Bitmap>(object);
    if (!bitmap) return 0;
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = bitmap->width;
    bm.bmHeight = bitmap->height;
    bm.bmWidthBytes = static_cast<LONG>(bitmap->stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(bitmap->layout.bitsPerPixel);
    bm.bmBits = bitmap->bits.get();
    if (out == nullptr) return static_cast<int>(sizeof(DIBSECTION));
    if (size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = bitmap->header;
        std::copy(bitmap->layout.reportedMasks.begin(), bitmap->layout.reportedMasks.end(), ds.dsBitfields);
        std::memcpy(out, &ds, sizeof ds);
        return static_cast<int>(sizeof ds);
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(out, &bm, sizeof bm);
        return static_cast<int>(sizeof bm);
    }
    return 0;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    auto dc = findAs<DeviceContext>(handle);
    if (!dc || dc->frame) return nullptr;  // only memory DCs hold bitmaps
    std::shared_ptr<Bitmap> bitmap;
    if (object != stockBitmap()) {
        bitmap = findAs<Bitmap>(object);
        if (!bitmap) return nullptr;
    }
    std::lock_guard lock(gdiMutex());
    if (bitmap && bitmap->selectedIn != nullptr && bitmap->selectedIn != dc.get()) return nullptr;
    HGDIOBJ previous = dc->selected ? static_cast<HGDIOBJ>(dc->selected.get()) : stockBitmap();
    if (dc->selected) dc->selected->selectedIn = nullptr;
    dc->selected = bitmap;
    if (bitmap) bitmap->selectedIn = dc.get();
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == stockBitmap()) return TRUE;
    auto bitmap = findAs<Bitmap>(object);
    if (!bitmap) return FALSE;
    {
        std::lock_guard lock(gdiMutex());
        if (bitmap->selectedIn != nullptr) return FALSE;  // still selected into a DC
    }
    return removeHandle(object) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    if (rop != SRCCOPY) return FALSE;
    auto target = surfaceOf(dst);
    auto source = surfaceOf(src);
    if (!target || !source) return FALSE;
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return FALSE;  // no mirroring
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return TRUE;

    // Nearest pixel: destination column dx samples the source at the centre of its span.
    auto sourceColumn = [&](long long d) { return srcX + static_cast<long long>(((2 * d + 1) * srcWidth) / (2LL * width)); };
    auto sourceRow = [&](long long d) { return srcY + static_cast<long long>(((2 * d + 1) * srcHeight) / (2LL * height)); };
    auto usable = [](long long v, int limit) { return v >= 0 && v < limit; };

    // The destination span whose pixels land inside the target and sample inside the source.
    auto span = [&](int origin, int size, int targetSize, auto sample, int sourceSize, int& first, int& end) {
        first = std::max(0, -origin);
        end = std::min(size, targetSize - origin);
        while (first < end && !usable(sample(first), sourceSize)) ++first;
        while (end > first && !usable(sample(end - 1), sourceSize)) --end;
    };
    int col0, col1, row0, row1;
    span(x, width, target->width(), sourceColumn, source->width(), col0, col1);
    span(y, height, target->height(), sourceRow, source->height(), row0, row1);
    if (col0 >= col1 || row0 >= row1) return TRUE;

    // Read the source part first, so a blit within one surface is safe.
    const int sx0 = static_cast<int>(sourceColumn(col0)), sx1 = static_cast<int>(sourceColumn(col1 - 1));
    const int sy0 = static_cast<int>(sourceRow(row0)), sy1 = static_cast<int>(sourceRow(row1 - 1));
    const int readWidth = sx1 - sx0 + 1;
    thread_local std::vector<std::uint8_t> pixels;
    thread_local std::vector<std::uint8_t> line;
    readRect(*source, sx0, sy0, readWidth, sy1 - sy0 + 1, pixels);

    const int count = col1 - col0;
    std::vector<int> columnOffset(count);
    for (int i = 0; i < count; ++i) columnOffset[i] = (static_cast<int>(sourceColumn(col0 + i)) - sx0) * 3;
    line.resize(static_cast<std::size_t>(count) * 3);

    std::unique_lock<std::mutex> frameLock;
    if (target->frame) frameLock = std::unique_lock(target->frame->mutex);
    for (int d = row0; d < row1; ++d) {
        const std::uint8_t* from = &pixels[static_cast<std::size_t>(sourceRow(d) - sy0) * readWidth * 3];
        if (srcWidth == width) std::memcpy(line.data(), from, line.size());  // 1:1 columns
        else for (int i = 0; i < count; ++i) std::memcpy(&line[i * 3], from + columnOffset[i], 3);
        if (target->frame) {
            std::memcpy(&target->frame->rgb[(static_cast<std::size_t>(y + d) * target->frame->width + x + col0) * 3],
                        line.data(), line.size());
        } else {
            encodeRow(target->bitmap->layout, target->bitmap->row(y + d), x + col0, count, line.data());
        }
    }
    if (target->frame) {
        target->frame->dirty = true;
        frameLock.unlock();
        framePresented(*target->frame);
    }
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}
