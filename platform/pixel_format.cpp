/*
 * Turns a bitmap's depth, compression and masks into a PixelLayout, then uses it to convert rows
 * between stored pixels and 8-bit RGB triples. PixelLayout::Make does the checking, so DecodeRow
 * and EncodeRow shift, divide and index without checks and need a layout that Make returned. 8 bpp
 * goes through the palette and leaves the channels empty; the other depths go through the channel
 * masks.
 */
#include "platform/pixel_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mowra::platform {
namespace {

// Scales 0..maximum to 0..255, rounding to nearest by adding half the divisor: 16 of 31 gives
// (4080 + 15) / 31 = 132. The product is 64-bit because a mask may be up to 32 bits wide. The
// maximum must not be zero.
std::uint8_t Expand(DWORD value, DWORD maximum) {
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + maximum / 2) / maximum);
}

std::optional<ChannelMask> ChannelOf(DWORD mask, int bitsPerPixel) {
    if (mask == 0) return std::nullopt;
    const int shift = std::countr_zero(mask);
    const DWORD maximum = mask >> shift;
    // A run of ones plus one shares no bit with itself: mask 0x07E0 gives shift 5 and maximum 63,
    // and 63 & 64 is 0. A gap, as in binary 101, leaves 101 & 110 = 100 and is refused.
    if ((maximum & (maximum + 1)) != 0) return std::nullopt;  // not contiguous
    // The depth test comes first because shifting a 32-bit value by 32 is undefined.
    if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) return std::nullopt;
    ChannelMask channel{mask, shift, maximum, {}};
    // Wider channels would overrun the 256 entries; their table stays zero and DecodeRow computes
    // them instead.
    if (maximum <= 255)
        for (DWORD v = 0; v <= maximum; ++v) channel.to8[v] = Expand(v, maximum);
    return channel;
}

// The inverse of Expand, also rounded: 132 with maximum 31 gives (4092 + 127) / 255 = 16 again.
// The result never exceeds maximum, so it fits the mask once shifted.
DWORD Reduce(std::uint8_t value, DWORD maximum) {
    return static_cast<DWORD>((std::uint64_t{value} * maximum + 127) / 255);
}

DWORD ReadPixel(const std::uint8_t* p, int bytes) {
    // Must start at zero, since 2- and 3-byte pixels fill just the low bytes.
    DWORD v = 0;
    std::memcpy(&v, p, bytes);  // little-endian, as the device
    return v;
}

void WritePixel(std::uint8_t* p, int bytes, DWORD v) { std::memcpy(p, &v, bytes); }

}  // namespace

std::array<RGBQUAD, 256> DefaultPalette() {
    std::array<RGBQUAD, 256> palette{};
    // The index holds red in its top three bits, then green in three and blue in two. Index 181
    // (101 101 01) becomes red 182, green 182, blue 85.
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = Expand((i >> 5) & 7, 7);
        palette[i].rgbGreen = Expand((i >> 2) & 7, 7);
        palette[i].rgbBlue = Expand(i & 3, 3);
    }
    return palette;
}

