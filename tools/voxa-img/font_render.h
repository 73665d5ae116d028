// User fonts rendered from a TrueType/OpenType face with FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_format.h"

namespace voxaimg {

using CodeRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// "0x20-0x7E" or several, comma-separated: "0x20-0x7E,0xA0-0xFF,0x20AC".
// Numbers are hexadecimal with 0x, or decimal. Throws ContentError.
CodeRanges parseCodeRanges(const std::string &text);

// Renders `ranges` of the face at `pixels` pixels per em with `bits` (1 or
// 4) bits per pixel. Codes the face has no glyph for are left out (the
// ranges are split around them). Each cell is the font's line height tall
// and starts at the pen position; a glyph whose ink begins left of the pen
// is moved right and its advance grows by as much.
FontData renderFont(const std::string &faceFile, int pixels, const CodeRanges &ranges, int bits);

}   // namespace voxaimg
