// Bitmap drawing: plain and run-length RGB565, clipped to the clip rectangle.
#include <cstdint>
#include <cstring>

#include "firmware/board/board.h"
#include "lib/base/byte_order.h"
#include "lib/gui/gui.h"
#include "lib/gui/gui_private.h"

namespace {

// Where a bitmap drawn at (x0, y0), w x h screen pixels, meets the clip
// rectangle; worked out in 64 bits so that no position overflows.
struct Visible {
    int x0, y0, x1, y1;   // screen pixels, inclusive
    bool empty;
};

Visible visible(int64_t x0, int64_t y0, int64_t w, int64_t h)
{
    const GUI_RECT &c = gui_ctx.clipRect;
    int64_t l = x0 > c.x0 ? x0 : c.x0;
    int64_t t = y0 > c.y0 ? y0 : c.y0;
    int64_t r = x0 + w - 1 < c.x1 ? x0 + w - 1 : c.x1;
    int64_t b = y0 + h - 1 < c.y1 ? y0 + h - 1 : c.y1;
    Visible v{int(l), int(t), int(r), int(b), l > r || t > b};
    if (w <= 0 || h <= 0)
        v.empty = true;
    return v;
}

inline int mag(int m)
{
    return m < 1 ? 1 : m;
}

// n little-endian pixels from bytes into the frame buffer.
inline void copyPixels(uint16_t *out, const uint8_t *in, uint32_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(out, in, size_t(n) * 2);
#else
    for (uint32_t i = 0; i < n; i++)
        out[i] = le16(in + 2 * i);
#endif
}

void draw_m565(int x0, int y0, int xsize, int ysize, const uint8_t *data, uint32_t bytes,
               int bytesPerLine, const void *, int xMag, int yMag)
{
    if (!data || xsize <= 0 || ysize <= 0 || bytesPerLine < 0)
        return;
    int mx = mag(xMag), my = mag(yMag);
    Visible v = visible(x0, y0, int64_t(xsize) * mx, int64_t(ysize) * my);
    if (v.empty)
        return;
    uint16_t *fb = board_lcd_framebuffer();
    if (mx == 1 && my == 1) {
        // Unmagnified: each visible row is one copy of the bytes that exist.
        uint64_t colStart = uint64_t(int64_t(v.x0) - x0) * 2;
        uint64_t want = uint64_t(v.x1 - v.x0 + 1) * 2;
        for (int y = v.y0; y <= v.y1; y++) {
            uint64_t at = uint64_t(int64_t(y) - y0) * uint64_t(bytesPerLine) + colStart;
            if (at >= bytes)
                break;
            uint64_t n = bytes - at < want ? (bytes - at) & ~uint64_t(1) : want;
            copyPixels(fb + y * LCD_XSIZE + v.x0, data + at, uint32_t(n / 2));
        }
        return;
    }
    for (int y = v.y0; y <= v.y1; y++) {
        int64_t row = (int64_t(y) - y0) / my;
        uint64_t rowStart = uint64_t(row) * uint64_t(bytesPerLine);
        uint16_t *out = fb + y * LCD_XSIZE;
        for (int x = v.x0; x <= v.x1; x++) {
            int64_t col = (int64_t(x) - x0) / mx;
            uint64_t at = rowStart + uint64_t(col) * 2;
            if (at + 2 > bytes) {
                // The data ends here: nothing further along this row or
                // below it can be read either, unless rows are shorter than
                // the stride says; skip the rest of the row.
                break;
            }
            out[x] = le16(data + at);
        }
    }
}

// One decoded run of `n` pixels starting at pixel index i of the bitmap
// (rows of xsize), all `pixel` when literal is null, else read from literal.
struct RleTarget {
    int x0, y0, xsize, mx, my;
    Visible v;
    uint16_t *fb;
};

void rle_put(const RleTarget &t, uint64_t i, uint32_t n, uint16_t pixel, const uint8_t *literal)
{
    while (n > 0) {
        uint64_t row = i / uint32_t(t.xsize), col = i % uint32_t(t.xsize);
        uint32_t seg = uint32_t(t.xsize) - uint32_t(col);
        if (seg > n)
            seg = n;
        int64_t sy0 = t.y0 + int64_t(row) * t.my;
        if (t.mx == 1 && t.my == 1) {
            // Unmagnified: the part of the run inside the visible columns.
            int64_t sx = t.x0 + int64_t(col);
            int64_t a = sx > t.v.x0 ? sx : t.v.x0;
            int64_t b = sx + seg - 1 < t.v.x1 ? sx + seg - 1 : t.v.x1;
            if (sy0 >= t.v.y0 && sy0 <= t.v.y1 && a <= b) {
                uint16_t *out = t.fb + sy0 * LCD_XSIZE;
                if (literal)
                    copyPixels(out + a, literal + 2 * (a - sx), uint32_t(b - a + 1));
                else
                    for (int64_t x = a; x <= b; x++)
                        out[x] = pixel;
            }
            if (literal)
                literal += 2 * seg;
            i += seg;
            n -= seg;
            continue;
        }
        for (int64_t y = sy0; y < sy0 + t.my; y++) {
            if (y < t.v.y0 || y > t.v.y1)
                continue;
            uint16_t *out = t.fb + y * LCD_XSIZE;
            int64_t sx = t.x0 + int64_t(col) * t.mx;
            for (uint32_t k = 0; k < seg; k++) {
                uint16_t p = literal ? le16(literal + 2 * k) : pixel;
                for (int m = 0; m < t.mx; m++) {
                    int64_t x = sx + int64_t(k) * t.mx + m;
                    if (x >= t.v.x0 && x <= t.v.x1)
                        out[x] = p;
                }
            }
        }
        if (literal)
            literal += 2 * seg;
        i += seg;
        n -= seg;
    }
}

void draw_rle16(int x0, int y0, int xsize, int ysize, const uint8_t *data, uint32_t bytes, int,
                const void *, int xMag, int yMag)
{
    if (!data || xsize <= 0 || ysize <= 0)
        return;
    RleTarget t{x0, y0, xsize, mag(xMag), mag(yMag), {}, board_lcd_framebuffer()};
    t.v = visible(x0, y0, int64_t(xsize) * t.mx, int64_t(ysize) * t.my);
    if (t.v.empty)
        return;
    const uint64_t total = uint64_t(xsize) * uint64_t(ysize);
    // Rows below the last visible one need not be decoded.
    const uint64_t lastRow = uint64_t((int64_t(t.v.y1) - y0) / t.my);
    uint64_t i = 0;
    uint32_t at = 0;
    while (i < total && i / uint32_t(xsize) <= lastRow) {
        if (at >= bytes)
            return;
        uint32_t n = data[at];
        if (n != 0) {
            if (uint64_t(at) + 3 > bytes)
                return;
            uint16_t pixel = le16(data + at + 1);
            at += 3;
            if (n > total - i)
                n = uint32_t(total - i);
            rle_put(t, i, n, pixel, nullptr);
            i += n;
        } else {
            if (uint64_t(at) + 2 > bytes)
                return;
            uint32_t m = data[at + 1];
            if (uint64_t(at) + 2 + 2 * uint64_t(m) > bytes)
                return;
            const uint8_t *lit = data + at + 2;
            at += 2 + 2 * m;
            if (m > total - i)
                m = uint32_t(total - i);
            rle_put(t, i, m, 0, lit);
            i += m;
        }
    }
}

}   // namespace

const GUI_BITMAP_METHODS GUI_BitmapMethodsM565 = {draw_m565};
const GUI_BITMAP_METHODS GUI_BitmapMethodsRLEM16 = {draw_rle16};

uint32_t LCD_L0_Index2Color(uint16_t index)
{
    return gui_index_to_color(index);
}

void GUI_DrawBitmap(const GUI_BITMAP *bitmap, int x0, int y0)
{
    if (!bitmap || bitmap->BitsPerPixel != 16)
        return;
    const GUI_BITMAP_METHODS *m = bitmap->pMethods ? bitmap->pMethods : &GUI_BitmapMethodsM565;
    if (!m->draw)
        return;
    m->draw(x0, y0, bitmap->XSize, bitmap->YSize, bitmap->pData, bitmap->dataSize,
            bitmap->BytesPerLine, bitmap->pPal, 1, 1);
}
