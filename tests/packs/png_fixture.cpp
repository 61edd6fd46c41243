/*
 * Builds PNG pictures sample by sample and works out the RGBA each must decode to, so a decoder
 * can be checked without trusting another one. MakePicture draws samples from a seeded generator,
 * packs them into rows as the file stores them, computes the expected pixels from those same
 * samples, and hands the rows to libpng's writer. Two readers give further opinions on the bytes:
 * RawSampleDecode takes unconverted samples from libpng and expands them here, while
 * ReferenceDecode leaves the conversion to libpng. PngChunk and PngHeaderOnly assemble bytes
 * without libpng's writer, so they can state sizes it would refuse.
 */
#include "tests/packs/png_fixture.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace packtest {

namespace {

// 8-bit value a sample of the given depth stands for. 16-bit samples round to
// nearest, as the PNG specification recommends when reducing depth.
std::uint8_t To8Bit(std::uint32_t sample, int depth) {
    // The factors stretch the highest sample to 255: 3 * 85 at depth 2, 15 * 17 at depth 4. At
    // depth 16, adding 32767 before dividing rounds to nearest: 128 gives 65407 / 65535 = 0, while
    // 129 gives 65662 / 65535 = 1. The largest product plus 32767 still fits 32 bits.
    switch (depth) {
        case 1: return static_cast<std::uint8_t>(sample * 255);
        case 2: return static_cast<std::uint8_t>(sample * 85);
        case 4: return static_cast<std::uint8_t>(sample * 17);
        case 8: return static_cast<std::uint8_t>(sample);
        default: return static_cast<std::uint8_t>((sample * 255 + 32767) / 65535);
    }
}

int ChannelCount(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // palette index
    }
}

// A linear congruential generator with a fixed seed, so a failing picture comes out the same on
// the next run and on other platforms.
class SampleSource {
public:
    explicit SampleSource(std::uint32_t seed) : state_(seed) {}
    std::uint32_t Next(std::uint32_t limit)  // 0 .. limit - 1
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low bits of
        // such a state repeat after short periods, so they are shifted out before the remainder is
        // taken. A limit of 0 would divide by zero.
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) % limit;
    }

private:
    std::uint32_t state_;
};

// libpng hands over the file in pieces of varying length; appending them in call order yields the
// whole file. The io pointer is the vector RunWrite registered.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passing null instead would make libpng fall back on its default flush, which takes the io
// pointer for a FILE*.
void FlushNothing(png_structp) {}

// What RunWrite needs for one file. An empty palette or paletteAlpha means that chunk is not
// written. Palette pictures express transparency through paletteAlpha, grey and RGB ones through
// transparentColour.
struct PngDescription {
    std::uint32_t width;
    std::uint32_t height;
    int colorType;
    int bitDepth;
    bool interlaced;
    bool srgb;  // marks the samples as sRGB-encoded
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    bool hasTransparentColour = false;
    png_color_16 transparentColour{};
    std::vector<std::vector<png_byte>> rows;  // packed as stored in the file
};

// Owned by WritePng rather than RunWrite, because a libpng error jumps out with longjmp, which
// runs no destructors. Kept here, the row pointer vector is still released and both libpng structs
// can still be destroyed.
struct WriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rowPointers;
};

