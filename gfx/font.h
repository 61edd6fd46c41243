// Text in the built-in 8 x 8 font: every byte is an opaque 8 x 8 cell and
// advances 8 pixels; no line breaks, no special characters.
#pragma once

#include "gfx/surface.h"

constexpr int kFontSlots = 10;
// Slot 0 holds the built-in font once CreateBuiltinFont has run; the other
// slots stay empty.
extern CSurface* Fonts[kFontSlots];

// Builds the font surface in the current native format and puts it in slot 0.
void CreateBuiltinFont();
// Draws text with the bottom-left corner of its first cell at (x, y), engine
// coordinates. The font's position is left after the last character.
void DrawText(CSurface& font, int x, int y, const char* text);
// Draws the cell of byte value code (0..255) with its bottom-left corner at (x, y).
void DrawGlyph(CSurface& font, float x, float y, int code);
