// Device contexts, bitmaps and blits. A blit into a window's device context
// presents: it lands in the window's frame, in the display's own pixel
// layout, under the frame's lock, from any thread. Pixels are copied as they
// are between surfaces of one layout and converted through RGB otherwise.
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
    BITMAPINFOHEADER header{};  // as GetObjectW reports it
    std::unique_ptr<std::uint8_t[]> bits;
    DeviceContext* selectedIn = nullptr;  // guarded by gdiMutex()

    std::uint8_t* Row(int y) { return bits.get() + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y); }
};

struct DeviceContext : PlatformObject {
    static constexpr ObjectKind kKind = ObjectKind::DeviceContext;
    DeviceContext() : PlatformObject(kKind) {}

    HWND window = nullptr;               // window DCs: the window (for ReleaseDC)
    std::shared_ptr<ScreenFrame> frame;  // window DCs: where blits land
    std::shared_ptr<Bitmap> selected;    // memory DCs; guarded by gdiMutex()
};

std::mutex& GdiMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Memory DCs start with this 1 x 1 bitmap selected; selecting it back
// deselects the real one.
PlatformObject* StockBitmap() {
    static PlatformObject* stock = new Bitmap;
    return stock;
}

std::shared_ptr<Bitmap> AllocateBitmap(int width, int height, bool bottomUp, const PixelLayout& layout) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t stride = RowStride(width, layout.bitsPerPixel);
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

}  // namespace

PixelLayout DeviceLayout() {
    using mowra::device::PixelFormat;
    static constexpr DWORD k565[3] = {0xF800, 0x07E0, 0x001F};
    static constexpr DWORD k444[3] = {0x0F00, 0x00F0, 0x000F};
    switch (mowra::device::DeviceSettings().pixelFormat) {
        case PixelFormat::Rgb565: return *PixelLayout::Make(16, BI_BITFIELDS, k565);
        case PixelFormat::Rgb555: return *PixelLayout::Make(16, BI_RGB, nullptr);
        case PixelFormat::Rgb888: return *PixelLayout::Make(32, BI_RGB, nullptr);
        case PixelFormat::Rgb444: return *PixelLayout::Make(16, BI_BITFIELDS, k444);
        case PixelFormat::Rgb24: return *PixelLayout::Make(24, BI_RGB, nullptr);
        case PixelFormat::Indexed8: return *PixelLayout::Make(8, BI_RGB, nullptr);
    }
    return *PixelLayout::Make(16, BI_BITFIELDS, k565);
}

