// Drawing pictures into the draw target and testing the pen against them.
// Engine coordinates: x from the left edge, y upward from the bottom edge; a
// picture's position is its bottom-left corner.
#pragma once

#include "gfx/surface.h"

// Draws the decoded picture upright with its bottom-left corner at (x, y),
// clipped to the screen. Alpha 255 replaces the destination, alpha 0 leaves it,
// anything between blends. A surface without a picture draws nothing.
void DrawSurface(CSurface& s, float x, float y);

// DrawSurface at the surface's own position (set with SetSurfacePos).
void DrawSurfaceAtPos(CSurface& s);

// 1 when (px, py) lies on the picture's rectangle as placed at (s.x, s.y),
// transparent pixels included; else 0. The result is kept in s.lastHit.
int HitTestSurface(CSurface& s, int px, int py);

// HitTestSurface with a pen position in logical screen pixels.
int HitTest(CSurface& s, int px, int py);
