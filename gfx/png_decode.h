// PNG bytes to an RGBA picture: 8-bit red, green, blue, alpha per pixel, rows
// from the top of the picture to the bottom, for every PNG colour type, bit
// depth and interlace method. Pictures without transparency decode opaque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/surface.h"

// The largest picture the decoder accepts. A surface holds its size in 16-bit
// fields, and a few hundred bytes of compressed data can claim gigabytes of
// pixels, so anything bigger is treated like data that is not a PNG.
constexpr std::uint32_t kMaxPictureSide = 65535;
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 24;  // 64 MiB of RGBA

// Decodes a whole PNG held in memory. On any failure (not a PNG, damaged or
// truncated data, a picture over the limits) out is left 0 x 0 with no pixels
// and the result is false. Never throws for bad data.
bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedImage& out);
