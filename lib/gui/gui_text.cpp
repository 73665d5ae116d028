// Text output of the graphics kit: cursor, alignment, text modes, encodings.
//
// A string is laid out line by line. Each line's cells (advance x line
// distance) are painted as one rectangle first and the glyphs go on top, so
// ink that overhangs into a neighbour's cell is never wiped by that cell.
// Layout runs in 64 bits: cursors near the ends of the int range must not
// overflow, whatever the host sent.
#include <cstdint>
#include <cstring>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"
#include "lib/gui/gui_private.h"

namespace {

enum { EN_DASH = 0x2013, LATIN1_EN_DASH = 0x96 };

// Takes one character off the front of s. Malformed UTF-8 is taken as one
// Latin-1 byte, so stray 8-bit text still shows rather than vanishing.
uint32_t next_char(const char *&s)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s);
    uint32_t c = p[0];
    s++;
    if (gui_ctx.encoding != GUI_ENC_UTF8 || c < 0xC2 || c > 0xF4)
        return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return c;   // also stops at the terminating 0
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[more] || cp > 0x10FFFF)
        return c;
    s += more;
    return cp;
}

// The fonts keep the en dash at its 8-bit code; UTF-8 text names it by its
// Unicode value.
int find_glyph(uint32_t code, GUI_GLYPH_INFO *g)
{
    if (GUI_FONT_GetGlyph(gui_ctx.font, code, g))
        return 1;
    return code == EN_DASH && GUI_FONT_GetGlyph(gui_ctx.font, LATIN1_EN_DASH, g);
}

inline bool line_end(char c)
{
    return c == 0 || c == '\n' || c == '\r';
}

int64_t line_width(const char *s)
{
    int64_t w = 0;
    GUI_GLYPH_INFO g;
    while (!line_end(*s))
        if (find_glyph(next_char(s), &g))
            w += g.advance;
    return w;
}

// Where the cell's top row goes for a text anchored at y.
int64_t cell_top(int64_t y, int align)
{
    const GUI_FONT *f = gui_ctx.font;
    switch (align & GUI_TA_VMASK) {
    case GUI_TA_BASELINE:
        return y - f->baseline;
    case GUI_TA_BOTTOM:
        return y - f->ydist;
    case GUI_TA_VCENTER:
        return y - f->ydist / 2;
    default:
        return y;
    }
}

// Colours of one text output, after reverse mode has swapped them.
struct Ink {
    uint32_t fg, bg;   // 0xBBGGRR
    uint16_t fgIndex, bgIndex;
    bool invert;   // XOR mode
    uint16_t onBg[16];   // coverage a of the ink over the exact background
};

