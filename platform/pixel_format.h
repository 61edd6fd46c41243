// Pixel layouts of bitmaps and their conversion to and from RGB bytes.
#pragma once

#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mowra::platform {

struct ChannelMask {
    DWORD mask = 0;
    int shift = 0;      // lowest set bit
    DWORD maximum = 0;  // mask >> shift
    // Channel value to 8 bits, for channels of up to 8 bits (the usual ones):
    // a look-up instead of a division per pixel.
    std::array<std::uint8_t, 256> to8{};
};

struct PixelLayout {
    int bitsPerPixel = 0;                   // 8, 16, 24 or 32
    DWORD compression = BI_RGB;             // as the bitmap reports it
    std::array<DWORD, 3> reportedMasks{};   // red, green, blue as reported (zero for BI_RGB)
    std::array<ChannelMask, 3> channels{};  // what the pixels really use (16 and 32 bpp)
    std::array<RGBQUAD, 256> palette{};     // 8 bpp

    // A layout from bits per pixel, compression and masks; nullopt when the
    // combination is not one a bitmap can have (masks must be contiguous, not
    // overlap and fit the pixel).
    static std::optional<PixelLayout> Make(int bitsPerPixel, DWORD compression, const DWORD* masks);
};

// True when pixels of one layout mean the same colours in the other, so they
// can be copied as they are.
bool SameEncoding(const PixelLayout& a, const PixelLayout& b);

// Stride of a bitmap row in bytes (rows are padded to 4 bytes).
inline std::size_t RowStride(int width, int bitsPerPixel) {
    return ((static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

// Converts `count` pixels starting at column `x` of a row to RGB bytes.
void DecodeRow(const PixelLayout& layout, const std::uint8_t* row, int x, int count, std::uint8_t* rgb);
// Converts RGB bytes into `count` pixels starting at column `x` of a row.
void EncodeRow(const PixelLayout& layout, std::uint8_t* row, int x, int count, const std::uint8_t* rgb);

// The default 8 bpp palette: a 3-3-2 colour cube.
std::array<RGBQUAD, 256> DefaultPalette();

}  // namespace mowra::platform
