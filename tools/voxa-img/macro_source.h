// The macro source file: numbered, optionally named macros in plain text.
//
//   # a comment line (first non-blank character '#')
//   @macro 1 title        <- header: number 1-255, optional name
//   z                     <- command lines, stored verbatim
//   t "Hello" 10 10
//
// Blank lines and comment lines are dropped; every other line after a header
// belongs to that macro until the next header.
#pragma once

#include <string>
#include <vector>

#include "image_format.h"

namespace voxaimg {

constexpr size_t kMaxMacroName = 32;

// Parses `text` (the contents of `file`, named in messages). Returns the
// macros sorted by number; throws ContentError "FILE:LINE: ..." on the first
// mistake.
std::vector<Macro> parseMacroSource(const std::string &text, const std::string &file);
std::vector<Macro> loadMacroFile(const std::string &path);

}   // namespace voxaimg
