// Warnings about content the module takes but that will not do what its
// author meant: printed by `voxa-img build` and `voxa-img lint`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image_format.h"
#include "macro_source.h"

namespace voxaimg {

using Warn = std::function<void(const std::string &)>;

// Checks the macros (read from `file`, with their source lines) against the
// built `image`: a macro that begins with a label, a macro that a button or
// hot spot opens and that draws without clearing the screen, a button label
// wider than its picture in a user font, a font or bitmap that the image
// does not have. Each warning is "FILE:LINE: warning: ..." and says what to do.
void lintMacros(const Image &image, const std::vector<SourceMacro> &macros, const std::string &file,
                const Warn &warn);

}   // namespace voxaimg
