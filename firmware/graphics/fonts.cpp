/*
 * Looks fonts up by name and makes them current in the kit, from a fixed table of built-in fonts
 * and from user fonts fetched through a registered function. GUIDEMO_SetFont ties the steps
 * together: ZN_FindFont yields an entry, ZN_SetFont hands its font to the kit, and currFontPtr
 * then records the entry for the getters. ZN_FontName lists the table separately, keeping its
 * position between calls.
 */
#include "graphics/fonts.h"

#include <cstring>

#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"

// Takes the font object itself, not a pointer. The set font pointer sends ZN_SetFont down its
// built-in branch, so the null data is never read.
#define BUILTIN(name, font)                                                                        \
    {                                                                                              \
        name, &font, nullptr, 0                                                                    \
    }

// Order matters: lookup takes the first equal name, so the later "24", "24B",
// "32" and "32B" only show up in listings. "dummy" is never listed.
// One row a line, as the table is read.
// clang-format off
const ZN_FontEntry fontTable[FONT_TABLE_SIZE] = {
    BUILTIN("8s", GUI_FontArial8),          // 0
    BUILTIN("8Bs", GUI_FontArial8B),
    BUILTIN("8", GUI_FontArial8),
    BUILTIN("8B", GUI_FontArial8B),
    BUILTIN("10s", GUI_FontArial10),
    BUILTIN("10Bs", GUI_FontArial10B),
    BUILTIN("10", GUI_FontArial10AA4),
    BUILTIN("10B", GUI_FontArial10BAA4),
    BUILTIN("12", GUI_FontArial12AA4),
    BUILTIN("12B", GUI_FontArial12BAA4),
    BUILTIN("14", GUI_FontArial14AA4),      // 10
    BUILTIN("14B", GUI_FontArial14BAA4),
    BUILTIN("16", GUI_FontArial16AA4),
    BUILTIN("16B", GUI_FontArial16BAA4),
    BUILTIN("20", GUI_FontArial20AA4),
    BUILTIN("20B", GUI_FontArial20BAA4),
    BUILTIN("24", GUI_FontArial24AA4),
    BUILTIN("24B", GUI_FontArial24BAA4),
    BUILTIN("32", GUI_FontArial32AA4),
    BUILTIN("32B", GUI_FontArial32BAA4),
    BUILTIN("48", GUI_FontMono48),          // 20
    BUILTIN("64", GUI_FontMono64),
    BUILTIN("m8", GUI_FontMono8AA4),
    BUILTIN("m8B", GUI_FontMono8BAA4),
    BUILTIN("m10", GUI_FontMono10AA4),
    BUILTIN("m10B", GUI_FontMono10BAA4),
    BUILTIN("m12", GUI_FontMono12AA4),
    BUILTIN("m12B", GUI_FontMono12BAA4),
    BUILTIN("m14", GUI_FontMono14AA4),
    BUILTIN("m14B", GUI_FontMono14BAA4),
    BUILTIN("m16", GUI_FontMono16AA4),      // 30
    BUILTIN("m16B", GUI_FontMono16BAA4),
    BUILTIN("m20", GUI_FontMono20AA4),
    BUILTIN("m20B", GUI_FontMono20BAA4),
    BUILTIN("m24", GUI_FontMono24AA4),
    BUILTIN("m24B", GUI_FontMono24BAA4),
    BUILTIN("m32", GUI_FontMono32AA4),
    BUILTIN("m32B", GUI_FontMono32BAA4),
    BUILTIN("m48", GUI_FontMono48),
    BUILTIN("m64", GUI_FontMono64),
    BUILTIN("dummy", GUI_FontArial8),       // 40
    BUILTIN("10S", GUI_FontArial8),
    BUILTIN("13", GUI_FontArial10),
    BUILTIN("13B", GUI_FontArial10B),
    BUILTIN("x16", GUI_Font16_1),
    BUILTIN("x16B", GUI_Font16B_1),
    BUILTIN("18BC", GUI_FontArial24AA4),
    BUILTIN("24", GUI_FontArial24AA4),
    BUILTIN("24B", GUI_FontArial24AA4),
    BUILTIN("24BC", GUI_FontArial24AA4),
    BUILTIN("32", GUI_FontArial32AA4),      // 50
    BUILTIN("32B", GUI_FontArial32AA4),
    BUILTIN("4x6", GUI_FontMono8AA4),
    BUILTIN("6x8", GUI_FontMono8AA4),
    BUILTIN("6x9", GUI_FontMono8AA4),
    BUILTIN("8x8", GUI_FontMono8AA4),
    BUILTIN("8x9", GUI_FontMono8AA4),
    BUILTIN("8x10", GUI_FontMono10AA4),
    BUILTIN("8x12", GUI_FontMono12AA4),
    BUILTIN("8x13", GUI_FontMono12AA4),
    BUILTIN("8x15B", GUI_FontMono14AA4),    // 60
    BUILTIN("8x16", GUI_FontMono16AA4),
    BUILTIN("8x16L", GUI_FontMono16AA4),
    BUILTIN("12x24", GUI_FontMono24AA4),
    BUILTIN("14x24", GUI_FontMono24AA4),
    BUILTIN("16x32", GUI_FontMono32AA4),
    BUILTIN("16x32i", GUI_FontMono32AA4),
    BUILTIN("24x48", GUI_FontMono48),
    BUILTIN("32x64", GUI_FontMono64),
    BUILTIN("40x80", GUI_FontMono64),
    BUILTIN("60x120", GUI_FontMono64),      // 70
};
// clang-format on

