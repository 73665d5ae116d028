// Windows BMP files drawn from memory. The whole file is checked before the
// first pixel is drawn, so a file that lies about itself draws nothing.
#include <cstdint>

#include "firmware/board/board.h"
#include "lib/base/byte_order.h"
#include "lib/gui/gui.h"
#include "lib/gui/gui_private.h"

namespace {

enum {
    FILE_HEADER = 14,
    CORE_HEADER = 12,   // the old header: 16-bit sizes, 3-byte palette entries
    INFO_HEADER = 40,
    BI_RGB = 0,
    BI_BITFIELDS = 3,
    BI_ALPHABITFIELDS = 6,
};

// One colour channel of a bit-field pixel.
struct Channel {
    uint32_t mask;
    int shift, bits;
};

// Splits a mask into the position and length of its run of set bits: 0x07E0 gives shift 5 and bits
// 6. Zero has to be refused first, because the loop that looks for the lowest set bit would never
// find one.
bool channel(uint32_t mask, Channel *c)
{
    if (mask == 0)
        return false;
    int shift = 0;
    while (!((mask >> shift) & 1))
        shift++;
    uint32_t m = mask >> shift;
    int bits = 0;
    while (m & 1) {
        m >>= 1;
        bits++;
    }
    if (m != 0)
        return false;   // not one run of bits
    *c = Channel{mask, shift, bits};
    return true;
}

// The channel's value widened to 8 bits by repeating its top bits.
inline uint32_t to8(const Channel &c, uint32_t px)
{
    uint32_t v = (px & c.mask) >> c.shift;
    if (c.bits >= 8)
        return v >> (c.bits - 8);
    uint32_t out = 0;
    // With 5 bits and v = 16, two rounds build the 10 bits 1000010000, and dropping the lowest 2
    // leaves 132. Full scale 31 comes out as 255, where a plain shift left by 3 would stop at 248.
    for (int have = 0; have < 8; have += c.bits)
        out = (out << c.bits) | v;
    int total = ((8 + c.bits - 1) / c.bits) * c.bits;
    return (out >> (total - 8)) & 0xFF;
}

// The low bits are cut off, not rounded: 255, 128, 0 becomes 31, 32, 0 and packs to 0xFC00.
inline uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Filled by parse and read by pixel. The palette offset and count are set only for 1, 4 and 8 bits
// per pixel, and the channels only for 16 and 32, so bpp decides which of them may be read.
struct Bmp {
    const uint8_t *d;
    uint32_t width, height;   // height as a count of rows
    bool topDown;
    uint32_t bpp;
    uint64_t pixels;   // offset of the first stored row
    uint64_t stride;   // bytes per stored row
    uint64_t palette;   // offset of the palette
    uint32_t paletteCount;
    uint32_t paletteEntry;   // 3 or 4 bytes
    Channel r, g, b;
};

bool parse(const uint8_t *d, uint32_t size, Bmp *bmp)
{
    // These 18 bytes cover the signature, the pixel offset at 10 and the header size at 14, which
    // are read before the header's own length is known.
    if (!d || size < FILE_HEADER + 4 || d[0] != 'B' || d[1] != 'M')
        return false;
    uint64_t offBits = le32(d + 10);
    uint64_t hsize = le32(d + 14);
    if (hsize != CORE_HEADER && hsize < INFO_HEADER)
        return false;
    if (FILE_HEADER + hsize > size)
        return false;
    const uint8_t *h = d + FILE_HEADER;
    int64_t w, hgt;
    uint32_t planes, compression = BI_RGB, clrUsed = 0;
    if (hsize == CORE_HEADER) {
        w = le16(h + 4);
        hgt = le16(h + 6);
        planes = le16(h + 8);
        bmp->bpp = le16(h + 10);
        bmp->paletteEntry = 3;
    } else {
        w = static_cast<int32_t>(le32(h + 4));
        hgt = static_cast<int32_t>(le32(h + 8));
        planes = le16(h + 12);
        bmp->bpp = le16(h + 14);
        compression = le32(h + 16);
        clrUsed = le32(h + 32);
        bmp->paletteEntry = 4;
    }
    if (planes != 1 || w <= 0 || hgt == 0)
        return false;
    bmp->topDown = hgt < 0;
    // In 64 bits even the lowest stored height, -2147483648, can be negated without overflow; the
    // limit below then rejects the result.
    if (hgt < 0)
        hgt = -hgt;
    // Beyond these no file fits in the 32-bit size anyway.
    if (w > 0x7FFFFFFF || hgt > 0x7FFFFFFF)
        return false;
    bmp->width = static_cast<uint32_t>(w);
    bmp->height = static_cast<uint32_t>(hgt);

    uint64_t afterHeader = FILE_HEADER + hsize;
    switch (bmp->bpp) {
    case 1:
    case 4:
    case 8: {
        if (compression != BI_RGB)
            return false;
        uint32_t most = 1u << bmp->bpp;
        // A count of zero stands for the full table, 16 entries at 4 bits per pixel. A shorter
        // table is accepted, so pixel has to compare each index with the count.
        uint32_t count = clrUsed == 0 ? most : clrUsed;
        if (count > most)
            return false;
        bmp->palette = afterHeader;
        bmp->paletteCount = count;
        // The palette must end where the pixel data starts or earlier. The size check at the end
        // places the pixel data inside the file, and so bounds the palette as well.
        if (bmp->palette + uint64_t(count) * bmp->paletteEntry > offBits)
            return false;
        break;
    }
    case 16:
    case 32: {
        uint32_t rm, gm, bm;
        if (compression == BI_RGB) {
            if (bmp->bpp == 16)
                rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
            else
                rm = 0xFF0000, gm = 0x00FF00, bm = 0x0000FF;
        } else if ((compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) &&
                   hsize != CORE_HEADER) {
            // The masks follow a plain info header, or are part of a longer one.
            uint64_t masks = FILE_HEADER + INFO_HEADER;
            // The three masks take bytes 54 to 65, so after a 40-byte header the pixel data cannot
            // start before byte 66.
            uint64_t end = masks + 12;
            if (end > size || (hsize == INFO_HEADER && end > offBits))
                return false;
            rm = le32(d + masks);
            gm = le32(d + masks + 4);
            bm = le32(d + masks + 8);
            if (bmp->bpp == 16 && ((rm | gm | bm) >> 16) != 0)
                return false;
        } else {
            return false;
        }
        if (!channel(rm, &bmp->r) || !channel(gm, &bmp->g) || !channel(bm, &bmp->b))
            return false;
        break;
    }
    case 24:
        if (compression != BI_RGB)
            return false;
        break;
    default:
        return false;
    }

    if (offBits < afterHeader)
        return false;
    bmp->pixels = offBits;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 16 bytes.
    // With width and height below 2^31, stride times height plus the offset still fits in 64 bits,
    // so the size check cannot wrap.
    bmp->stride = ((uint64_t(bmp->width) * bmp->bpp + 31) / 32) * 4;
    // Every row whole, the last one included (its padding too).
    if (bmp->pixels + bmp->stride * bmp->height > size)
        return false;
    bmp->d = d;
    return true;
}

uint16_t pixel(const Bmp &bmp, const uint8_t *row, uint32_t x)
{
    switch (bmp.bpp) {
    case 1:
    case 4:
    case 8: {
        uint32_t bit = x * bmp.bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 2 is bit 8, the
        // high half of byte 1 (shift 4), and x = 3 is its low half (shift 0).
        uint32_t index = (row[bit / 8] >> (8 - bmp.bpp - bit % 8)) & ((1u << bmp.bpp) - 1);
        if (index >= bmp.paletteCount)
            return 0;   // not in the palette: black
        const uint8_t *e = bmp.d + bmp.palette + uint64_t(index) * bmp.paletteEntry;
        return rgb565(e[2], e[1], e[0]);
    }
    case 16: {
        uint32_t p = le16(row + 2 * x);
        return rgb565(to8(bmp.r, p), to8(bmp.g, p), to8(bmp.b, p));
    }
    case 24: {
        const uint8_t *p = row + 3 * x;
        return rgb565(p[2], p[1], p[0]);
    }
    default: {
        uint32_t p = le32(row + 4 * x);
        return rgb565(to8(bmp.r, p), to8(bmp.g, p), to8(bmp.b, p));
    }
    }
}

}   // namespace

