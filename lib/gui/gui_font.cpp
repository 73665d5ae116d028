// Glyph lookup for built-in fonts and for user fonts read in place.
#include <cstdint>
#include <cstring>

#include "lib/base/byte_order.h"
#include "lib/gui/gui_font.h"

namespace {

// User font data: little-endian, no alignment promised.
enum {
    // The names up to GUIP_RANGES are byte offsets from the start of the data, the last two are
    // record sizes. The range table follows the 16-byte header, and the glyph records follow the
    // table directly.
    GUIP_YSIZE = 4,
    GUIP_YDIST = 6,
    GUIP_BASELINE = 8,
    GUIP_NUM_RANGES = 14,
    GUIP_RANGES = 16,
    GUIP_RANGE_SIZE = 4,
    GUIP_CHAR_SIZE = 12,   // width, advance, bytes per row, reserved, offset (4)
};

// The first range holding the code wins. In a range 65 to 90 whose glyph is 33, code 67 uses
// record 35.
int builtin_glyph(const GUI_FONT *font, uint32_t code, GUI_GLYPH_INFO *g)
{
    // Fonts hold a handful of ranges: a binary search would not pay.
    for (unsigned i = 0; i < font->numRanges; i++) {
        const GUI_FONT_RANGE &r = font->ranges[i];
        if (code < r.first || code > r.last)
            continue;
        const GUI_GLYPH &gl = font->glyphs[r.glyph + (code - r.first)];
        g->bits = font->bits + gl.bits;
        // Rows are rounded up to whole bytes: 10 pixels at 1 bpp take 2 bytes, 5 pixels at 4 bpp
        // take 3.
        g->stride = (gl.width * font->bpp + 7) / 8;
        g->bpp = font->bpp;
        g->advance = gl.advance;
        g->x0 = gl.x0;
        g->y0 = gl.y0;
        g->width = gl.width;
        g->height = gl.height;
        return 1;
    }
    return 0;
}

int guip_glyph(const GUI_FONT *font, uint32_t code, GUI_GLYPH_INFO *g)
{
    const uint8_t *d = font->bits;
    uint64_t index = 0;   // wide: ranges are not trusted to be small
    for (unsigned i = 0; i < font->numRanges; i++) {
        const uint8_t *r = d + GUIP_RANGES + i * GUIP_RANGE_SIZE;
        uint32_t first = le16(r), last = le16(r + 2);
        if (last < first)
            continue;   // rejected as data by GUI_SIF_CreateFont
        if (code < first || code > last) {
            // Ranges store no glyph index, so the records of each range passed over are counted,
            // both ends included.
            index += last - first + 1;
            continue;
        }
        // With ranges 32 to 34 and 48 to 57, code 50 has index 3 + 2 = 5 and its record starts at
        // 16 + 8 + 60 = 84.
        uint64_t rec = GUIP_RANGES + uint64_t(font->numRanges) * GUIP_RANGE_SIZE +
                       (index + (code - first)) * GUIP_CHAR_SIZE;
        // GUI_SIF_CreateFont checks only the header and range table, so the glyph record and its
        // rows are checked at each lookup.
        if (rec + GUIP_CHAR_SIZE > font->size)
            return 0;
        const uint8_t *c = d + rec;
        uint32_t width = le16(c), advance = le16(c + 2), stride = le16(c + 4);
        uint32_t offset = le32(c + 8);
        // A glyph whose rows would run past the data is treated as missing.
        if (uint64_t(offset) + uint64_t(stride) * font->ysize > font->size)
            return 0;
        // A row holds only stride * 8 pixels; a larger width would read into the next row.
        if (width > stride * 8)
            width = stride * 8;
        g->bits = d + offset;
        g->stride = static_cast<int>(stride);
        g->bpp = 1;
        g->advance = static_cast<int>(advance);
        g->x0 = 0;
        g->y0 = 0;
        g->width = static_cast<int>(width);
        g->height = font->ysize;
        return 1;
    }
    return 0;
}

}   // namespace

int GUI_FONT_GetGlyph(const GUI_FONT *font, uint32_t code, GUI_GLYPH_INFO *glyph)
{
    if (!font || !glyph)
        return 0;
    if (font->type == GUI_FONT_GUIP)
        return guip_glyph(font, code, glyph);
    return builtin_glyph(font, code, glyph);
}

int GUI_SIF_CreateFont(const void *data, uint32_t size, GUI_FONT *font)
{
    const uint8_t *d = static_cast<const uint8_t *>(data);
    // The size test must come before memcmp and the header reads, which need those 16 bytes.
    if (!d || !font || size < GUIP_RANGES || memcmp(d, "GUIP", 4) != 0)
        return 0;
    uint32_t numRanges = le16(d + GUIP_NUM_RANGES);
    if (GUIP_RANGES + uint64_t(numRanges) * GUIP_RANGE_SIZE > size)
        return 0;
    for (uint32_t i = 0; i < numRanges; i++) {
        const uint8_t *r = d + GUIP_RANGES + i * GUIP_RANGE_SIZE;
        if (le16(r + 2) < le16(r))
            return 0;
    }
    // Nothing is stored before the last check has passed, so keep new checks above this line.
    font->type = GUI_FONT_GUIP;
    font->bpp = 1;
    font->ysize = static_cast<uint16_t>(le16(d + GUIP_YSIZE));
    font->ydist = static_cast<uint16_t>(le16(d + GUIP_YDIST));
    font->baseline = static_cast<uint16_t>(le16(d + GUIP_BASELINE));
    font->numRanges = static_cast<uint16_t>(numRanges);
    // No tables are built: guip_glyph decodes ranges and records from the data at every lookup.
    font->ranges = nullptr;
    font->glyphs = nullptr;
    font->bits = d;
    font->size = size;
    return 1;
}
