// The built-in fonts. Their data is rendered by the font generator at build
// time, one source per font; each name here has a row in the generator's font
// list (tools/fontgen/CMakeLists.txt).
#pragma once

#include "lib/gui/gui_font.h"

extern const GUI_FONT GUI_FontArial12AA4;
extern const GUI_FONT GUI_FontArial16AA4;
