/*
 * Moves pictures between PNG files and pixel buffers with libpng's simplified interface. readPng
 * decodes a file to RGBA, toRgba widens RGB565 pixels to the same form, and writePng encodes it.
 * libpng sees only memory: readInput and writeOutput do the file work, and failures are thrown as
 * ContentError with the path.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

#include "image_format.h"
#include "input_files.h"

namespace voxaimg {

RgbaImage readPng(const std::string &path)
{
    std::vector<uint8_t> file = readInput(path, "the PNG file");
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
        throw ContentError(path + ": not a PNG file libpng can read (" + img.message + ")");
    // The header's size is checked before anything is decoded: a small file
    // may claim a picture of gigabytes.
    uint64_t pixels = uint64_t{img.width} * img.height;
    // An RGB565 pixel takes 2 bytes, so 800x480 counts as 768000. The product is 64-bit, so a huge
    // claimed size cannot wrap round and pass.
    if (img.width > 0xFFFF || img.height > 0xFFFF || pixels * 2 > kImageBufferSize) {
        png_image_free(&img);
        throw ContentError(path + " is " + std::to_string(img.width) + "x" +
                           std::to_string(img.height) +
                           ", more than a bitmap in the module's image buffer can hold");
    }
    img.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
        // Copied first, so the message does not depend on what freeing leaves in `img`.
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
        // The comparison uses the RGB565 value, before widening, so it is exact.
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
        // Copies three bytes of every four, dropping alpha without blending it.
        for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
            rgb.insert(rgb.end(), image.rgba.begin() + i, image.rgba.begin() + i + 3);
        data = rgb.data();
    }
    // This first call only measures. The second takes `size` as the room available and stores the
    // bytes really written, to which the vector is then trimmed.
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(img, size, 0, data, 0, nullptr))
        throw ContentError(path + ": cannot encode the PNG (" + img.message + ")");
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&img, encoded.data(), &size, 0, data, 0, nullptr))
        throw ContentError(path + ": cannot encode the PNG (" + img.message + ")");
    encoded.resize(size);
    writeOutput(path, encoded);
}

}   // namespace voxaimg
