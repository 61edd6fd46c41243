// Surface set-up, conversion into the native format, and the placement and
// clipping rule shared by every draw of a surface.
#include "gfx/surface.h"

#include <algorithm>

#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

namespace {

// Sizes are 16-bit fields; anything outside that range is cut to it so the
// buffer, the counts and the conversion always agree.
std::uint16_t ToDimension(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

template <typename Source, typename Native>
void Convert(const Source* source, Native* native, std::uint32_t count, std::uint32_t (*from)(std::uint32_t)) {
    for (std::uint32_t i = 0; i < count; ++i) {
        native[i] = static_cast<Native>(from(source[i]));
    }
}

template <typename Source>
void ConvertInto(CSurface& s, const Source* source, std::uint32_t (*from)(std::uint32_t)) {
    if (BytesPerPixel == 4) {
        Convert(source, reinterpret_cast<std::uint32_t*>(s.pixels.get()), s.pixelCount, from);
    } else if (BytesPerPixel == 2) {
        Convert(source, reinterpret_cast<std::uint16_t*>(s.pixels.get()), s.pixelCount, from);
    }
}

}  // namespace

void InitSurface(CSurface& s, int width, int height, int frames) {
    s.frames = frames <= 0 ? 1 : ToDimension(frames);
    s.width = ToDimension(width);
    s.height = ToDimension(height);
    s.frameHeight = static_cast<std::uint16_t>(s.height / s.frames);
    s.x = 0.0f;
    s.y = 0.0f;
    s.pixelCount = static_cast<std::uint32_t>(s.width) * s.height;
    s.byteSize = s.pixelCount * static_cast<std::uint32_t>(BytesPerPixel);
    // operator new aligns for any fundamental type, so the buffer can be read
    // as 16- or 32-bit elements. Zeroed so an unfilled surface draws black.
    s.pixels.reset(new std::uint8_t[s.byteSize]());
}

void CreateSurfaceFromPixels(CSurface& s, const void* source, int width, int height, int sourceFormat, int frames) {
    InitSurface(s, width, height, frames);
    if (source == nullptr) {
        return;
    }
    const auto* source16 = static_cast<const std::uint16_t*>(source);
    switch (sourceFormat) {
        case kFormat555: ConvertInto(s, source16, PixelOps.PixFrom555); break;
        case kFormat565: ConvertInto(s, source16, PixelOps.PixFrom565); break;
        case kFormat444: ConvertInto(s, source16, PixelOps.PixFrom444); break;
        case kFormat888: ConvertInto(s, static_cast<const std::uint32_t*>(source), PixelOps.PixFrom888); break;
        default: break;  // unknown source format: the native buffer stays unfilled
    }
}

void SetSurfacePos(CSurface& s, int x, int y) {
    s.x = static_cast<float>(kDisplayScale) * static_cast<float>(x);
    s.y = static_cast<float>(kDisplayScale) * static_cast<float>(y);
}

bool ClipPlacement(int w, int h, float x, float y, ClipRect& out) {
    // Written so that NaN positions fail too, before any conversion to int.
    if (!(x < static_cast<float>(kScreenWidth)) || !(y < static_cast<float>(kScreenHeight))) {
        return false;
    }
    if (x + static_cast<float>(w) <= 0.0f || y + static_cast<float>(h) <= 0.0f) {
        return false;
    }
    // From here x > -w and y > -h, so both convert to int without overflow.
    ClipRect r;
    r.ix = static_cast<int>(x);
    r.iy = static_cast<int>(y);
    r.width = static_cast<long long>(r.ix) + w >= kScreenWidth ? kScreenWidth - r.ix : w;
    r.height = static_cast<long long>(r.iy) + h >= kScreenHeight ? kScreenHeight - r.iy : h;
    r.firstColumn = r.ix < 0 ? -r.ix : 0;
    r.firstRow = r.iy < 0 ? -r.iy : 0;
    if (r.firstColumn >= r.width || r.firstRow >= r.height) {
        return false;
    }
    out = r;
    return true;
}
