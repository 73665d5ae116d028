// Font layout of the graphics kit.
//
// Built-in fonts are const tables written by the font generator at build time;
// a user font from the bitmap/macro image is a GUI_FONT that points at the
// image's "GUIP" data and is read in place. Text drawing never looks inside a
// font itself: it asks GUI_FONT_GetGlyph, the one place that knows both forms.
#pragma once

#include <cstdint>

enum {
    GUI_FONT_BUILTIN = 0,   // ranges, glyphs and bits below
    GUI_FONT_GUIP = 1,   // bits = the "GUIP" data itself, size bytes long
};

// A run of consecutive codes; glyph is the index of `first`'s glyph record.
struct GUI_FONT_RANGE {
    uint16_t first;
    uint16_t last;
    uint16_t glyph;
};

// One glyph of a built-in font, 8 bytes. The ink box is tight around the
// inked pixels, so blank space costs nothing; it may stick out of the advance
// (italic-like overhangs, accents) and even out of the cell.
struct GUI_GLYPH {
    uint32_t bits : 24;   // offset of the ink box rows in GUI_FONT::bits
    uint32_t advance : 8;   // pen movement in pixels
    int8_t x0;   // ink box left, from the pen position
    int8_t y0;   // ink box top, from the top of the cell
    uint8_t width;   // ink box size in pixels
    uint8_t height;
};

// Ink box rows are stored top to bottom, each padded to whole bytes, the
// leftmost pixel in the most significant bit (1 bpp) or nibble (4 bpp, 0 =
// no ink, 15 = full ink).
struct GUI_FONT {
    uint8_t type;   // GUI_FONT_BUILTIN or GUI_FONT_GUIP
    uint8_t bpp;   // 1 or 4
    uint16_t ysize;   // glyph rows (line height)
    uint16_t ydist;   // line distance: cell height and line feed step
    uint16_t baseline;   // rows from the top of the cell to the baseline
    uint16_t numRanges;
    const GUI_FONT_RANGE *ranges;   // built-in: sorted by code
    const GUI_GLYPH *glyphs;
    const uint8_t *bits;
    uint32_t size;   // user font: bytes of data at bits, for bounds checks
};

// A glyph ready to draw, whatever the font's form.
struct GUI_GLYPH_INFO {
    const uint8_t *bits;   // first row of the ink box
    int stride;   // bytes per row
    int bpp;
    int advance;
    int x0, y0;   // ink box position relative to pen and cell top
    int width, height;
};

// Looks up `code` in `font`. Returns 0 when the font has no such character
// (or no font is given), 1 with *glyph filled in otherwise.
int GUI_FONT_GetGlyph(const GUI_FONT *font, uint32_t code, GUI_GLYPH_INFO *glyph);

// Makes *font read the user font data (which begins with "GUIP") in place.
// Returns 1, or 0 when the data is not a user font or does not fit in `size`
// bytes; *font is left unchanged then. The data must outlive the font.
int GUI_SIF_CreateFont(const void *data, uint32_t size, GUI_FONT *font);