std::optional<PixelLayout> PixelLayout::Make(int bitsPerPixel, DWORD compression, const DWORD* masks) {
    PixelLayout layout;
    layout.bitsPerPixel = bitsPerPixel;
    layout.compression = compression;
    DWORD effective[3];
    if (bitsPerPixel == 8 || bitsPerPixel == 24) {
        if (compression != BI_RGB) return std::nullopt;
        layout.palette = DefaultPalette();
        if (bitsPerPixel == 8) return layout;
        effective[0] = 0xFF0000, effective[1] = 0x00FF00, effective[2] = 0x0000FF;
    } else if (bitsPerPixel == 16 || bitsPerPixel == 32) {
        if (compression == BI_BITFIELDS) {
            if (masks == nullptr) return std::nullopt;
            // The masks are reported as given, whereas for BI_RGB the reported ones stay zero and
            // only the channels know the real layout.
            for (int i = 0; i < 3; ++i) effective[i] = layout.reportedMasks[i] = masks[i];
            if ((effective[0] & effective[1]) || (effective[0] & effective[2]) || (effective[1] & effective[2]))
                return std::nullopt;
        } else if (compression == BI_RGB) {
            const bool wide = bitsPerPixel == 32;
            // Without masks, 16 bpp means five bits a channel with the top bit unused.
            effective[0] = wide ? 0xFF0000 : 0x7C00;
            effective[1] = wide ? 0x00FF00 : 0x03E0;
            effective[2] = wide ? 0x0000FF : 0x001F;
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        auto channel = ChannelOf(effective[i], bitsPerPixel);
        if (!channel) return std::nullopt;
        layout.channels[i] = *channel;
    }
    return layout;
}

bool SameEncoding(const PixelLayout& a, const PixelLayout& b) {
    if (a.bitsPerPixel != b.bitsPerPixel) return false;
    if (a.bitsPerPixel == 8) {
        return std::equal(a.palette.begin(), a.palette.end(), b.palette.begin(),
                          [](const RGBQUAD& x, const RGBQUAD& y) {
                              return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
                          });
    }
    // Compression is left out on purpose of the comparison: 32 bpp BI_RGB equals BI_BITFIELDS with
    // the same three masks.
    for (int c = 0; c < 3; ++c)
        if (a.channels[c].mask != b.channels[c].mask) return false;
    return true;
}

void DecodeRow(const PixelLayout& layout, const std::uint8_t* row, int x, int count, std::uint8_t* rgb) {
    if (layout.bitsPerPixel == 8) {
        for (int i = 0; i < count; ++i, rgb += 3) {
            const RGBQUAD& q = layout.palette[row[x + i]];
            rgb[0] = q.rgbRed, rgb[1] = q.rgbGreen, rgb[2] = q.rgbBlue;
        }
        return;
    }
    const int bytes = layout.bitsPerPixel / 8;
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * bytes;
    const auto& [r, g, b] = layout.channels;
    // One wide channel sends the whole row down the slower path, because its values would index
    // past the end of to8.
    if (r.maximum <= 255 && g.maximum <= 255 && b.maximum <= 255) {
        for (int i = 0; i < count; ++i, p += bytes, rgb += 3) {
            const DWORD v = ReadPixel(p, bytes);
            rgb[0] = r.to8[(v & r.mask) >> r.shift];
            rgb[1] = g.to8[(v & g.mask) >> g.shift];
            rgb[2] = b.to8[(v & b.mask) >> b.shift];
        }
        return;
    }
    for (int i = 0; i < count; ++i, p += bytes, rgb += 3) {
        const DWORD v = ReadPixel(p, bytes);
        for (int c = 0; c < 3; ++c) {
            const ChannelMask& m = layout.channels[c];
            rgb[c] = Expand((v & m.mask) >> m.shift, m.maximum);
        }
    }
}

void EncodeRow(const PixelLayout& layout, std::uint8_t* row, int x, int count, const std::uint8_t* rgb) {
    if (layout.bitsPerPixel == 8) {
        for (int i = 0; i < count; ++i, rgb += 3) {
            int best = 0;
            long bestDistance = -1;
            // Nearest entry by squared RGB distance. The -1 marks that nothing has been tried yet,
            // and the strict comparison lets the lowest index win among equal entries.
            for (int e = 0; e < 256; ++e) {
                const RGBQUAD& q = layout.palette[e];
                const long dr = q.rgbRed - rgb[0], dg = q.rgbGreen - rgb[1], db = q.rgbBlue - rgb[2];
                const long distance = dr * dr + dg * dg + db * db;
                if (bestDistance < 0 || distance < bestDistance) best = e, bestDistance = distance;
            }
            row[x + i] = static_cast<std::uint8_t>(best);
        }
        return;
    }
    const int bytes = layout.bitsPerPixel / 8;
    std::uint8_t* p = row + static_cast<std::size_t>(x) * bytes;
    for (int i = 0; i < count; ++i, p += bytes, rgb += 3) {
        // Bits outside the three masks are written as zero.
        DWORD v = 0;
        for (int c = 0; c < 3; ++c) {
            const ChannelMask& m = layout.channels[c];
            v |= Reduce(rgb[c], m.maximum) << m.shift;
        }
        WritePixel(p, bytes, v);
    }
}

}  // namespace mowra::platform
