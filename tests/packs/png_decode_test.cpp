// The decoder against pictures whose pixels are known by construction and
// against a second decoder, for every PNG variant; and its refusal of data
// that is not a usable PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/png_decode.h"
#include "tests/packs/allocation_probe.h"
#include "tests/packs/png_fixture.h"

namespace {

using packtest::AllVariants;
using packtest::MakePicture;
using packtest::PngVariant;
using packtest::SamePixels;

class EveryVariant : public ::testing::TestWithParam<PngVariant> {};

TEST_P(EveryVariant, DecodesToTheConstructedPixelsAndAgreesWithBothReferences) {
    const auto picture = MakePicture(GetParam());
    DecodedImage decoded;
    ASSERT_TRUE(DecodePng(picture.png.data(), picture.png.size(), decoded));
    EXPECT_TRUE(SamePixels(decoded, picture.expected));

    DecodedImage rawReference;
    ASSERT_TRUE(packtest::RawSampleDecode(picture.png, rawReference));
    EXPECT_TRUE(SamePixels(decoded, rawReference));

    if (packtest::SimplifiedApiAppliesTo(GetParam())) {
        DecodedImage reference;
        ASSERT_TRUE(packtest::ReferenceDecode(picture.png, reference));
        EXPECT_TRUE(SamePixels(decoded, reference));
    }
}

INSTANTIATE_TEST_SUITE_P(Png, EveryVariant, ::testing::ValuesIn(AllVariants()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngDecode, OneByOnePictureAndRowsTopToBottom) {
    // Top row red, bottom row half-transparent blue: the buffer starts at the top.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    const auto png = packtest::WriteRgbaPng(1, 2, rgba);
    DecodedImage decoded;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), decoded));
    EXPECT_EQ(decoded.width, 1u);
    EXPECT_EQ(decoded.height, 2u);
    EXPECT_EQ(decoded.rgba, rgba);
}

struct BadPng {
    const char* what;
    std::vector<std::uint8_t> bytes;
};

std::vector<BadPng> BadPngs() {
    const auto good = MakePicture(AllVariants()[15]).png;  // rgba8
    std::vector<BadPng> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}});
    cases.push_back({"signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)});
    cases.push_back({"cut inside the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back({"cut inside the image data", std::vector<std::uint8_t>(good.begin(), good.end() - 30)});
    cases.push_back({"header and no image data", packtest::PngHeaderOnly(4, 4)});
    auto damagedHeader = good;
    damagedHeader[16] ^= 0x40;  // width changed: the header's checksum no longer matches
    cases.push_back({"header checksum wrong", damagedHeader});
    auto damagedSignature = good;
    damagedSignature[1] = 'Q';
    cases.push_back({"signature wrong", damagedSignature});
    cases.push_back({"zero width", packtest::PngHeaderOnly(0, 5)});
    cases.push_back({"wider than a surface can hold", packtest::PngHeaderOnly(70000, 1)});
    return cases;
}

TEST(PngDecode, DataThatIsNotAUsablePngGivesAnEmptyPicture) {
    for (const auto& bad : BadPngs()) {
        DecodedImage decoded;
        decoded.width = 7;  // stale contents must not survive a failed decode
        decoded.rgba.assign(12, 1);
        EXPECT_FALSE(DecodePng(bad.bytes.data(), bad.bytes.size(), decoded)) << bad.what;
        EXPECT_EQ(decoded.width, 0u) << bad.what;
        EXPECT_EQ(decoded.height, 0u) << bad.what;
        EXPECT_TRUE(decoded.rgba.empty()) << bad.what;
    }
}

TEST(PngDecode, AHugeClaimedSizeIsRefusedBeforeAnyPixelBufferIsMade) {
    // 5000 x 5000 fits the 16-bit sides but not the pixel budget; a tiny file
    // claiming it must not make the decoder allocate 100 MB.
    const auto png = packtest::PngHeaderOnly(5000, 5000);
    DecodedImage decoded;
    packtest::AllocationProbe probe;
    EXPECT_FALSE(DecodePng(png.data(), png.size(), decoded));
    EXPECT_LT(probe.Largest(), std::size_t{1} << 20);
}

}  // namespace