namespace {

// One side of a blit: a window's frame or a memory DC's bitmap, as rows of
// native pixels, top row first. A frame's rows are read and written with its
// mutex held.
struct Surface {
    std::shared_ptr<ScreenFrame> frame;
    std::shared_ptr<Bitmap> bitmap;
    int Width() const { return frame ? frame->width : bitmap->width; }
    int Height() const { return frame ? frame->height : bitmap->height; }
    const PixelLayout& Layout() const { return frame ? frame->layout : bitmap->layout; }
    std::uint8_t* Row(int y) const { return frame ? frame->Row(y) : bitmap->Row(y); }
    bool operator==(const Surface& other) const { return frame == other.frame && bitmap == other.bitmap; }
};

std::optional<Surface> SurfaceOf(HDC handle) {
    auto dc = FindAs<DeviceContext>(handle);
    if (!dc) return std::nullopt;
    if (dc->frame) return Surface{dc->frame, nullptr};
    std::lock_guard lock(GdiMutex());
    if (!dc->selected) return std::nullopt;
    return Surface{nullptr, dc->selected};
}

// Where a blit reads and writes: destination rows and columns [row0, row1) x
// [col0, col1) relative to (x, y), each sampling the source at the centre of
// its span (nearest pixel).
struct BlitPlan {
    int x, y;  // destination origin
    int col0, col1, row0, row1;
    std::vector<int> sourceColumns;  // per destination column
    std::vector<int> sourceRows;     // per destination row
};

// A copy of a rectangle of source rows, so that a blit whose source is a
// frame, or the target itself, reads pixels that stay put.
struct Snapshot {
    std::vector<std::uint8_t> bytes;
    std::size_t stride = 0;
    int firstRow = 0;
    const std::uint8_t* Row(int y) const { return bytes.data() + stride * static_cast<std::size_t>(y - firstRow); }
};

Snapshot TakeSnapshot(const Surface& source, int firstRow, int lastRow) {
    Snapshot shot;
    shot.stride = RowStride(source.Width(), source.Layout().bitsPerPixel);
    shot.firstRow = firstRow;
    shot.bytes.resize(shot.stride * static_cast<std::size_t>(lastRow - firstRow + 1));
    std::unique_lock<std::mutex> lock;
    if (source.frame) lock = std::unique_lock(source.frame->mutex);
    for (int y = firstRow; y <= lastRow; ++y)
        std::memcpy(shot.bytes.data() + shot.stride * static_cast<std::size_t>(y - firstRow), source.Row(y),
                    shot.stride);
    return shot;
}

// Copies pixels of one layout, `bytes` each, picking source columns. A
// size known when compiling turns each copy into one load and store.
template <std::size_t Bytes>
void CopyPickedOf(std::uint8_t* to, const std::uint8_t* from, const int* columns, int count) {
    for (int i = 0; i < count; ++i) std::memcpy(to + i * Bytes, from + columns[i] * Bytes, Bytes);
}

void CopyPicked(std::uint8_t* to, const std::uint8_t* from, const int* columns, int count, int bytes) {
    switch (bytes) {
        case 2: CopyPickedOf<2>(to, from, columns, count); break;
        case 4: CopyPickedOf<4>(to, from, columns, count); break;
        default:
            for (int i = 0; i < count; ++i) std::memcpy(to + i * bytes, from + columns[i] * bytes, bytes);
    }
}

// Writes the planned rows into `target`; `sourceRow(y)` gives a source row.
// Callers hold the target frame's mutex when it is a frame.
template <class SourceRow>
void CopyRows(const Surface& target, const PixelLayout& sourceLayout, const BlitPlan& plan, SourceRow sourceRow) {
    const int count = plan.col1 - plan.col0;
    const PixelLayout& layout = target.Layout();
    if (SameEncoding(layout, sourceLayout)) {
        const int bytes = layout.bitsPerPixel / 8;
        const int first = plan.sourceColumns[0];
        const bool oneToOne = plan.sourceColumns[count - 1] - first == count - 1;
        std::vector<int> columns(count);
        for (int i = 0; i < count; ++i) columns[i] = plan.sourceColumns[i] - first;
        const std::uint8_t* previousRow = nullptr;
        int previousSource = -1;
        for (int d = plan.row0; d < plan.row1; ++d) {
            std::uint8_t* to = target.Row(plan.y + d) + static_cast<std::size_t>(plan.x + plan.col0) * bytes;
            const int s = plan.sourceRows[d - plan.row0];
            if (s == previousSource) {
                std::memmove(to, previousRow, static_cast<std::size_t>(count) * bytes);  // a doubled row
            } else {
                const std::uint8_t* from = sourceRow(s) + static_cast<std::size_t>(first) * bytes;
                if (oneToOne)
                    std::memcpy(to, from, static_cast<std::size_t>(count) * bytes);
                else
                    CopyPicked(to, from, columns.data(), count, bytes);
            }
            previousRow = to;
            previousSource = s;
        }
        return;
    }
    // Different layouts: through RGB.
    thread_local std::vector<std::uint8_t> sourceRgb, line;
    const int first = plan.sourceColumns[0];
    const int span = plan.sourceColumns[count - 1] - first + 1;
    sourceRgb.resize(static_cast<std::size_t>(span) * 3);
    line.resize(static_cast<std::size_t>(count) * 3);
    for (int d = plan.row0; d < plan.row1; ++d) {
        DecodeRow(sourceLayout, sourceRow(plan.sourceRows[d - plan.row0]), first, span, sourceRgb.data());
        for (int i = 0; i < count; ++i)
            std::memcpy(&line[static_cast<std::size_t>(i) * 3],
                        &sourceRgb[static_cast<std::size_t>(plan.sourceColumns[i] - first) * 3], 3);
        EncodeRow(layout, target.Row(plan.y + d), plan.x + plan.col0, count, line.data());
    }
}

}  // namespace
}  // namespace mowra::platform

using namespace mowra::platform;

HDC GetDC(HWND handle) {
    std::shared_ptr<Window> window;
    if (handle != nullptr) {
        window = FindAs<Window>(handle);
        if (!window) return nullptr;
    }
    auto dc = std::make_shared<DeviceContext>();
    dc->window = handle;
    // The whole screen's DC draws on what the screen presents.
    dc->frame = window ? window->frame : PresentedScreen();
    return AddHandle(dc);
}

int ReleaseDC(HWND window, HDC handle) {
    auto dc = FindAs<DeviceContext>(handle);
    if (!dc || !dc->frame || dc->window != window) return 0;
    RemoveHandle(handle);
    return 1;
}

HDC CreateCompatibleDC(HDC dc) {
    if (dc != nullptr && !FindAs<DeviceContext>(dc)) return nullptr;
    return AddHandle(std::make_shared<DeviceContext>());
}

