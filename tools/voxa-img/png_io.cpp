/*
 * Converts between PNG files, RGBA pixel buffers and RGB565 bitmaps through libpng's simplified
 * API. Reading and writing each start from a zeroed png_image, and a failure libpng reports
 * becomes a ContentError that begins with the path. toRgba touches no file; its result has the
 * four-byte layout writePng takes.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

#include "image_format.h"

namespace voxaimg {

RgbaImage readPng(const std::string &path)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        throw ContentError(path + ": not a PNG file libpng can read (" + img.message + ")");
    // Set after the header is read, this makes libpng convert whatever the file holds, and
    // PNG_IMAGE_SIZE below depends on it.
    img.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
        // The message is stored inside img, so it is copied before img is released.
        std::string msg = img.message;
        png_image_free(&img);
        throw ContentError(path + ": the PNG data is damaged (" + msg + ")");
    }
    return out;
}

RgbaImage toRgba(const Bitmap &bm, const uint16_t *clearKey)
{
    RgbaImage png;
    png.width = bm.width;
    png.height = bm.height;
    png.rgba.resize(bm.pixels.size() * 4);
    for (size_t i = 0; i < bm.pixels.size(); i++) {
        expand565(bm.pixels[i], png.rgba[4 * i], png.rgba[4 * i + 1], png.rgba[4 * i + 2]);
        // The key is compared with the raw 16-bit value, before widening, so only exact matches
        // turn transparent.
        png.rgba[4 * i + 3] = clearKey && bm.pixels[i] == *clearKey ? 0 : 255;
    }
    return png;
}

void writePng(const std::string &path, const RgbaImage &image, bool alpha)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.width);
    img.height = static_cast<png_uint_32>(image.height);
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    const uint8_t *data = image.rgba.data();
    if (!alpha) {
        rgb.reserve(size_t(image.width) * image.height * 3);
        for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
            rgb.insert(rgb.end(), image.rgba.begin() + i, image.rgba.begin() + i + 3);
        data = rgb.data();
    }
    if (!png_image_write_to_file(&img, path.c_str(), 0, data, 0, nullptr))
        throw ContentError(path + ": cannot write the PNG file (" + img.message + ")");
}

}   // namespace voxaimg
