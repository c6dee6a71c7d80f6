/*
 * Converts between a Surface, held as one packed 0xRRGGBB value per pixel, and a PNG file with
 * three bytes per pixel. Writing sends the rows through a second descriptor into the temporary
 * file of a FileReplacement, and commit() puts that file at the path once the stream has closed
 * without error. Reading has libpng turn the accepted colour types into plain RGB rows and fills a
 * local surface, which reaches the caller at the very end. In both directions a libpng error jumps
 * back to the setjmp block of the running function, which frees the libpng structs and returns -1.
 */
#include "platform/png_write.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_replace.h"

namespace plat {

namespace {

// Lets every early return close the stream; png_write takes the stream out by release() when it
// needs the result of fclose.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// libpng reports through these instead of printing.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped and processing goes on; only errors end the call.
void png_warn(png_structp, png_const_charp) {}

}  // namespace

int png_write(const Surface& surface, const std::string& path, std::string* error) {
    // The pixel count must match width times height exactly, since the loops below index pixels
    // without further checks.
    if (surface.width <= 0 || surface.height <= 0 ||
        surface.pixels.size() != static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height)) {
        set_error(error, "empty surface");
        return -1;
    }
    FileReplacement replacement;
    if (replacement.open(path) != 0) {
        set_error(error, "cannot write " + path + ": " + std::strerror(errno));
        return -1;
    }
    const std::string tmp = replacement.temp_path();
    // The stream writes through its own descriptor; the replacement keeps its one.
    const int stream_fd = ::fcntl(replacement.fd(), F_DUPFD_CLOEXEC, 0);
    // On success the FILE owns the duplicate, so fclose leaves the descriptor of the replacement
    // open for commit(). If fdopen fails, the duplicate still has no owner and is closed by hand.
    FilePtr file(stream_fd >= 0 ? ::fdopen(stream_fd, "wb") : nullptr);
    if (!file) {
        if (stream_fd >= 0) ::close(stream_fd);
        set_error(error, "cannot write " + tmp + ": " + std::strerror(errno));
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        set_error(error, "out of memory");
        return -1;
    }
    // Declared before setjmp, so that a jump back does not skip its construction or destruction.
    std::vector<png_byte> row(static_cast<size_t>(surface.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.reset();
        set_error(error, "cannot write " + path);
        return -1;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            // The top byte is ignored: 0x00336699 becomes the bytes 0x33, 0x66, 0x99.
            const uint32_t p = surface.pixels[static_cast<size_t>(y) * surface.width + x];
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>((p >> 16) & 0xFF);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((p >> 8) & 0xFF);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes what is still buffered, so a full disk may show up only here. release() keeps
    // FilePtr from closing the stream a second time.
    if (std::fclose(file.release()) != 0) {
        set_error(error, "cannot write " + tmp);
        return -1;
    }
    // Must follow the fclose, or the tail of the image could still sit in the stream buffer when
    // the file takes its place.
    if (replacement.commit() != 0) {
        set_error(error, "cannot replace " + path + ": " + std::strerror(errno));
        return -1;
    }
    return 0;
}

int png_read(const std::string& path, Surface& surface, std::string* error) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        set_error(error, "cannot open " + path);
        return -1;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_error(error, "out of memory");
        return -1;
    }
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_error(error, "not a readable PNG file: " + path);
        return -1;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    // The conversions have to be requested before png_read_update_info, which works them into the
    // row size checked below.
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    // Bounds the allocation and keeps both sizes within int for the Surface constructor.
    if (w == 0 || h == 0 || w > 65536 || h > 65536) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_error(error, "unsupported PNG size: " + path);
        return -1;
    }
    png_read_update_info(png, info);
    // Whatever is still not three bytes per pixel is refused here; this also guarantees that a
    // decoded row fits into the buffer.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_error(error, "unsupported PNG format: " + path);
        return -1;
    }
    Surface out(static_cast<int>(w), static_cast<int>(h), 0);
    row.resize(static_cast<size_t>(w) * 3);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < w; ++x)
            out.pixels[static_cast<size_t>(y) * w + x] = (static_cast<uint32_t>(row[x * 3]) << 16) |
                                                         (static_cast<uint32_t>(row[x * 3 + 1]) << 8) | row[x * 3 + 2];
    }
    // Reads on to the end of the PNG data, so an error behind the last row also fails the call.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Assigned last: after a failure the caller's surface is unchanged.
    surface = std::move(out);
    return 0;
}

}  // namespace plat
