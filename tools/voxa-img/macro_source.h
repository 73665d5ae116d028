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

// A macro with where it was written: its header's line and each command
// line's line in the source file.
struct SourceMacro {
    Macro macro;
    int headerLine = 0;
    std::vector<int> lineNumbers;
};
std::vector<SourceMacro> parseMacroSourceLines(const std::string &text, const std::string &file);
std::vector<SourceMacro> loadMacroSource(const std::string &path);
std::vector<Macro> macrosOf(const std::vector<SourceMacro> &source);

}   // namespace voxaimg
