// The per-format pixel operations, chosen once at start-up for the display's
// native format and called through the PixelOps table by every drawing routine.
#pragma once

#include <cstdint>

// Native format flags, the same values as the display properties' format flags.
constexpr int kFormat555 = 0x40;
constexpr int kFormat565 = 0x80;
constexpr int kFormat888 = 0x100;
constexpr int kFormat444 = 0x200;

struct PixelOpTable {
    // Writes count pixels of one colour; returns the pointer past the last one written.
    void* (*PixFill)(void* pixels, int count, int r, int g, int b);
    std::uint32_t (*PixRGB)(int r, int g, int b);
    // dst already on screen, src already native, alpha 0 (dst) .. 255 (src).
    std::uint32_t (*PixBlend)(std::uint32_t dst, std::uint32_t src, int alpha);
    std::uint32_t (*PixFrom555)(std::uint32_t v);
    std::uint32_t (*PixFrom565)(std::uint32_t v);
    std::uint32_t (*PixFrom888)(std::uint32_t v);
    std::uint32_t (*PixFrom444)(std::uint32_t v);
};

extern PixelOpTable PixelOps;

// Bytes per native pixel: 2 for 555 and 565, 4 for 888; 0 before a format is
// installed. Drawing routines take the pixel width from here.
extern int BytesPerPixel;

// The column of one native format (555, 565 or 888); null for any other flag.
const PixelOpTable* PixelOpsFor(int nativeFormat);
// Installs the column of nativeFormat into PixelOps and sets BytesPerPixel;
// false (and nothing changed) for any other flag.
bool InstallPixelOps(int nativeFormat);
