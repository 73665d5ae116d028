// The bitmaps and macros the slider tests and scenarios use, as a VOXA1.BIN
// image. Backgrounds carry a pattern in which neighbouring pixels differ, so
// that a knob left behind or a background painted back in the wrong place
// shows; knobs are plain colours.
//
//   1  horizontal background 220x40     2  its knob 20x40 (red)
//   3  vertical background 40x220       4  its knob 40x20 (green)
//   5  dial background 200x200          6  dial knob 20x20 (blue)
//   7  knob 21x40 (odd width)           8  knob 240x40 (wider than 1)
//   9  transparent knob 20x20: a yellow disc on the magenta key
//   macro 1 "linear":   set i1 `L200`
//   macro 2 "circular": set i2 `L150`
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/cardimage/card_image.h"
#include "tools/voxa-img/image_format.h"

namespace slidercard {

enum : uint16_t {
    KNOB_RED = 0xF800,
    KNOB_GREEN = 0x07E0,
    KNOB_BLUE = 0x001F,
    KNOB_ODD = 0xFFE0,
    KNOB_WIDE = 0x8410,
    DISC = 0xFFE0,
    KEY = 0xF81F,
};

// Background pixel (x, y) of a patterned background: never a knob colour.
inline uint16_t backgroundPixel(int x, int y)
{
    return (uint16_t)(((x * 7 + y * 13) & 0x3F) << 5 | ((x + 3 * y) & 0x0F) | 0x0800);
}

inline voxaimg::Bitmap patterned(int w, int h)
{
    voxaimg::Bitmap b{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b.pixels.push_back(backgroundPixel(x, y));
    return b;
}

inline voxaimg::Bitmap plain(int w, int h, uint16_t colour)
{
    return voxaimg::Bitmap{w, h, std::vector<uint16_t>((size_t)w * h, colour)};
}

inline voxaimg::Bitmap disc(int size)
{
    voxaimg::Bitmap b{size, size, {}};
    double c = (size - 1) / 2.0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            b.pixels.push_back((x - c) * (x - c) + (y - c) * (y - c) <= c * c ? DISC : KEY);
    return b;
}

inline std::vector<uint8_t> image()
{
    voxaimg::ImageWriter w;
    w.setMacros({{1, "linear", {"set i1 `L200`"}}, {2, "circular", {"set i2 `L150`"}}});
    w.addBitmap(voxaimg::kUncompressed, patterned(220, 40));
    w.addBitmap(voxaimg::kUncompressed, plain(20, 40, KNOB_RED));
    w.addBitmap(voxaimg::kCompressed, patterned(40, 220));
    w.addBitmap(voxaimg::kUncompressed, plain(40, 20, KNOB_GREEN));
    w.addBitmap(voxaimg::kUncompressed, patterned(200, 200));
    w.addBitmap(voxaimg::kUncompressed, plain(20, 20, KNOB_BLUE));
    w.addBitmap(voxaimg::kUncompressed, plain(21, 40, KNOB_ODD));
    w.addBitmap(voxaimg::kUncompressed, plain(240, 40, KNOB_WIDE));
    w.addBitmap(voxaimg::kTransparent, disc(20), KEY);
    return w.finish();
}

// A FAT card image holding image() as VOXA1.BIN.
inline std::vector<uint8_t> card()
{
    namespace fs = std::filesystem;
    std::vector<uint8_t> bin = image();
    fs::path folder = fs::temp_directory_path() / ("voxa-slider-card-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "VOXA1.BIN", std::ios::binary)
        .write(reinterpret_cast<const char *>(bin.data()), (std::streamsize)bin.size());
    std::vector<uint8_t> c = cardimage::build_from_folder(folder).image;
    fs::remove_all(folder);
    return c;
}

}   // namespace slidercard
