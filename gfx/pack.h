// Loading pictures from the resource packs beside the executable. The pack
// named "data.pak" is read from sc1_data.pak in the program's directory (the
// display scale factor is part of the name); see gfx/pack_format.h for the
// file layout.
#pragma once

#include <string>

#include "gfx/surface.h"

// The status the program ends with when a pack file is missing or unreadable:
// it cannot run without its pictures.
constexpr int kExitResourceFileMissing = 3;

// The longest pack path the loader builds, in bytes.
constexpr std::size_t kMaxPackPathBytes = 1023;

// The full path of pack packName beside the executable; empty when it would
// be longer than kMaxPackPathBytes or the executable's path is unknown.
std::string PackPath(const char* packName);

// Loads entry index of pack packName into surface with the given frame count
// (0 means one frame).
// - Pack file missing or unreadable, or its path unknown or too long to
//   build: a message box with the path (as far as it is known), captioned
//   "Resource file not found", then the process exits with
//   kExitResourceFileMissing.
// - No such entry (beyond the last, size 0, past the end of a truncated
//   file): a message box "surface" captioned "Can't find this resource id";
//   the surface is left 0 x 0.
// - Entry bytes that are not a PNG: no message; the surface is 0 x 0.
void LoadPackEntry(CSurface& surface, const char* packName, int frames, unsigned index);

// A new surface (kept for the program's lifetime) holding entry index of
// pack packName as one frame.
void LoadImageFromPack(CSurface*& result, std::string packName, int index);
