#include "gfx/blit.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "a picture's bytes R, G, B, A are read as one little-endian word");

// One pass over the clipped rectangle. Screen row iy + r shows picture row
// H - 1 - r counted from the top, so the picture stands upright.
template <typename Pixel>
void BlendPicture(const DecodedImage& image, const ClipRect& clip) {
    const auto rgb = PixelOps.PixRGB;
    const auto blend = PixelOps.PixBlend;
    const std::size_t width = image.width;
    const int columns = clip.width - clip.firstColumn;
    auto* target = reinterpret_cast<Pixel*>(DrawTarget);

    for (int r = clip.firstRow; r < clip.height; ++r) {
        const std::uint8_t* source =
            image.rgba.data() + ((image.height - 1 - static_cast<std::size_t>(r)) * width + clip.firstColumn) * 4;
        Pixel* destination =
            target + static_cast<std::ptrdiff_t>(clip.iy + r) * kScreenWidth + clip.ix + clip.firstColumn;
        for (int c = 0; c < columns; ++c, source += 4) {
            // One read a pixel instead of four: the frame's hottest loop, and
            // under the thread checker every read is a call.
            std::uint32_t texel;
            std::memcpy(&texel, source, sizeof texel);
            const int alpha = static_cast<int>(texel >> 24);
            if (alpha == 0) {
                continue;
            }
            const std::uint32_t colour = rgb(texel & 0xff, texel >> 8 & 0xff, texel >> 16 & 0xff);
            destination[c] = static_cast<Pixel>(alpha == 255 ? colour : blend(destination[c], colour, alpha));
        }
    }
}

}  // namespace

void DrawSurface(CSurface& s, float x, float y) {
    const DecodedImage& image = s.image;
    if (DrawTarget == nullptr || image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return;
    }
    ClipRect clip;
    if (!ClipPlacement(static_cast<int>(image.width), static_cast<int>(image.height), x, y, clip)) {
        return;
    }
    if (BytesPerPixel == 2) {
        BlendPicture<std::uint16_t>(image, clip);
    } else if (BytesPerPixel == 4) {
        BlendPicture<std::uint32_t>(image, clip);
    }
}

void DrawSurfaceAtPos(CSurface& s) { DrawSurface(s, s.x, s.y); }

int HitTestSurface(CSurface& s, int px, int py) {
    s.lastHit = 0;
    if (!std::isfinite(s.x) || !std::isfinite(s.y)) {
        return 0;
    }
    // 64-bit differences: a pen far outside the screen cannot overflow.
    const long long dx = static_cast<long long>(px) - static_cast<long long>(s.x);
    const long long dy = static_cast<long long>(py) - static_cast<long long>(s.y);
    if (dx < 0 || dx >= s.width || dy < 0 || dy >= s.height) {
        return 0;
    }
    s.lastHit = 1;
    return 1;
}

int HitTest(CSurface& s, int px, int py) { return HitTestSurface(s, px * kDisplayScale, py * kDisplayScale); }
