// The per-format pixel formulas, checked against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pixel_ops.h"

namespace {

// The argument must be one of the three native formats, because PixelOpsFor returns null for
// others such as kFormat444 and a reference cannot stand for that.
const PixelOpTable& Ops(int format) {
    const PixelOpTable* ops = PixelOpsFor(format);
    EXPECT_NE(ops, nullptr);
    return *ops;
}

std::string Name(int format) { return format == kFormat555 ? "555" : format == kFormat565 ? "565" : "888"; }

struct RgbCase {
    int format;
    int r, g, b;
    std::uint32_t expected;
};

TEST(PixelOps, RgbAndFillGiveTheNativeValue) {
    const RgbCase cases[] = {
        {kFormat555, 255, 255, 255, 0x7FFF},
        {kFormat565, 255, 255, 255, 0xFFFF},
        {kFormat888, 255, 255, 255, 0xFFFFFF},
        {kFormat555, 0, 0, 0, 0},
        {kFormat565, 0, 0, 0, 0},
        {kFormat888, 0, 0, 0, 0},
        {kFormat555, 255, 128, 64, 0x7E08},
        {kFormat565, 255, 128, 64, 0xFC08},
        {kFormat888, 255, 128, 64, 0xFF8040},
        // Low bits below the channel width are dropped: green 4 is 0 in 5 bits, 1 in 6.
        {kFormat555, 8, 4, 8, 0x0401},
        {kFormat565, 8, 4, 8, 0x0821},
        {kFormat555, 255, 0, 0, 0x7C00},
        {kFormat565, 0, 255, 0, 0x07E0},
        {kFormat888, 0, 0, 255, 0x0000FF},
    };
    for (const RgbCase& c : cases) {
        SCOPED_TRACE(Name(c.format) + " rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                     std::to_string(c.b));
        const PixelOpTable& ops = Ops(c.format);
        EXPECT_EQ(ops.PixRGB(c.r, c.g, c.b), c.expected);
        std::uint32_t filled = 0xDEADBEEF;
        if (c.format == kFormat888) {
            ops.PixFill(&filled, 1, c.r, c.g, c.b);
        } else {
            std::uint16_t v = 0xBEEF;
            ops.PixFill(&v, 1, c.r, c.g, c.b);
            filled = v;
        }
        EXPECT_EQ(filled, c.expected);
    }
}

// Clearing uses PixFill and pictures use PixRGB: the two must agree on every colour.
TEST(PixelOps, FillAndRgbAgreeOnEveryColour) {
    for (int format : {kFormat555, kFormat565, kFormat888}) {
        const PixelOpTable& ops = Ops(format);
        int mismatches = 0;
        for (int r = 0; r < 256; ++r) {
            for (int g = 0; g < 256; ++g) {
                // Blue is derived from red and green, so each format runs 65,536 colours instead
                // of 16.7 million. As 13 is odd, blue still takes each of its 256 values once for
                // every red. Red 1 with green 2 gives 7 + 26 = 33.
                const int b = (r * 7 + g * 13) & 0xFF;
                std::uint32_t filled = 0;
                if (format == kFormat888) {
                    ops.PixFill(&filled, 1, r, g, b);
                } else {
                    std::uint16_t v = 0;
                    ops.PixFill(&v, 1, r, g, b);
                    filled = v;
                }
                // Counting differences leaves one failure per format with a total, where an
                // expectation inside the loops could print thousands.
                mismatches += filled != ops.PixRGB(r, g, b);
            }
        }
        EXPECT_EQ(mismatches, 0) << Name(format);
    }
}

TEST(PixelOps, FillWritesExactlyCountPixelsAndReturnsTheEnd) {
    for (int format : {kFormat555, kFormat565}) {
        // The fill covers elements 2 to 6, so elements 1 and 7 act as guards against writing too
        // early or too far. The returned pointer is one past the last pixel written, which lets a
        // caller continue from there.
        std::vector<std::uint16_t> buf(10, 0xAAAA);
        void* end = Ops(format).PixFill(buf.data() + 2, 5, 255, 255, 255);
        EXPECT_EQ(end, buf.data() + 7) << Name(format);
        EXPECT_EQ(buf[1], 0xAAAA);
        EXPECT_EQ(buf[7], 0xAAAA);
        EXPECT_EQ(buf[2], Ops(format).PixRGB(255, 255, 255));
        EXPECT_EQ(buf[6], Ops(format).PixRGB(255, 255, 255));
        // A count of zero is valid: nothing is written and the start pointer comes back.
        EXPECT_EQ(Ops(format).PixFill(buf.data(), 0, 0, 0, 0), buf.data());
        EXPECT_EQ(buf[0], 0xAAAA);
    }
    std::vector<std::uint32_t> buf(6, 0xAAAAAAAA);
    // The same check with 32-bit pixels: four from element 1 end at element 5, so the returned
    // pointer must advance by four bytes per pixel.
    void* end = Ops(kFormat888).PixFill(buf.data() + 1, 4, 1, 2, 3);
    EXPECT_EQ(end, buf.data() + 5);
    EXPECT_EQ(buf[0], 0xAAAAAAAAu);
    EXPECT_EQ(buf[1], 0x010203u);
    EXPECT_EQ(buf[4], 0x010203u);
    EXPECT_EQ(buf[5], 0xAAAAAAAAu);
}

// dst and src are native pixels of the given format. alpha runs from 0 to 255 and is the weight of
// src, while dst gets 255 - alpha.
struct BlendCase {
    const char* what;
    int format;
    std::uint32_t dst, src;
    int alpha;
    std::uint32_t expected;
};

TEST(PixelOps, Blend) {
    const BlendCase cases[] = {
        {"alpha 0 keeps dst, bit 15 cleared", kFormat555, 0xFFFF, 0x1234, 0, 0x7FFF},
        {"alpha 255 takes src, bit 15 cleared", kFormat555, 0x1234, 0xFFFF, 255, 0x7FFF},
        {"alpha 0 keeps dst", kFormat565, 0xABCD, 0x1234, 0, 0xABCD},
        {"alpha 255 takes src", kFormat565, 0xABCD, 0x1234, 255, 0x1234},
        {"alpha 0 keeps dst, top byte cleared", kFormat888, 0xFF123456, 0x00654321, 0, 0x123456},
        {"alpha 255 takes src, top byte cleared", kFormat888, 0x00123456, 0xEE654321, 255, 0x654321},
        {"black over white at 128", kFormat555, 0x7FFF, 0x0000, 128, 0x3DEF},  // 15, 15, 15
        {"black over white at 128", kFormat565, 0xFFFF, 0x0000, 128, 0x7BEF},  // 15, 31, 15
        {"black over white at 128", kFormat888, 0xFFFFFF, 0x000000, 128, 0x7F7F7F},
        // Each quotient is truncated before the sum: 15 + 15 = 30, not 31.
        {"white over white at 128", kFormat555, 0x7FFF, 0x7FFF, 128, 0x7BDE},
        {"white over white at 128", kFormat565, 0xFFFF, 0xFFFF, 128, 0xF7DE},        // 30, 62, 30
        {"white over white at 128", kFormat888, 0xFFFFFF, 0xFFFFFF, 128, 0xFFFFFF},  // 127 + 128
        {"channels stay apart", kFormat565, 0xF800, 0x001F, 255, 0x001F},
        {"channels stay apart", kFormat888, 0xFF0000, 0x0000FF, 51, 0xCC0033},  // 204, 0, 51
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(Name(c.format) + " " + c.what);
        EXPECT_EQ(Ops(c.format).PixBlend(c.dst, c.src, c.alpha), c.expected);
    }
}

// Every alpha and every 8-bit destination, against the truncated real quotients.
TEST(PixelOps, BlendMatchesTruncatedDivisionEverywhere) {
    const PixelOpTable& ops = Ops(kFormat888);
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        for (int d = 0; d < 256; ++d) {
            for (int s : {0, 1, 17, 127, 128, 200, 254, 255}) {
                const auto expected =
                    static_cast<std::uint32_t>(std::floor(d * (255 - a) / 255.0) + std::floor(s * a / 255.0));
                mismatches +=
                    (ops.PixBlend(static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(s), a) & 0xFF) != expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct ConvertCase {
    const char* what;
    int format;
    // Points to a member of the table that is itself a function pointer, so a row can name the
    // conversion to run without knowing the format's table.
    std::uint32_t (*PixelOpTable::*op)(std::uint32_t);
    std::uint32_t in, expected;
};

TEST(PixelOps, ConversionsShiftUpWithZeroLowBits) {
    // A narrower channel is shifted up and the new low bits stay 0; they are not filled from the
    // high bits. Hence 444 white in 565 is 30, 60, 30, which packs to 0xF79E and not 0xFFFF. A
    // wider channel loses its low bits instead.
    const ConvertCase cases[] = {
        {"555 white", kFormat555, &PixelOpTable::PixFrom555, 0x7FFF, 0x7FFF},
        {"555 white (green's low bit stays 0)", kFormat565, &PixelOpTable::PixFrom555, 0x7FFF, 0xFFDF},
        {"555 white", kFormat888, &PixelOpTable::PixFrom555, 0x7FFF, 0xF8F8F8},
        {"555 red", kFormat565, &PixelOpTable::PixFrom555, 0x7C00, 0xF800},
        {"555 green", kFormat565, &PixelOpTable::PixFrom555, 0x03E0, 0x07C0},
        {"555 green", kFormat888, &PixelOpTable::PixFrom555, 0x03E0, 0x00F800},
        {"555 blue", kFormat888, &PixelOpTable::PixFrom555, 0x001F, 0x0000F8},
        {"565 white", kFormat555, &PixelOpTable::PixFrom565, 0xFFFF, 0x7FFF},
        {"565 white", kFormat565, &PixelOpTable::PixFrom565, 0xFFFF, 0xFFFF},
        {"565 white", kFormat888, &PixelOpTable::PixFrom565, 0xFFFF, 0xF8FCF8},
        {"565 green's low bit is dropped", kFormat555, &PixelOpTable::PixFrom565, 0x0020, 0x0000},
        {"565 red", kFormat888, &PixelOpTable::PixFrom565, 0xF800, 0xF80000},
        {"888 white", kFormat555, &PixelOpTable::PixFrom888, 0xFFFFFF, 0x7FFF},
        {"888 white", kFormat565, &PixelOpTable::PixFrom888, 0xFFFFFF, 0xFFFF},
        {"888 as is", kFormat888, &PixelOpTable::PixFrom888, 0x123456, 0x123456},
        {"888 red", kFormat555, &PixelOpTable::PixFrom888, 0xFF0000, 0x7C00},
        {"888 green", kFormat565, &PixelOpTable::PixFrom888, 0x00FF00, 0x07E0},
        {"888 below the channel width", kFormat565, &PixelOpTable::PixFrom888, 0x070307, 0x0000},
        {"444 white", kFormat555, &PixelOpTable::PixFrom444, 0x0FFF, 0x7BDE},
        {"444 white", kFormat565, &PixelOpTable::PixFrom444, 0x0FFF, 0xF79E},
        {"444 white", kFormat888, &PixelOpTable::PixFrom444, 0x0FFF, 0xF0F0F0},
        {"444 top nibble ignored", kFormat555, &PixelOpTable::PixFrom444, 0xF000, 0x0000},
        {"444 top nibble ignored", kFormat565, &PixelOpTable::PixFrom444, 0xF000, 0x0000},
        {"444 top nibble ignored", kFormat888, &PixelOpTable::PixFrom444, 0xF000, 0x000000},
        {"444 red", kFormat565, &PixelOpTable::PixFrom444, 0x0F00, 0xF000},
        {"444 blue", kFormat888, &PixelOpTable::PixFrom444, 0x000F, 0x0000F0},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(Name(c.format) + " " + c.what);
        // The inner parentheses are required: a call binds tighter than .*, so the function
        // pointer must be fetched from the table first.
        EXPECT_EQ((Ops(c.format).*c.op)(c.in), c.expected);
    }
}

// Installing sets the globals PixelOps and BytesPerPixel, which outlive this test, so a test that
// depends on them has to install its own format first.
TEST(PixelOps, InstallChoosesTheColumnAndPixelWidth) {
    EXPECT_EQ(PixelOpsFor(kFormat444), nullptr);
    EXPECT_EQ(PixelOpsFor(0x20), nullptr);
    ASSERT_TRUE(InstallPixelOps(kFormat888));
    EXPECT_EQ(BytesPerPixel, 4);
    EXPECT_EQ(PixelOps.PixRGB(255, 255, 255), 0xFFFFFFu);
    // 444 can be converted from but not installed. The refusal comes while 888 is active, so a
    // width changed by mistake would show as something other than 4.
    EXPECT_FALSE(InstallPixelOps(kFormat444));
    EXPECT_EQ(BytesPerPixel, 4) << "a refused format changes nothing";
    ASSERT_TRUE(InstallPixelOps(kFormat555));
    EXPECT_EQ(BytesPerPixel, 2);
    EXPECT_EQ(PixelOps.PixRGB(255, 255, 255), 0x7FFFu);
    ASSERT_TRUE(InstallPixelOps(kFormat565));
    EXPECT_EQ(BytesPerPixel, 2);
    EXPECT_EQ(PixelOps.PixRGB(255, 255, 255), 0xFFFFu);
}

}  // namespace
