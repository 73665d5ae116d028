// The firmware's part of the graphics state: the drawing origin, the copy of
// the text left border, the colour table of `s`, and the graphics state
// records that ss/sr and the macro levels save the whole state into.
#pragma once

#include <cstdint>

#include "graphics/fonts.h"

extern int32_t Origin_X;
extern int32_t Origin_Y;
extern int32_t text_border;

// The colours `s` selects by index: X(0xRRGGBB, name), index 0 first. The
// manual's colour table is made from this list too.
// clang-format off
#define COLOR_TABLE(X)                                                                             \
    X(0x000000, "black")                                                                           \
    X(0xFFFFFF, "white")                                                                           \
    X(0x0000FF, "blue")                                                                            \
    X(0x00FF00, "green")                                                                           \
    X(0x00FFFF, "cyan")                                                                            \
    X(0xFF0000, "red")                                                                             \
    X(0xFF00FF, "magenta")                                                                         \
    X(0xA52A2A, "brown")                                                                           \
    X(0x404040, "dark grey")                                                                       \
    X(0x808080, "grey")                                                                            \
    X(0xD3D3D3, "light grey")                                                                      \
    X(0x8080FF, "light blue")                                                                      \
    X(0x80FF80, "light green")                                                                     \
    X(0x80FFFF, "light cyan")                                                                      \
    X(0xFF8080, "light red")                                                                       \
    X(0xFF80FF, "light magenta")                                                                   \
    X(0xFFFF00, "yellow")                                                                          \
    X(0xFF0000, "red")                                                                             \
    X(0x00FF00, "green")                                                                           \
    X(0x0000FF, "blue")
// clang-format on

#define COLOR_TABLE_COUNT(...) +1
enum { COLOR_MAP_SIZE = 0 COLOR_TABLE(COLOR_TABLE_COUNT) };
#undef COLOR_TABLE_COUNT

// The same colours in the kit's order 0xBBGGRR.
extern const uint32_t color_map[COLOR_MAP_SIZE];

// Name of the text mode last set by name ("N", "X", "T", "R" or "TR"), and
// the kit's text mode that `t` uses when it is given neither mode nor place.
extern const char *curTextMode;
extern uint8_t lastTextMode;

// One saved graphics state, in the order ss fills it.
struct GDIStateRecord {
    uint32_t bkColor;   // 0xBBGGRR
    uint32_t color;   // 0xBBGGRR
    uint8_t penSize;
    uint8_t lineStyle;
    uint8_t drawMode;
    int32_t textAlign;
    int32_t originX;
    int32_t originY;
    int32_t cursorX;
    int32_t cursorY;
    const char *textModeName;
    int32_t textMode;
    const ZN_FontEntry *font;   // font table entry or user font
};

// Records 0-3 belong to macro levels 1-4. The host, outside any macro, has a
// record of its own, so that a macro's ss never overwrites what the host
// saved and the other way round.
enum {
    GDI_MACRO_RECORDS = 4,
    GDI_HOST_RECORD = 4,
};
extern GDIStateRecord GDIState[GDI_MACRO_RECORDS];
extern GDIStateRecord hostGDIState;

void GUIDEMO_SetTextBorder(int32_t x);

// The graphics state into record 0-3 or GDI_HOST_RECORD, and back. Another
// number does nothing and gives 0; 1 otherwise.
int ZN_GDI_Save(int record);
int ZN_GDI_Restore(int record);
// The record ss and sr use now: the host's, or inside a macro run the one
// of its nesting level (1-4), which the macro engine sets.
int ZN_GDI_CurrentRecord(void);
void ZN_GDI_SetLevel(int level);

// Moves the origin to (x, y), taking the text cursor and the left border
// along: each keeps its place relative to the origin, but not left of or
// above it.
void ZN_Move_Origin(int32_t x, int32_t y);

// The letters the `ta` query answers with for a text alignment: L(eft),
// R(ight), C(entre), X across; T(op), B(aseline), L(ower edge), C(entre) down.
char ZN_AlignLetterH(int align);
char ZN_AlignLetterV(int align);
