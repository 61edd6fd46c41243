#include "gfx/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position) {
        png_error(png, "PNG data ends early");  // does not return
    }
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// Pictures are game art: libpng's warnings about odd ancillary chunks are of
// no use to a player, so they are dropped.
void IgnoreWarning(png_structp, png_const_charp) {}

void RaiseError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Everything that lives across the setjmp below stays outside its frame, so a
// longjmp out of libpng skips no destructor and reads no stale register.
struct DecodeJob {
    MemoryReader reader;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
};

bool RunDecode(DecodeJob& job, DecodedImage& out) {
    if (setjmp(png_jmpbuf(job.png))) {
        return false;
    }
    png_set_read_fn(job.png, &job.reader, ReadFromMemory);
    png_set_user_limits(job.png, kMaxPictureSide, kMaxPictureSide);
    png_read_info(job.png, job.info);

    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPicturePixels) {
        return false;
    }

    // Palette to RGB, low-depth grey to 8 bits, tRNS to an alpha channel.
    png_set_expand(job.png);
    png_set_scale_16(job.png);
    png_set_gray_to_rgb(job.png);
    png_set_add_alpha(job.png, 0xFF, PNG_FILLER_AFTER);  // only when there is no alpha yet
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != std::size_t{width} * 4) {
        return false;
    }

    out.rgba.resize(std::size_t{width} * height * 4);
    job.rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row) {
        job.rows[row] = out.rgba.data() + std::size_t{row} * width * 4;
    }
    png_read_image(job.png, job.rows.data());
    out.width = width;
    out.height = height;
    return true;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedImage& out) {
    out = DecodedImage{};
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }

    DecodeJob job;
    job.reader = MemoryReader{data, size, 0};
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, RaiseError, IgnoreWarning);
    if (job.png == nullptr) {
        return false;
    }
    job.info = png_create_info_struct(job.png);
    bool decoded = false;
    if (job.info != nullptr) {
        decoded = RunDecode(job, out);
    }
    png_destroy_read_struct(&job.png, job.info != nullptr ? &job.info : nullptr, nullptr);
    if (!decoded) {
        out = DecodedImage{};
    }
    return decoded;
}