inline uint32_t mix(uint32_t f, uint32_t b, uint32_t a, int shift)
{
    uint32_t fc = (f >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
    return ((fc * a + bc * (15 - a) + 7) / 15) << shift;
}

inline uint16_t mix_index(uint32_t f, uint32_t b, uint32_t a)
{
    return LCD_L0_Color2Index(mix(f, b, a, 0) | mix(f, b, a, 8) | mix(f, b, a, 16));
}

// Coverage a (0..15) of the ink colour over the pixel beneath. A pixel that
// holds the background index is blended with the exact 24-bit background, so
// a glyph on its own cell gets the same colours as a blend of foreground and
// background; over other ink or in transparent mode it blends with what is
// there. Those blends are few colours over and over (the same backdrop under
// a whole glyph), so the last pixel value's blends are kept. No coverage
// keeps the pixel, full coverage is the ink, whatever is beneath.
struct Blender {
    const Ink &ink;
    uint16_t under = 0;
    uint16_t known = 0;   // bit a: v[a] holds the blend for `under`
    uint16_t v[16] = {};

    explicit Blender(const Ink &i) : ink(i)
    {
        beneath(0);
    }
    void beneath(uint16_t px)
    {
        under = px;
        v[0] = px;
        v[15] = ink.fgIndex;
        known = 1u | 1u << 15;
    }
    uint16_t operator()(uint16_t px, uint32_t a)
    {
        if (px == ink.bgIndex)
            return ink.onBg[a];
        if (px != under)
            beneath(px);
        if (!((known >> a) & 1)) {
            v[a] = mix_index(ink.fg, gui_index_to_color(px), a);
            known = static_cast<uint16_t>(known | (1u << a));
        }
        return v[a];
    }
};

// One pixel of a 1-bit glyph: bit 0 of `bits`.
inline void ink_bit(uint16_t &d, uint32_t bits, const Ink &ink)
{
    if (bits & 1)
        d = ink.invert ? static_cast<uint16_t>(~d) : ink.fgIndex;
}

// For each 4-bit group of a 1-bit glyph row (first pixel in bit 3), the
// pixels it inks as all-ones masks, in frame-buffer order.
struct NibbleMasks {
    uint16_t m[16][4];
    constexpr NibbleMasks() : m{}
    {
        for (int n = 0; n < 16; n++)
            for (int k = 0; k < 4; k++)
                m[n][k] = ((n >> (3 - k)) & 1) ? 0xFFFF : 0;
    }
};
constexpr NibbleMasks NIBBLE_MASKS;

// Four pixels of a 1-bit glyph as one 64-bit select, without a branch per
// pixel: the foreground where inked (in XOR mode the pixel inverted).
inline void ink_nibble(uint16_t *d, uint32_t nibble, uint64_t fg4, bool invert)
{
    uint64_t m, px;
    memcpy(&m, NIBBLE_MASKS.m[nibble], sizeof m);
    memcpy(&px, d, sizeof px);
    px = invert ? px ^ m : (px & ~m) | (fg4 & m);
    memcpy(d, &px, sizeof px);
}

// The ink boxes are mostly blank or full: whole empty bytes are skipped, full
// coverage is a plain store, and only the edges blend.
void draw_glyph(const GUI_GLYPH_INFO &g, int64_t penX, int64_t top, const Ink &ink, Blender &blend)
{
    const GUI_RECT &c = gui_ctx.clipRect;
    int64_t gx0 = penX + g.x0, gy0 = top + g.y0;
    int64_t x0 = gx0 > c.x0 ? gx0 : c.x0, x1 = gx0 + g.width - 1;
    int64_t y0 = gy0 > c.y0 ? gy0 : c.y0, y1 = gy0 + g.height - 1;
    if (x1 > c.x1)
        x1 = c.x1;
    if (y1 > c.y1)
        y1 = c.y1;
    if (x0 > x1 || y0 > y1)
        return;
    // Within the clip now, so everything fits in an int.
    uint16_t *fb = board_lcd_framebuffer();
    const int c0 = int(x0 - gx0), c1 = int(x1 - gx0);
    const uint16_t fg[4] = {ink.fgIndex, ink.fgIndex, ink.fgIndex, ink.fgIndex};
    uint64_t fg4;
    memcpy(&fg4, fg, sizeof fg4);
    const uint16_t bg[2] = {ink.bgIndex, ink.bgIndex};
    uint32_t bg2;
    memcpy(&bg2, bg, sizeof bg2);
    auto put = [&ink, &blend](uint16_t &d, uint32_t a) {
        if (ink.invert) {
            if (a >= 8)
                d = static_cast<uint16_t>(~d);
        } else {
            d = blend(d, a);
        }
    };
    for (int y = int(y0); y <= int(y1); y++) {
        const uint8_t *row = g.bits + (y - gy0) * g.stride;
        uint16_t *px = fb + y * LCD_XSIZE + int(x0);   // ink box column c0
        if (g.bpp == 4) {
            // Two pixels per byte: an odd first column, pairs, a last even one.
            int col = c0;
            uint16_t *d = px;
            if (col & 1)
                put(*d++, row[col++ >> 1] & 0xF);
            for (; col < c1; col += 2, d += 2) {
                uint32_t byte = row[col >> 1];
                if (byte == 0)
                    continue;
                // Both on the cell's own background (the common case in
                // normal mode): the blends are in the ink's table.
                uint32_t pair;
                memcpy(&pair, d, sizeof pair);
                if (pair == bg2 && !ink.invert) {
                    d[0] = ink.onBg[byte >> 4];
                    d[1] = ink.onBg[byte & 0xF];
                    continue;
                }
                put(d[0], byte >> 4);
                put(d[1], byte & 0xF);
            }
            if (col == c1)
                put(*d, row[col >> 1] >> 4);
        } else {
            // Whole bytes inside the clip eight pixels at a time, without a
            // branch per pixel; the bytes cut by the clip pixel by pixel.
            int col = c0;
            for (; col <= c1 && (col & 7); col++)
                ink_bit(px[col - c0], row[col >> 3] >> (7 - (col & 7)), ink);
            for (; col + 7 <= c1; col += 8) {
                uint32_t byte = row[col >> 3];
                if (byte == 0)
                    continue;
                ink_nibble(px + (col - c0), byte >> 4, fg4, ink.invert);
                ink_nibble(px + (col - c0) + 4, byte & 0xF, fg4, ink.invert);
            }
            for (; col <= c1; col++)
                ink_bit(px[col - c0], row[col >> 3] >> (7 - (col & 7)), ink);
        }
    }
}

// Draws one line starting at pen position x, cell top `top`; returns the
// text after the line (at its '\n', '\r' or terminating 0).
const char *draw_line(const char *s, int64_t x, int64_t top, int64_t width, const Ink &ink)
{
    int mode = gui_ctx.textMode;
    if (!(mode & (GUI_TM_XOR | GUI_TM_TRANS)) && width > 0)
        gui_fill_index(gui_clamp_int(x), gui_clamp_int(top), gui_clamp_int(x + width - 1),
                       gui_clamp_int(top + gui_ctx.font->ydist - 1), ink.bgIndex, false);
    GUI_GLYPH_INFO g;
    Blender blend{ink};
    while (!line_end(*s)) {
        if (!find_glyph(next_char(s), &g))
            continue;
        draw_glyph(g, x, top, ink, blend);
        x += g.advance;
    }
    return s;
}

Ink current_ink(void)
{
    Ink ink;
    bool rev = gui_ctx.textMode & GUI_TM_REV;
    ink.fg = rev ? gui_ctx.bkColor : gui_ctx.color;
    ink.bg = rev ? gui_ctx.color : gui_ctx.bkColor;
    ink.fgIndex = LCD_L0_Color2Index(ink.fg);
    ink.bgIndex = LCD_L0_Color2Index(ink.bg);
    ink.invert = gui_ctx.textMode & GUI_TM_XOR;
    for (uint32_t a = 0; a < 16; a++)
        ink.onBg[a] = mix_index(ink.fg, ink.bg, a);
    return ink;
}

}   // namespace