// Returns false when libpng reports an error: its handler jumps back to the setjmp, which then
// returns a second time with a nonzero value. The setjmp must therefore come before the calls that
// can fail.
bool RunWrite(WriteJob& job, PngDescription& d, std::vector<std::uint8_t>& out) {
    if (setjmp(png_jmpbuf(job.png))) {
        return false;
    }
    png_set_write_fn(job.png, &out, WriteToVector, FlushNothing);
    // The header goes first, since libpng judges the palette and tRNS calls below by the colour
    // type and bit depth set here. The palette likewise precedes its alpha values, whose count may
    // not exceed the palette's.
    png_set_IHDR(job.png, job.info, d.width, d.height, d.bitDepth, d.colorType,
                 d.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (d.srgb) {
        png_set_sRGB(job.png, job.info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    if (!d.palette.empty()) {
        png_set_PLTE(job.png, job.info, d.palette.data(), static_cast<int>(d.palette.size()));
    }
    if (!d.paletteAlpha.empty()) {
        png_set_tRNS(job.png, job.info, d.paletteAlpha.data(), static_cast<int>(d.paletteAlpha.size()), nullptr);
    }
    if (d.hasTransparentColour) {
        png_set_tRNS(job.png, job.info, nullptr, 0, &d.transparentColour);
    }
    // Writes the chunks that stand before the image data, so the settings above must be complete
    // by now.
    png_write_info(job.png, job.info);
    for (auto& row : d.rows) {
        job.rowPointers.push_back(row.data());
    }
    // Reads one pointer per picture row, so d.rows must hold exactly height rows. For Adam7 libpng
    // picks the pixels of each pass out of these full rows itself, which is why interlaced
    // pictures need no other row layout.
    png_write_image(job.png, job.rowPointers.data());
    png_write_end(job.png, nullptr);
    return true;
}

// Takes the description by non-const reference because the row pointers given to libpng are
// non-const. The structs are destroyed before the result is looked at, so the throwing path leaks
// neither, and partly written bytes are dropped with it.
std::vector<std::uint8_t> WritePng(PngDescription& d) {
    std::vector<std::uint8_t> out;
    WriteJob job;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    job.info = png_create_info_struct(job.png);
    const bool written = RunWrite(job, d, out);
    png_destroy_write_struct(&job.png, &job.info);
    if (!written) {
        throw std::runtime_error("libpng could not write a test picture");
    }
    return out;
}

// Stores one sample as PNG lays it out: 16-bit samples high byte first, smaller ones from the high
// end of each byte. At depth 2, sample 5 starts at bit 10, so the shift is 8 - 2 - 2 = 4 and value
// 3 sets 0x30 in byte 1. Small samples are ORed in, so the row must start zeroed, each index be
// written once and the value fit the depth.
void PutSample(std::vector<png_byte>& row, std::uint32_t sampleIndex, int depth, std::uint32_t value) {
    if (depth == 16) {
        row[sampleIndex * 2] = static_cast<png_byte>(value >> 8);
        row[sampleIndex * 2 + 1] = static_cast<png_byte>(value);
    } else if (depth == 8) {
        row[sampleIndex] = static_cast<png_byte>(value);
    } else {
        const std::uint32_t bit = sampleIndex * static_cast<std::uint32_t>(depth);
        const int shift = 8 - depth - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<png_byte>(row[bit / 8] | (value << shift));
    }
}

}  // namespace

// Order and names both matter. The bad-data test takes index 15 as rgba8, so a new entry belongs
// after it. The names become GoogleTest parameter names and must stay unique and consist of
// letters, digits and underscores.
const std::vector<PngVariant>& AllVariants() {
    static const std::vector<PngVariant> variants = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey1_trns", PNG_COLOR_TYPE_GRAY, 1, true, false},
        {"grey4_trns", PNG_COLOR_TYPE_GRAY, 4, true, false},
        {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
        {"grey16_trns", PNG_COLOR_TYPE_GRAY, 16, true, false},
        {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, true, false},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, true, false},
        {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true, false},
        {"grey2_interlaced", PNG_COLOR_TYPE_GRAY, 2, false, true},
        {"grey_alpha16_interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, true},
        {"rgb8_trns_interlaced", PNG_COLOR_TYPE_RGB, 8, true, true},
        {"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
        {"rgba16_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true},
        {"palette4_trns_interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
    };
    return variants;
}

TestPicture MakePicture(const PngVariant& variant, std::uint32_t width, std::uint32_t height) {
    // The sRGB chunk tells the reference decoder not to treat 16-bit samples
    // as linear light; the game's decoder ignores colour-space chunks.
    PngDescription d{width, height, variant.colorType, variant.bitDepth, variant.interlaced, true, {}, {}, {}, {}, {}};
    // The seed covers size, colour type and bit depth but not interlacing or tRNS. So rgba8 and
    // rgba8_interlaced hold identical pixels, and a difference between their results points to
    // interlacing.
    SampleSource samples(width * 7919u + height * 104729u +
                         static_cast<std::uint32_t>(variant.colorType * 31 + variant.bitDepth));
    const std::uint32_t levels = variant.colorType == PNG_COLOR_TYPE_PALETTE
                                     ? (1u << variant.bitDepth)
                                     : (variant.bitDepth == 16 ? 65536u : (1u << variant.bitDepth));

    if (variant.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (std::uint32_t i = 0; i < levels; ++i) {
            // Braced initialisers are evaluated left to right, so red, green and blue take their
            // values in a fixed order. Function arguments would not guarantee that.
            d.palette.push_back(png_color{static_cast<png_byte>(samples.Next(256)),
                                          static_cast<png_byte>(samples.Next(256)),
                                          static_cast<png_byte>(samples.Next(256))});
        }
        if (variant.transparentColour) {
            // Fewer alpha values than palette entries: the rest are opaque.
            for (std::uint32_t i = 0; i < (levels + 1) / 2; ++i) {
                // Entry 0 is fully transparent, so the zero case does not depend on the generator.
                // With 4 palette entries, 0 and 1 get an alpha value and 2 and 3 fall back to 255.
                d.paletteAlpha.push_back(static_cast<png_byte>(i == 0 ? 0 : samples.Next(256)));
            }
        }
    } else if (variant.transparentColour) {
        d.hasTransparentColour = true;
        // One below the highest level, or the highest itself at depth 1: 1, 14, 254 and 65534 for
        // depths 1, 4, 8 and 16. At depth 16 both 65534 and 65535 reduce to 255, so a decoder that
        // compared after reducing would also clear full white.
        const auto level = static_cast<png_uint_16>(levels - 1 - (levels > 2 ? 1 : 0));
        d.transparentColour.gray = level;
        d.transparentColour.red = level;
        d.transparentColour.green = static_cast<png_uint_16>(levels / 3);
        d.transparentColour.blue = static_cast<png_uint_16>(levels / 5);
    }

    const int channels = ChannelCount(variant.colorType);
    // Rounds up to whole bytes: 13 grey pixels at depth 1 need (13 + 7) / 8 = 2 bytes, with the
    // last 3 bits left at zero.
    const std::size_t rowBytes = (std::size_t{width} * channels * variant.bitDepth + 7) / 8;
    TestPicture picture;
    picture.expected.width = width;
    picture.expected.height = height;
    picture.expected.rgba.resize(std::size_t{width} * height * 4);

    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<png_byte> row(rowBytes, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t s[4];
            const std::uint32_t n = y * width + x;
            for (int c = 0; c < channels; ++c) {
                // Walk through every level first so each one is used at least once.
                s[c] =
                    n < levels && levels <= 256 ? (n + static_cast<std::uint32_t>(c)) % levels : samples.Next(levels);
            }
            // Puts the transparent colour at pixels 1, 6, 11 and so on. For RGB a chance match of
            // three channels would be too rare to rely on.
            const bool placeTransparent =
                (variant.transparentColour && variant.colorType != PNG_COLOR_TYPE_PALETTE && (n % 5 == 1));
            if (placeTransparent) {
                // Grey pictures also get s[1] and s[2] set, which is harmless: the loops below
                // stop at the channel count.
                s[0] = variant.colorType == PNG_COLOR_TYPE_GRAY ? d.transparentColour.gray : d.transparentColour.red;
                s[1] = d.transparentColour.green;
                s[2] = d.transparentColour.blue;
            }
            for (int c = 0; c < channels; ++c) {
                PutSample(row, x * static_cast<std::uint32_t>(channels) + static_cast<std::uint32_t>(c),
                          variant.bitDepth, s[c]);
            }

            std::uint8_t* rgba = picture.expected.rgba.data() + std::size_t{n} * 4;
            switch (variant.colorType) {
                case PNG_COLOR_TYPE_GRAY:
                    rgba[0] = rgba[1] = rgba[2] = To8Bit(s[0], variant.bitDepth);
                    // Alpha follows the sample value, not placeTransparent, since tRNS clears each
                    // pixel of that value. In grey4_trns pixel 14 reaches level 14 by the walk
                    // alone and must be transparent too.
                    rgba[3] = d.hasTransparentColour && s[0] == d.transparentColour.gray ? 0 : 255;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    rgba[0] = rgba[1] = rgba[2] = To8Bit(s[0], variant.bitDepth);
                    rgba[3] = To8Bit(s[1], variant.bitDepth);
                    break;
                case PNG_COLOR_TYPE_RGB:
                    for (int c = 0; c < 3; ++c) {
                        rgba[c] = To8Bit(s[c], variant.bitDepth);
                    }
                    rgba[3] = d.hasTransparentColour && s[0] == d.transparentColour.red &&
                                      s[1] == d.transparentColour.green && s[2] == d.transparentColour.blue
                                  ? 0
                                  : 255;
                    break;
                case PNG_COLOR_TYPE_RGB_ALPHA:
                    for (int c = 0; c < 4; ++c) {
                        rgba[c] = To8Bit(s[c], variant.bitDepth);
                    }
                    break;
                default:  // palette
                    rgba[0] = d.palette[s[0]].red;
                    rgba[1] = d.palette[s[0]].green;
                    rgba[2] = d.palette[s[0]].blue;
                    // Entries past the end of the alpha list are opaque, as PNG defines for a
                    // short tRNS chunk.
                    rgba[3] = s[0] < d.paletteAlpha.size() ? d.paletteAlpha[s[0]] : 255;
                    break;
            }
        }
        d.rows.push_back(std::move(row));
    }
    picture.png = WritePng(d);
    return picture;
}

// Expects width * height * 4 bytes in rgba; the size is not checked. No sRGB chunk is written.
std::vector<std::uint8_t> WriteRgbaPng(std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint8_t>& rgba) {
    PngDescription d{width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, {}, {}, {}, {}, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* begin = rgba.data() + std::size_t{y} * width * 4;
        d.rows.emplace_back(begin, begin + std::size_t{width} * 4);
    }
    return WritePng(d);
}

::testing::AssertionResult SamePixels(const DecodedImage& actual, const DecodedImage& expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    }
    if (actual.rgba.size() != expected.rgba.size()) {
        return ::testing::AssertionFailure()
               << "buffer of " << actual.rgba.size() << " bytes, expected " << expected.rgba.size();
    }
    for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            if (actual.rgba[i + c] != expected.rgba[i + c]) {
                const std::size_t pixel = i / 4;
                // The int conversion makes the stream print a number; a std::uint8_t would come
                // out as a character.
                return ::testing::AssertionFailure()
                       << "pixel (" << pixel % actual.width << ", " << pixel / actual.width << ") channel " << c
                       << " is " << int{actual.rgba[i + c]} << ", expected " << int{expected.rgba[i + c]};
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool SimplifiedApiAppliesTo(const PngVariant& variant) {
    // The mask tests for a stored alpha channel, so 16-bit pictures with tRNS still qualify. Of
    // the listed variants this excludes grey_alpha16_interlaced and rgba16_interlaced.
    return !(variant.bitDepth == 16 && (variant.colorType & PNG_COLOR_MASK_ALPHA) != 0 && variant.interlaced);
}

namespace {

// Lives in the caller for the same reason as WriteJob. The row pointers point into raw, so raw
// must not be resized once they are set.
struct RawReadJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> raw;
    std::vector<png_bytep> rows;
};

// The inverse of PutSample: byte 0x30 at index 5, depth 2, is shifted right by 4 and masked with
// 3, giving 3 again.
std::uint32_t GetSample(const std::uint8_t* row, std::uint32_t sampleIndex, int depth) {
    if (depth == 16) {
        return (std::uint32_t{row[sampleIndex * 2]} << 8) | row[sampleIndex * 2 + 1];
    }
    if (depth == 8) {
        return row[sampleIndex];
    }
    const std::uint32_t bit = sampleIndex * static_cast<std::uint32_t>(depth);
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

bool RunRawRead(RawReadJob& job, const std::vector<std::uint8_t>& png, DecodedImage& out) {
    if (setjmp(png_jmpbuf(job.png))) {
        return false;
    }
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t position;
    } reader{&png, 0};
    png_set_read_fn(job.png, &reader, [](png_structp p, png_bytep data, png_size_t length) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        // Comparing with the remaining bytes cannot overflow, as position never passes the size.
        // png_error does not return; it jumps to the setjmp, so the copy below is not reached for
        // a truncated file.
        if (length > r->bytes->size() - r->position) {
            png_error(p, "short");
        }
        std::memcpy(data, r->bytes->data() + r->position, length);
        r->position += length;
    });
    png_read_info(job.png, job.info);
    // Has to preced png_read_update_info. The returned pass count can be ignored because
    // png_read_image runs the passes itself, filling the same rows each time.
    png_set_interlace_handling(job.png);  // the only transform: whole rows, untouched samples
    png_read_update_info(job.png, job.info);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    const int depth = png_get_bit_depth(job.png, job.info);
    const int colorType = png_get_color_type(job.png, job.info);
    const std::size_t rowBytes = png_get_rowbytes(job.png, job.info);
    job.raw.resize(rowBytes * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        job.rows.push_back(job.raw.data() + y * rowBytes);
    }
    png_read_image(job.png, job.rows.data());

    // When a chunk is absent libpng leaves these arguments alone, so the initial null and 0 mean
    // "none". The pointers refer to memory owned by the info struct and are valid until it is
    // destroyed.
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_get_PLTE(job.png, job.info, &palette, &paletteSize);
    png_bytep paletteAlpha = nullptr;
    int alphaCount = 0;
    png_color_16p transparent = nullptr;
    png_get_tRNS(job.png, job.info, &paletteAlpha, &alphaCount, &transparent);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        transparent = nullptr;
    }

    const int channels = ChannelCount(colorType);
    out.width = width;
    out.height = height;
    out.rgba.resize(std::size_t{width} * height * 4);
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) {
            std::uint32_t s[4] = {};
            for (int c = 0; c < channels; ++c) {
                s[c] = GetSample(job.rows[y], x * static_cast<std::uint32_t>(channels) + static_cast<std::uint32_t>(c),
                                 depth);
            }
            std::uint8_t* px = out.rgba.data() + (std::size_t{y} * width + x) * 4;
            if (colorType == PNG_COLOR_TYPE_PALETTE) {
                // An index may exceed the stored palette, for instance 200 at depth 8 with 100
                // entries. A missing palette has size 0 and is refused here too.
                if (static_cast<int>(s[0]) >= paletteSize) {
                    return false;
                }
                px[0] = palette[s[0]].red;
                px[1] = palette[s[0]].green;
                px[2] = palette[s[0]].blue;
                px[3] = static_cast<int>(s[0]) < alphaCount ? paletteAlpha[s[0]] : 255;
            } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                px[0] = px[1] = px[2] = To8Bit(s[0], depth);
                // The transparent grey is compared with the raw sample, before To8Bit merges
                // neighbouring 16-bit levels.
                px[3] = colorType == PNG_COLOR_TYPE_GRAY_ALPHA                  ? To8Bit(s[1], depth)
                        : (transparent != nullptr && s[0] == transparent->gray) ? 0
                                                                                : 255;
            } else {
                for (int c = 0; c < 3; ++c) {
                    px[c] = To8Bit(s[c], depth);
                }
                px[3] = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? To8Bit(s[3], depth)
                        : (transparent != nullptr && s[0] == transparent->red && s[1] == transparent->green &&
                           s[2] == transparent->blue)
                            ? 0
                            : 255;
            }
        }
    }
    return true;
}

}  // namespace

