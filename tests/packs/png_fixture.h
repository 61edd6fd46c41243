// Test pictures in every PNG variant, written with libpng's writer, with the
// RGBA each one must decode to known by construction, and a second decoder
// (libpng's simplified API) to compare against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/surface.h"

namespace packtest {

struct PngVariant {
    const char* name;
    int colorType;  // PNG_COLOR_TYPE_*
    int bitDepth;
    bool transparentColour;  // a tRNS chunk
    bool interlaced;         // Adam7
};

// Every colour type at every bit depth it allows, with and without tRNS where
// it applies, and interlaced versions of the common ones.
const std::vector<PngVariant>& AllVariants();

struct TestPicture {
    std::vector<std::uint8_t> png;  // the file's bytes
    DecodedImage expected;          // what it must decode to
};

// A width x height picture in the given variant, with varied pixels (every
// palette entry, grey level and the transparent colour are used).
TestPicture MakePicture(const PngVariant& variant, std::uint32_t width = 13, std::uint32_t height = 11);

// A plain 8-bit RGBA PNG of the given pixels (rows top to bottom).
std::vector<std::uint8_t> WriteRgbaPng(std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint8_t>& rgba);

// Decodes with libpng's simplified API into 8-bit RGBA; false when it cannot.
bool ReferenceDecode(const std::vector<std::uint8_t>& png, DecodedImage& out);

// Equal sizes and pixels; on failure the first differing pixel.
::testing::AssertionResult SamePixels(const DecodedImage& actual, const DecodedImage& expected);

// The simplified API takes 16-bit pictures with an alpha channel through
// linear premultiplied light; for interlaced ones that changes colours, so it
// serves as a reference only for the other variants.
bool SimplifiedApiAppliesTo(const PngVariant& variant);

// A second, independent reference: libpng reads the raw samples (interlacing
// undone, nothing else), and this code expands bit depths, palettes and tRNS
// itself and rounds 16-bit samples to nearest.
bool RawSampleDecode(const std::vector<std::uint8_t>& png, DecodedImage& out);

// PNG chunks by hand, for damaged and lying files.
std::vector<std::uint8_t> PngChunk(const char type[4], const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height);

}  // namespace packtest
