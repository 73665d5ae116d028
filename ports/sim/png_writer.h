#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Writes an RGB565 picture as an 8-bit RGB PNG; returns an error text, empty
// on success.
std::string write_png(const std::string &path, const uint16_t *pixels, int width, int height);

}   // namespace sim