// Clears out again on failure because RunRawRead has already set its size and some pixels when it
// meets a bad palette index. The structs are destroyed only after the pixels are built, since the
// palette is read from them.
bool RawSampleDecode(const std::vector<std::uint8_t>& png, DecodedImage& out) {
    out = DecodedImage{};
    RawReadJob job;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    job.info = png_create_info_struct(job.png);
    const bool ok = RunRawRead(job, png, out);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    if (!ok) {
        out = DecodedImage{};
    }
    return ok;
}

// Fills out only after the whole read succeeds, so a failure leaves it empty.
bool ReferenceDecode(const std::vector<std::uint8_t>& png, DecodedImage& out) {
    out = DecodedImage{};
    png_image image;
    // libpng requires the struct to be zeroed with the version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return false;
    }
    // Must be set between the two read calls: the first fills in the file's own format, and
    // PNG_IMAGE_SIZE below depends on this one. A 13 x 11 picture needs 13 * 11 * 4 = 572 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, matching the layout of
    // DecodedImage.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    out.rgba = std::move(pixels);
    return true;
}

// Lays out length, type, data and checksum, with both numbers high byte first. Type is read as
// exactly four bytes and needs no terminator; empty data gives a 12-byte chunk.
std::vector<std::uint8_t> PngChunk(const char type[4], const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the skip of 4 bytes.
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return chunk;
}

// Gives 33 bytes: the 8-byte signature and a 25-byte IHDR chunk, with the width starting at offset
// 16. Sizes are written unchecked, even 0 or 70000, and the checksum matches them, so a refusal
// cannot be blamed on a damaged header.
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    // After the two sizes come bit depth, colour type, compression, filter and interlace method,
    // completing the 13 bytes IHDR must have.
    ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    const auto chunk = PngChunk("IHDR", ihdr);
    png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

}  // namespace packtest
