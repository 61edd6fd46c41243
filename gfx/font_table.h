// The built-in 8 x 8 font: one cell per byte value, white glyphs on black.
#pragma once

#include <cstdint>

constexpr int kFontCellSize = 8;  // cells are 8 x 8 pixels
constexpr int kFontCells = 256;   // one cell per byte value
constexpr int kFontTableWidth = kFontCellSize;
constexpr int kFontTableHeight = kFontCellSize * kFontCells;

// 555 colours of the font picture.
constexpr std::uint16_t kFontInk555 = 0x7FFF;     // glyph pixels
constexpr std::uint16_t kFontPaper555 = 0x0000;   // background
constexpr std::uint16_t kFontMarker555 = 0x7C00;  // bottom-left pixel of a cell with no glyph

// The glyph of a byte value as eight rows from the top; bit 7 is the leftmost
// pixel. Printable ASCII 33..125 has a glyph; every other value returns eight
// zero rows (the marker pixel is not part of the glyph).
const std::uint8_t* GlyphRows(int code);

// True for the byte values whose empty cell carries the red marker pixel:
// everything but 30..125.
constexpr bool HasMissingGlyphMarker(int code) { return code < 30 || code > 125; }

// The whole font as a 555 picture, 8 x 2048, rows stored from the bottom up:
// the cell of byte value c is frame 255 - c, its bottom row first.
const std::uint16_t* FontTable555();
