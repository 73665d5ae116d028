// The built-in fonts. Their data is rendered by the font generator at build
// time, one source per font; each name here has a row in the generator's font
// list (tools/fontgen/CMakeLists.txt).
#pragma once

#include "lib/gui/gui_font.h"

// Declares the built-in font objects, so that code including this header can pass the address of
// one to GUI_SetFont or compare it with what GUI_GetFont returns. The drawing state keeps a
// pointer to the current font, which suits these objects because they have static storage and last
// as long as the program. In C++ a const object at namespace scope is private to its source file
// unless declared extern, so the keyword lets all users share one definition. A name used without
// a definition fails only at link time.
extern const GUI_FONT GUI_FontArial8;
extern const GUI_FONT GUI_FontArial8B;
extern const GUI_FONT GUI_FontArial10;
extern const GUI_FONT GUI_FontArial10B;
extern const GUI_FONT GUI_FontArial10AA4;
extern const GUI_FONT GUI_FontArial10BAA4;
extern const GUI_FONT GUI_FontArial12AA4;
extern const GUI_FONT GUI_FontArial12BAA4;
extern const GUI_FONT GUI_FontArial14AA4;
extern const GUI_FONT GUI_FontArial14BAA4;
extern const GUI_FONT GUI_FontArial16AA4;
extern const GUI_FONT GUI_FontArial16BAA4;
extern const GUI_FONT GUI_FontArial20AA4;
extern const GUI_FONT GUI_FontArial20BAA4;
extern const GUI_FONT GUI_FontArial24AA4;
extern const GUI_FONT GUI_FontArial24BAA4;
extern const GUI_FONT GUI_FontArial32AA4;
extern const GUI_FONT GUI_FontArial32BAA4;
extern const GUI_FONT GUI_Font16_1;
extern const GUI_FONT GUI_Font16B_1;
extern const GUI_FONT GUI_FontMono8AA4;
extern const GUI_FONT GUI_FontMono8BAA4;
extern const GUI_FONT GUI_FontMono10AA4;
extern const GUI_FONT GUI_FontMono10BAA4;
extern const GUI_FONT GUI_FontMono12AA4;
extern const GUI_FONT GUI_FontMono12BAA4;
extern const GUI_FONT GUI_FontMono14AA4;
extern const GUI_FONT GUI_FontMono14BAA4;
extern const GUI_FONT GUI_FontMono16AA4;
extern const GUI_FONT GUI_FontMono16BAA4;
extern const GUI_FONT GUI_FontMono20AA4;
extern const GUI_FONT GUI_FontMono20BAA4;
extern const GUI_FONT GUI_FontMono24AA4;
extern const GUI_FONT GUI_FontMono24BAA4;
extern const GUI_FONT GUI_FontMono32AA4;
extern const GUI_FONT GUI_FontMono32BAA4;
extern const GUI_FONT GUI_FontMono48;
extern const GUI_FONT GUI_FontMono64;
