// PNG files in and out, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voxaimg {

// 8 bits per channel, 4 channels (RGBA), rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Any PNG libpng reads (palette, grey, 16-bit ...), as 8-bit sRGB RGBA.
// Throws ContentError naming the file when it cannot be read.
RgbaImage readPng(const std::string &path);
struct Bitmap;
// RGB565 pixels widened to 8 bits per channel (see expand565), opaque;
// with `clearKey`, pixels of that value are fully transparent instead.
RgbaImage toRgba(const Bitmap &bitmap, const uint16_t *clearKey = nullptr);
// Writes an RGBA image (with alpha) or, when `alpha` is false, RGB.
void writePng(const std::string &path, const RgbaImage &image, bool alpha);

}   // namespace voxaimg
