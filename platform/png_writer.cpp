// Screenshots as RGB PNG files. A shot is written beside its final name and
// renamed into place, so nobody ever reads half a picture.
#include "platform/device.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Lives in WritePng's stack frame, outside the function that longjmp returns to, so the message
// survives the jump.
struct PngFailure {
    std::string message;
};

// libpng requires that an error handler does not return. The text is copied before the jump, which
// lands at the setjmp in Encode.
void OnPngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Kept apart from any C++ object with a destructor, because of longjmp.
bool Encode(FILE* file, const mowra::device::Frame& frame, PngFailure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    if (png == nullptr) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A later libpng error comes back here as a non-zero setjmp. The short circuit also brings a
    // failed info allocation here, where no handler may have set a message.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (failure.message.empty()) failure.message = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed at three bytes a pixel without padding; the cast makes the offset size_t
    // before it is multiplied.
    for (int y = 0; y < frame.height; ++y)
        png_write_row(png, frame.rgb.data() + static_cast<std::size_t>(y) * frame.width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

mowra::Result<void> mowra::device::WritePng(const std::string& path, const Frame& frame) {
    auto fail = [&](const std::string& why) { return Error{"cannot write '" + path + "': " + why}; };
    // The size must match exactly, as Encode reads rows straight out of the buffer by width and
    // height.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() != static_cast<std::size_t>(frame.width) * frame.height * 3)
        return fail("the frame has no pixels");
    // The same folder as the target, so the rename stays within one file system.
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return fail(std::strerror(errno));
    PngFailure failure;
    const bool encoded = Encode(file, frame, failure);
    // Buffered output may fail only when it reaches the disk, so a successful encode alone does
    // not prove the file is whole.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    // Saved before fclose, which may overwrite errno.
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !flushed || !closed) {
        std::remove(temporary.c_str());
        return fail(!encoded ? failure.message : std::strerror(savedErrno));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied to a string before the clean-up, which may change errno.
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        return fail(why);
    }
    return {};
}
