// The build manifest (TOML): which records go into an image, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_format.h"
#include "lint.h"
#include "png_io.h"

namespace voxaimg {

// Reads the manifest at `path` and everything it names (paths relative to
// the manifest's folder) and returns the image. Throws ContentError
// "MANIFEST:LINE: ..." (or "FILE:LINE: ..." for a macro file) on the first
// problem; `warn` gets the warnings.
std::vector<uint8_t> buildImage(const std::string &path, const Warn &warn);

// PNG pixels to RGB565 by truncation, alpha composited over `background`;
// with `key`, pixels less than half opaque become the key instead.
Bitmap toBitmap(const RgbaImage &png, uint32_t background, const uint16_t *key);

}   // namespace voxaimg
