#include "gfx/font.h"

#include <cstdint>

#include "gfx/display.h"
#include "gfx/font_table.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

CSurface* Fonts[kFontSlots] = {};

namespace {

// Never destroyed: the game thread may still draw while the process exits.
CSurface& BuiltinFont() {
    static CSurface* font = new CSurface;
    return *font;
}

template <typename Pixel>
void CopyCell(const CSurface& font, int frame, const ClipRect& clip) {
    const auto* cell = reinterpret_cast<const Pixel*>(font.pixels.get()) + frame * kFontCellSize * kFontCellSize;
    auto* target = reinterpret_cast<Pixel*>(DrawTarget);
    for (int r = clip.firstRow; r < clip.height; ++r) {
        // The first drawn column is added before the pointer is formed: a cell
        // clipped on the left of row 0 would otherwise point before the buffer.
        Pixel* out = target + static_cast<std::ptrdiff_t>(clip.iy + r) * kScreenWidth + clip.ix + clip.firstColumn;
        const Pixel* in = cell + r * kFontCellSize + clip.firstColumn;
        for (int c = clip.firstColumn; c < clip.width; ++c) {
            *out++ = *in++;
        }
    }
}

}  // namespace

void CreateBuiltinFont() {
    CSurface& font = BuiltinFont();
    CreateSurfaceFromPixels(font, FontTable555(), kFontTableWidth, kFontTableHeight, kFormat555, kFontCells);
    Fonts[0] = &font;
}

void DrawText(CSurface& font, int x, int y, const char* text) {
    SetSurfacePos(font, x, y);
    const float advance = font.width;
    for (const char* p = text; *p != '\0'; ++p) {
        DrawGlyph(font, font.x, font.y, static_cast<unsigned char>(*p));
        font.x += advance;
    }
}

void DrawGlyph(CSurface& font, float x, float y, int code) {
    // Only an 8 x 8 font of 256 cells has a cell for every byte value.
    if (code < 0 || code >= kFontCells || font.pixels == nullptr || DrawTarget == nullptr ||
        font.width != kFontCellSize || font.frameHeight != kFontCellSize || font.frames != kFontCells) {
        return;
    }
    ClipRect clip;
    if (!ClipPlacement(kFontCellSize, kFontCellSize, x, y, clip)) {
        return;
    }
    const int frame = kFontCells - 1 - code;
    if (BytesPerPixel == 4) {
        CopyCell<std::uint32_t>(font, frame, clip);
    } else if (BytesPerPixel == 2) {
        CopyCell<std::uint16_t>(font, frame, clip);
    }
}