namespace {

// Indexes into fontTable: 40 is the "dummy" row and 12 is "16". Inserting or removing a row before
// either one means changing its number here too.
enum { DUMMY_ENTRY = 40, START_ENTRY = 12 };

ZN_UserFontSource userFontSource = nullptr;
// One listing position for all callers, so two listings running at once would share the names out
// between them.
int nextFontName = 0;

}   // namespace

const ZN_FontEntry *currFontPtr = &fontTable[START_ENTRY];
// Static storage keeps this object alive after GUIDEMO_SetFont returns; selecting another user
// font builds over it.
GUI_FONT CmdFont;

void ZN_SetUserFontSource(ZN_UserFontSource source)
{
    userFontSource = source;
}

const ZN_FontEntry *ZN_UserFont(int n)
{
    if (userFontSource == nullptr || n < 0)
        return nullptr;
    return userFontSource(n);
}

const ZN_FontEntry *ZN_FindFont(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // The table is searched first, so a user font called "16" is never reached by name.
    for (const ZN_FontEntry &e : fontTable)
        if (strcmp(e.name, name) == 0)
            return &e;
    // Ends at the first nullptr, which comes at n = 0 when no source is registered.
    for (int n = 0;; n++) {
        const ZN_FontEntry *e = ZN_UserFont(n);
        if (e == nullptr)
            return nullptr;
        // An entry without a name is skipped but does not end the walk.
        if (e->name != nullptr && strcmp(e->name, name) == 0)
            return e;
    }
}

// Leaves currFontPtr alone, so a direct call changes the kit's font without changing what the
// getters report.
int ZN_SetFont(const ZN_FontEntry *entry, GUI_FONT *font)
{
    if (entry == nullptr)
        return 0;
    if (entry->font != nullptr) {
        GUI_SetFont(entry->font);
        return 1;
    }
    // The size test must come before memcmp, which reads four bytes of the data.
    if (font == nullptr || entry->data == nullptr || entry->size < 4 ||
        memcmp(entry->data, "GUIP", 4) != 0)
        return 0;
    if (!GUI_SIF_CreateFont(entry->data, entry->size, font))
        return 0;
    GUI_SetFont(font);
    return 1;
}

const char *ZN_FontName(void)
{
    // After "m64" at 39 the position moves from 40 to 41, so "10S" comes next and a full pass
    // gives 70 names.
    if (nextFontName == DUMMY_ENTRY)
        nextFontName++;
    if (nextFontName >= FONT_TABLE_SIZE) {
        nextFontName = 0;
        return nullptr;
    }
    return fontTable[nextFontName++].name;
}

const char *ZN_GetCurrentFontName(void)
{
    return currFontPtr->name;
}

const ZN_FontEntry *ZN_GetFontPtr(void)
{
    return currFontPtr;
}

int GUIDEMO_SetFont(const char *name)
{
    const ZN_FontEntry *e = ZN_FindFont(name);
    // The entry is recorded only once the kit has the font, so a failed lookup or build leaves
    // currFontPtr on the previous entry.
    if (e == nullptr || !ZN_SetFont(e, &CmdFont))
        return 0;
    currFontPtr = e;
    return 1;
}
