// The three native columns of the pixel-operation table. Channel arguments are
// 8-bit values 0..255; alpha is 0..255. Conversions into wider channels shift
// the bits up and leave the new low bits 0.
#include "gfx/pixel_ops.h"

#include <cstring>

// Until InstallPixelOps succeeds, these pointers are null and BytesPerPixel is 0, so no operation
// may be called before that.
PixelOpTable PixelOps{};
int BytesPerPixel = 0;

namespace {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

// One channel of a blend, each quotient truncated on its own before the sum.
inline u32 BlendChannel(u32 dst, u32 src, u32 alpha) { return dst * (255u - alpha) / 255u + src * alpha / 255u; }

// T sets the pixel width: out + 1 is one whole pixel further. The buffer must be aligned for T and
// hold count pixels.
template <typename T>
void* FillWith(void* pixels, int count, T value) {
    T* out = static_cast<T*>(pixels);
    for (int i = 0; i < count; ++i) {
        out[i] = value;
    }
    // A negative count writes nothing; returning out itself then keeps the result from pointing
    // before the start.
    return count > 0 ? out + count : out;
}

// ------------------------------------------------------------------ 555
u32 Rgb555(int r, int g, int b) { return static_cast<u32>((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3); }

// Packs the same value as Rgb555 but without masks, so a channel above 255 would spill into its
// neighbour. For example (255, 128, 8) gives 31, 16 and 1, packed as 0x7E01.
void* Fill555(void* pixels, int count, int r, int g, int b) {
    return FillWith<u16>(pixels, count, static_cast<u16>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
}

// The two weights add up to 255, so no channel can outgrow its 5 bits and carry into the next.
// Alpha 0 returns dst's channels and 255 returns src's exactly; in between, truncation can lose
// one step: 31 over 31 at alpha 128 gives 15 + 15 = 30.
u32 Blend555(u32 dst, u32 src, int alpha) {
    const u32 a = static_cast<u32>(alpha);
    const u32 r = BlendChannel(dst >> 10 & 0x1F, src >> 10 & 0x1F, a);
    const u32 g = BlendChannel(dst >> 5 & 0x1F, src >> 5 & 0x1F, a);
    const u32 b = BlendChannel(dst & 0x1F, src & 0x1F, a);
    return r << 10 | g << 5 | b;
}

u32 From555To555(u32 v) { return v & 0xFFFF; }
// The shift by 6 discards green's lowest bit and brings red down with the rest of green: 0xFFFF
// becomes 0x7FFF.
u32 From565To555(u32 v) { return ((v & 0xFFFF) >> 6) << 5 | (v & 0x1F); }
u32 From888To555(u32 v) { return (v >> 3 & 0x1F) | (v >> 11 & 0x1F) << 5 | (v >> 19 & 0x1F) << 10; }
// Each 4-bit channel fills the top of a 5-bit one, so full intensity 15 becomes 30, not 31.
u32 From444To555(u32 v) { return (v & 0xF) << 1 | (v >> 4 & 0xF) << 6 | (v >> 8 & 0xF) << 11; }

// ------------------------------------------------------------------ 565
u32 Rgb565(int r, int g, int b) { return static_cast<u32>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3); }

void* Fill565(void* pixels, int count, int r, int g, int b) {
    return FillWith<u16>(pixels, count, static_cast<u16>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
}

u32 Blend565(u32 dst, u32 src, int alpha) {
    const u32 a = static_cast<u32>(alpha);
    const u32 r = BlendChannel(dst >> 11 & 0x1F, src >> 11 & 0x1F, a);
    const u32 g = BlendChannel(dst >> 5 & 0x3F, src >> 5 & 0x3F, a);
    const u32 b = BlendChannel(dst & 0x1F, src & 0x1F, a);
    return r << 11 | g << 5 | b;
}

// Bit 15 of a 555 value is not a colour bit: it is dropped so the result stays 16 bits.
u32 From555To565(u32 v) { return ((v & 0x7FFF) >> 5) << 6 | (v & 0x1F); }
u32 From565To565(u32 v) { return v & 0xFFFF; }
u32 From888To565(u32 v) { return (v >> 3 & 0x1F) | (v >> 10 & 0x3F) << 5 | (v >> 19 & 0x1F) << 11; }
// Green gains two low bits and the others one, so 15 becomes 60 in green but 30 in red and blue.
u32 From444To565(u32 v) { return (v & 0xF) << 1 | (v >> 4 & 0xF) << 7 | (v >> 8 & 0xF) << 12; }

// ------------------------------------------------------------------ 888
u32 Rgb888(int r, int g, int b) { return static_cast<u32>(r << 16 | g << 8 | b); }

void* Fill888(void* pixels, int count, int r, int g, int b) { return FillWith<u32>(pixels, count, Rgb888(r, g, b)); }

u32 Blend888(u32 dst, u32 src, int alpha) {
    const u32 a = static_cast<u32>(alpha);
    const u32 r = BlendChannel(dst >> 16 & 0xFF, src >> 16 & 0xFF, a);
    const u32 g = BlendChannel(dst >> 8 & 0xFF, src >> 8 & 0xFF, a);
    const u32 b = BlendChannel(dst & 0xFF, src & 0xFF, a);
    return Rgb888(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

// Each mask picks a channel in place and one shift aligns it to the top of its byte: 0x7FFF
// becomes 0xF8F8F8.
u32 From555To888(u32 v) { return (v & 0x1F) << 3 | (v & 0x3E0) << 6 | (v & 0x7C00) << 9; }
u32 From565To888(u32 v) { return (v & 0x1F) << 3 | (v >> 5 & 0x3F) << 10 | (v >> 11 & 0x1F) << 19; }
// Bits 24 to 31 pass through here, whereas Blend888 clears them.
u32 From888To888(u32 v) { return v; }
u32 From444To888(u32 v) { return (v & 0xF) << 4 | (v >> 4 & 0xF) << 12 | (v >> 8 & 0xF) << 20; }

// Initialised by position: the four PixFrom entries share one signature, so swapping two would
// still compile and convert colours wrongly.
constexpr PixelOpTable kOps555{Fill555, Rgb555, Blend555, From555To555, From565To555, From888To555, From444To555};
constexpr PixelOpTable kOps565{Fill565, Rgb565, Blend565, From555To565, From565To565, From888To565, From444To565};
constexpr PixelOpTable kOps888{Fill888, Rgb888, Blend888, From555To888, From565To888, From888To888, From444To888};

}  // namespace

const PixelOpTable* PixelOpsFor(int nativeFormat) {
    switch (nativeFormat) {
        case kFormat555: return &kOps555;
        case kFormat565: return &kOps565;
        case kFormat888: return &kOps888;
        // 444 lands here too, being a source format only.
        default: return nullptr;
    }
}

bool InstallPixelOps(int nativeFormat) {
    const PixelOpTable* ops = PixelOpsFor(nativeFormat);
    if (ops == nullptr) {
        return false;
    }
    // The table and the pixel width must change together. InitSurface sizes buffers from
    // BytesPerPixel, so install the format before creating surfaces.
    PixelOps = *ops;
    BytesPerPixel = nativeFormat == kFormat888 ? 4 : 2;
    return true;
}
