/*
 * Gives the art tests pictures to measure and rectangles to compare. Picture loads and decodes a
 * PNG once and keeps it for the rest of the process, and the pixel and geometry functions work on
 * such images. Pixels are stored from the top row down, four bytes each, while placements count up
 * from the bottom edge; AlphaAt turns one into the other. SeedPile and Number repeat the game's
 * drawing arithmetic and end in Placed, so they have to follow any change in it.
 */
#include "tests/assets/art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "gfx/png_decode.h"

namespace art {

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return bytes;
}

}  // namespace

std::vector<Listed> ReadPictureList() {
    std::vector<Listed> list;
    std::ifstream in(MOWRA_ASSET_MANIFEST);
    EXPECT_TRUE(in.good()) << "cannot open " << MOWRA_ASSET_MANIFEST;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Listed item;
        fields >> item.pack >> item.entry >> item.source >> item.width >> item.height;
        // A bad line is reported but still added with what was read of it; text after the fifth
        // field is ignored.
        EXPECT_FALSE(fields.fail()) << "malformed line: " << line;
        list.push_back(item);
    }
    return list;
}

const DecodedImage& Picture(const std::string& pack, int entry) {
    // Map entries do not move when others are added, so callers may hold several of the returned
    // references at once. A missing file is cached as an empty image too.
    static std::map<std::pair<std::string, int>, DecodedImage> cache;
    auto key = std::make_pair(pack, entry);
    auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/%s_%02d.png", pack.c_str(), entry);
    const std::vector<std::uint8_t> png = ReadFile(std::string(MOWRA_ASSET_PNG_DIR) + name);
    DecodedImage image;
    if (!png.empty()) {
        DecodePng(png.data(), png.size(), image);
    }
    return cache.emplace(key, std::move(image)).first->second;
}

int Luminance(const DecodedImage& image, int column, int row) {
    // There is no bounds check: column and row must lie inside the picture.
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(row) * image.width + column) * 4];
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

int Alpha(const DecodedImage& image, int column, int row) {
    return image.rgba[(static_cast<std::size_t>(row) * image.width + column) * 4 + 3];
}

Rect Placed(const DecodedImage& image, int x, int y) {
    return Rect{x, y, static_cast<int>(image.width), static_cast<int>(image.height)};
}

int AlphaAt(const DecodedImage& image, int x, int y, int ex, int ey) {
    const int column = ex - x;
    const int fromBottom = ey - y;
    if (column < 0 || fromBottom < 0 || column >= static_cast<int>(image.width) ||
        fromBottom >= static_cast<int>(image.height)) {
        return 0;
    }
    return Alpha(image, column, static_cast<int>(image.height) - 1 - fromBottom);
}

std::vector<Rect> SeedPile(const DecodedImage& seed, int x, int y, int count, int lastColumn, bool compact) {
    const int across = compact ? 12 : 18;
    const int down = compact ? 1 : 4;
    std::vector<Rect> seeds;
    for (int k = 0; k < count; ++k) {
        // With lastColumn 4, seed k = 6 goes to column 1 of row 1: 18 right and 4 down when not
        // compact.
        const int column = k % (lastColumn + 1);
        const int row = k / (lastColumn + 1);
        seeds.push_back(Placed(seed, x + column * across, y - row * down));
    }
    return seeds;
}

std::vector<Rect> Number(const DecodedImage& digit, int x, int y, int value) {
    const int w = static_cast<int>(digit.width);
    std::vector<Rect> digits;
    if (value < 0) {
        return digits;
    }
    const std::string text = std::to_string(value);
    const int n = static_cast<int>(text.size());
    // Digits are laid from the right end back to x: 123 with w = 8 gives x + 32, x + 16 and x,
    // while a single digit sits at x + 8.
    const int last = n == 1 ? x + w : x + 2 * w * (n - 1);
    for (int i = 0; i < n; ++i) {
        digits.push_back(Placed(digit, last - 2 * w * i, y));
    }
    return digits;
}

std::string Describe(const Rect& r) {
    std::ostringstream out;
    out << r.w << "x" << r.h << " at (" << r.x << ", " << r.y << ")";
    return out.str();
}

}  // namespace art