BOOL DeleteDC(HDC handle) {
    auto dc = FindAs<DeviceContext>(handle);
    if (!dc) return FALSE;
    {
        std::lock_guard lock(GdiMutex());
        if (dc->selected) dc->selected->selectedIn = nullptr;
        dc->selected.reset();
    }
    RemoveHandle(handle);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (dc != nullptr && !FindAs<DeviceContext>(dc)) return nullptr;
    auto bitmap = AllocateBitmap(width, height, true, DeviceLayout());
    return bitmap ? AddHandle(bitmap) : nullptr;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
    if (dc != nullptr && !FindAs<DeviceContext>(dc)) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return nullptr;
    // The masks follow the 40-byte header, as the caller lays them out.
    DWORD masks[3] = {};
    if (h.biCompression == BI_BITFIELDS)
        std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
    auto layout = PixelLayout::Make(h.biBitCount, h.biCompression, masks);
    if (!layout) return nullptr;
    // An 8 bpp palette is read only when the caller says how many entries it
    // holds; otherwise its memory may be shorter than 256 entries.
    if (layout->bitsPerPixel == 8 && h.biClrUsed > 0 && h.biClrUsed <= 256)
        std::copy(info->bmiColors, info->bmiColors + h.biClrUsed, layout->palette.begin());
    auto bitmap = AllocateBitmap(h.biWidth, h.biHeight > 0 ? h.biHeight : -h.biHeight, h.biHeight > 0, *layout);
    if (!bitmap) return nullptr;
    if (bits != nullptr) *bits = bitmap->bits.get();
    return AddHandle(bitmap);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    auto bitmap = FindAs<Bitmap>(object);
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
    auto dc = FindAs<DeviceContext>(handle);
    if (!dc || dc->frame) return nullptr;  // only memory DCs hold bitmaps
    std::shared_ptr<Bitmap> bitmap;
    if (object != StockBitmap()) {
        bitmap = FindAs<Bitmap>(object);
        if (!bitmap) return nullptr;
    }
    std::lock_guard lock(GdiMutex());
    if (bitmap && bitmap->selectedIn != nullptr && bitmap->selectedIn != dc.get()) return nullptr;
    HGDIOBJ previous = dc->selected ? static_cast<HGDIOBJ>(dc->selected.get()) : StockBitmap();
    if (dc->selected) dc->selected->selectedIn = nullptr;
    dc->selected = bitmap;
    if (bitmap) bitmap->selectedIn = dc.get();
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == StockBitmap()) return TRUE;
    auto bitmap = FindAs<Bitmap>(object);
    if (!bitmap) return FALSE;
    {
        std::lock_guard lock(GdiMutex());
        if (bitmap->selectedIn != nullptr) return FALSE;  // still selected into a DC
    }
    return RemoveHandle(object) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
    if (rop != SRCCOPY) return FALSE;
    auto target = SurfaceOf(dst);
    auto source = SurfaceOf(src);
    if (!target || !source) return FALSE;
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) return FALSE;  // no mirroring
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return TRUE;

    // Nearest pixel: destination column dx samples the source at the centre of its span.
    auto sourceColumn = [&](long long d) {
        return srcX + static_cast<long long>(((2 * d + 1) * srcWidth) / (2LL * width));
    };
    auto sourceRow = [&](long long d) {
        return srcY + static_cast<long long>(((2 * d + 1) * srcHeight) / (2LL * height));
    };
    auto usable = [](long long v, int limit) { return v >= 0 && v < limit; };

    // The destination span whose pixels land inside the target and sample inside the source.
    auto span = [&](int origin, int size, int targetSize, auto sample, int sourceSize, int& first, int& end) {
        first = std::max(0, -origin);
        end = std::min(size, targetSize - origin);
        while (first < end && !usable(sample(first), sourceSize)) ++first;
        while (end > first && !usable(sample(end - 1), sourceSize)) --end;
    };
    BlitPlan plan{x, y, 0, 0, 0, 0, {}, {}};
    span(x, width, target->Width(), sourceColumn, source->Width(), plan.col0, plan.col1);
    span(y, height, target->Height(), sourceRow, source->Height(), plan.row0, plan.row1);
    if (plan.col0 >= plan.col1 || plan.row0 >= plan.row1) return TRUE;
    for (int d = plan.col0; d < plan.col1; ++d) plan.sourceColumns.push_back(static_cast<int>(sourceColumn(d)));
    for (int d = plan.row0; d < plan.row1; ++d) plan.sourceRows.push_back(static_cast<int>(sourceRow(d)));

    // A frame as source (or a blit within one surface) reads a copy made first.
    std::optional<Snapshot> shot;
    if (source->frame || *source == *target)
        shot = TakeSnapshot(*source, plan.sourceRows.front(), plan.sourceRows.back());
    const Surface from = *source;
    auto write = [&](const Surface& to) {
        if (shot)
            CopyRows(to, from.Layout(), plan, [&](int row) { return shot->Row(row); });
        else
            CopyRows(to, from.Layout(), plan, [&](int row) { return static_cast<const std::uint8_t*>(from.Row(row)); });
    };
    if (target->frame) {
        PresentFrame(*target->frame, [&](ScreenFrame&) { write(*target); });
    } else {
        write(*target);
    }
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}
