// The font table and font selection (ZN_fonts): the 71 named built-in fonts,
// the user fonts of the bitmap/macro image, and the current font.
#pragma once

#include <cstdint>

#include "lib/gui/gui_font.h"

// A font entry: a row of the font table (font set, data null) or a user font
// of the image (font null, data = its "GUIP" font data, size bytes long).
struct ZN_FontEntry {
    const char *name;
    const GUI_FONT *font;
    const uint8_t *data;
    uint32_t size;
};

enum { FONT_TABLE_SIZE = 71 };
extern const ZN_FontEntry fontTable[FONT_TABLE_SIZE];

// The current font entry, and the one font object a selected user font is
// built into.
extern const ZN_FontEntry *currFontPtr;
extern GUI_FONT CmdFont;

// The image's user fonts, in record order: entry n (from 0), or nullptr past
// the last one. The entries must stay put while the image does. The image
// loader registers its walk here; until one is registered there are none.
typedef const ZN_FontEntry *(*ZN_UserFontSource)(int n);
void ZN_SetUserFontSource(ZN_UserFontSource source);   // nullptr: no image
const ZN_FontEntry *ZN_UserFont(int n);

// The table entry of that name (the first one), else the image's user font of
// that name (the first one), else nullptr.
const ZN_FontEntry *ZN_FindFont(const char *name);
// Makes the entry's font current in the kit: a built-in font directly, user
// font data built into `font` first (nothing happens without one). Returns 1
// if it selected, 0 otherwise.
int ZN_SetFont(const ZN_FontEntry *entry, GUI_FONT *font);
// The table's names one per call, in table order, "dummy" left out; then
// nullptr once, after which it starts again.
const char *ZN_FontName(void);
const char *ZN_GetCurrentFontName(void);
const ZN_FontEntry *ZN_GetFontPtr(void);

// Looks the name up, selects it into CmdFont and makes it current. Returns 1,
// or 0 when there is no such font (the current one stays).
int GUIDEMO_SetFont(const char *name);
