// Reading and writing the user's files: inputs only when they are plain
// files of a size a real one has, outputs whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voxaimg {

// No input voxa-img takes comes near this: the module's whole image buffer
// is 11 MiB, a PNG of the 800x480 screen is under 2 MB and a large font face
// under 32 MB. Anything larger (or endless, like /dev/zero) is refused.
constexpr uint64_t kMaxInputBytes = 64ull << 20;

// The whole of a regular file; throws ContentError naming it (`what`: "the
// PNG file", ...) when it is missing, not a regular file (a folder, a FIFO,
// a device) or larger than kMaxInputBytes.
std::vector<uint8_t> readInput(const std::string &path, const char *what);

// Writes the file whole or not at all, refusing while a running voxa-sim
// holds it (a card image in its slot); throws ContentError.
void writeOutput(const std::string &path, const std::vector<uint8_t> &bytes);

}   // namespace voxaimg