// Returns -1 when parse refuses the file and 0 otherwise, even if the clip rectangle hides the
// whole picture. Pixels go straight to the frame buffer, bounded only by the clip rectangle, which
// must therefore lie on the screen.
int GUI_BMP_Draw(const void *file, uint32_t size, int x0, int y0)
{
    Bmp bmp;
    if (!parse(static_cast<const uint8_t *>(file), size, &bmp))
        return -1;
    const GUI_RECT &c = gui_ctx.clipRect;
    int64_t l = x0 > c.x0 ? x0 : c.x0;
    int64_t t = y0 > c.y0 ? y0 : c.y0;
    // Right and bottom edges are inclusive. They are worked out in 64 bits because position plus
    // size can pass the int range; with no overlap the loops below simply do not run.
    int64_t r = int64_t(x0) + bmp.width - 1;
    int64_t b = int64_t(y0) + bmp.height - 1;
    if (r > c.x1)
        r = c.x1;
    if (b > c.y1)
        b = c.y1;
    uint16_t *fb = board_lcd_framebuffer();
    for (int64_t y = t; y <= b; y++) {
        uint64_t screenRow = uint64_t(y - y0);
        // In a bottom-up file of 10 rows, the top screen row comes from stored row 9.
        uint64_t fileRow = bmp.topDown ? screenRow : bmp.height - 1 - screenRow;
        const uint8_t *row = bmp.d + bmp.pixels + fileRow * bmp.stride;
        uint16_t *out = fb + y * LCD_XSIZE;
        for (int64_t x = l; x <= r; x++)
            out[x] = pixel(bmp, row, uint32_t(x - x0));
    }
    return 0;
}
