#include "ports/sim/png_writer.h"

#include <png.h>

#include <vector>

#include "host/files/host_files.h"

namespace sim {

namespace {

void append(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

}   // namespace

// The picture is encoded in memory and then written whole: a full disk or a
// kill leaves the previous screenshot, never half of a new one.
std::string write_png(const std::string &path, const uint16_t *pixels, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return "out of memory writing " + path;
    }
    std::vector<uint8_t> encoded;
    std::vector<png_byte> row((size_t)width * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "error encoding screenshot " + path;
    }
    png_set_write_fn(png, &encoded, append, no_flush);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint16_t p = pixels[(size_t)y * width + x];
            unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // Widen by repeating the top bits, so full scale stays 255.
            row[3 * x] = (png_byte)((r << 3) | (r >> 2));
            row[3 * x + 1] = (png_byte)((g << 2) | (g >> 4));
            row[3 * x + 2] = (png_byte)((b << 3) | (b >> 2));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::string e = hostfiles::write_whole(path, encoded);
    return e.empty() ? e : "screenshot: " + e;
}

}   // namespace sim