// ---------------------------------------------------------------------------
// State

const GUI_FONT *GUI_SetFont(const GUI_FONT *font)
{
    const GUI_FONT *old = gui_ctx.font;
    if (font)
        gui_ctx.font = font;
    return old;
}
const GUI_FONT *GUI_GetFont(void)
{
    return gui_ctx.font;
}

int GUI_SetTextMode(int mode)
{
    int old = gui_ctx.textMode;
    gui_ctx.textMode = static_cast<uint8_t>(mode);
    return old;
}
int GUI_GetTextMode(void)
{
    return gui_ctx.textMode;
}

int GUI_SetTextAlign(int align)
{
    int old = gui_ctx.textAlign;
    gui_ctx.textAlign = align;
    return old;
}
int GUI_GetTextAlign(void)
{
    return gui_ctx.textAlign;
}

void GUI_GotoXY(int x, int y)
{
    gui_ctx.dispPosX = x;
    gui_ctx.dispPosY = y;
}
void GUI_GotoX(int x)
{
    gui_ctx.dispPosX = x;
}
void GUI_GotoY(int y)
{
    gui_ctx.dispPosY = y;
}
int GUI_GetDispPosX(void)
{
    return gui_ctx.dispPosX;
}
int GUI_GetDispPosY(void)
{
    return gui_ctx.dispPosY;
}

int GUI_SetLBorder(int x)
{
    int old = gui_ctx.lBorder;
    gui_ctx.lBorder = x;
    return old;
}

void GUI_UC_SetEncodeUTF8(void)
{
    gui_ctx.encoding = GUI_ENC_UTF8;
}
void GUI_UC_SetEncodeNone(void)
{
    gui_ctx.encoding = GUI_ENC_NONE;
}
int GUI_UC_IsEncodeUTF8(void)
{
    return gui_ctx.encoding == GUI_ENC_UTF8;
}

// ---------------------------------------------------------------------------
// Measuring

int GUI_GetCharDistX(uint16_t c)
{
    GUI_GLYPH_INFO g;
    return find_glyph(c, &g) ? g.advance : 0;
}

int GUI_GetStringDistX(const char *s)
{
    return s ? gui_clamp_int(line_width(s)) : 0;
}

int GUI_GetFontDistY(void)
{
    return gui_ctx.font->ydist;
}

// ---------------------------------------------------------------------------
// Output

void GUI_DispString(const char *s)
{
    if (s) {
        int align = gui_ctx.textAlign;
        bool left = (align & GUI_TA_HMASK) == GUI_TA_LEFT;
        Ink ink = current_ink();
        int64_t anchorX = gui_ctx.dispPosX;   // aligned lines all hang on it
        int64_t x = anchorX, y = gui_ctx.dispPosY;
        for (;;) {
            int64_t width = line_width(s);
            int64_t start = x;
            if ((align & GUI_TA_HMASK) == GUI_TA_RIGHT)
                start = x - width;
            else if ((align & GUI_TA_HMASK) == GUI_TA_CENTER)
                start = x - width / 2;
            s = draw_line(s, start, cell_top(y, align), width, ink);
            x = start + width;
            if (*s == 0)
                break;
            if (*s++ == '\n')
                y += gui_ctx.font->ydist;
            x = left ? gui_ctx.lBorder : anchorX;
        }
        gui_ctx.dispPosX = gui_clamp_int(x);
        gui_ctx.dispPosY = gui_clamp_int(y);
    }
    gui_ctx.textAlign &= ~GUI_TA_HMASK;
}

void GUI_DispStringAt(const char *s, int x, int y)
{
    GUI_GotoXY(x, y);
    GUI_DispString(s);
}

void GUI_DispNextLine(void)
{
    gui_ctx.dispPosY = gui_clamp_int(int64_t(gui_ctx.dispPosY) + gui_ctx.font->ydist);
    gui_ctx.dispPosX = gui_ctx.lBorder;
}

void GUI_DispDec(int32_t v, uint8_t len)
{
    // Sign, up to 255 characters of padding and digits, terminator.
    char buf[260];
    char digits[10];
    int n = 0;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    int pos = 0;
    if (v < 0)
        buf[pos++] = '-';
    for (int pad = len - pos - n; pad > 0; pad--)
        buf[pos++] = '0';
    while (n)
        buf[pos++] = digits[--n];
    buf[pos] = 0;
    GUI_DispString(buf);
}
