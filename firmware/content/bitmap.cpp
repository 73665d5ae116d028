#include "content/bitmap.h"

#include <array>

#include "board/board.h"
#include "content/image.h"
#include "core/arith.h"
#include "lib/base/byte_order.h"
#include "panel/scan_wait.h"

namespace {

enum {
    DESC_SIZE = IMAGE_DESCRIPTOR,
    DESC_XSIZE = 0,
    DESC_YSIZE = 2,
    DESC_BYTES_PER_LINE = 4,
    DESC_BITS_PER_PIXEL = 6,
    DESC_DATA = 8,
    DESC_KEY = 12,
    DESC_METHODS = 16,
    LUT_ENTRIES = 256,
};

// ---------------------------------------------------------------------------
// The built-in button images, drawn here at compile time: a grey face with
// a vertical shade, a dark outline and a 3-pixel bevel, lit from the top
// left when up and from the bottom right when pressed.

constexpr uint16_t rgb(int r, int g, int b)
{
    // Packs 5, 6 and 5 bits: rgb(64, 64, 64) gives 8 << 11 | 16 << 5 | 8 = 0x4208. Channels must
    // stay within 0-255, as a larger green or blue would spill into its neighbour's bits.
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

constexpr uint16_t buttonPixel(int x, int y, bool down)
{
    const int last = BUTTON_IMAGE_SIZE - 1;
    if (x == 0 || y == 0 || x == last || y == last)
        return rgb(64, 64, 64);
    // The outline takes pixel 0, so a limit of 4 leaves pixels 1 to 3 for the bevel.
    const int bevel = 4;
    bool nearTopLeft = x < bevel || y < bevel;
    bool nearBottomRight = x > last - bevel || y > last - bevel;
    // Where a lit and a shaded edge meet, the corner is split along the diagonal x + y = 63: (62,
    // 1) still gets the top-left colour, (62, 2) the bottom-right one.
    if (nearTopLeft && !(nearBottomRight && x + y > last))
        return down ? rgb(120, 120, 128) : rgb(240, 240, 248);
    if (nearBottomRight)
        return down ? rgb(240, 240, 248) : rgb(120, 120, 128);
    // Only y from 4 to 59 gets here: the raised face darkens from 214 to 187, the pressed one
    // brightens from 151 to 164.
    int shade = down ? 150 + y / 4 : 216 - y / 2;
    return rgb(shade, shade, shade + 8 > 255 ? 255 : shade + 8);
}

constexpr std::array<uint8_t, 2 * BUTTON_IMAGE_SIZE * BUTTON_IMAGE_SIZE> buttonImage(bool down)
{
    std::array<uint8_t, 2 * BUTTON_IMAGE_SIZE * BUTTON_IMAGE_SIZE> px{};
    for (int y = 0; y < BUTTON_IMAGE_SIZE; y++)
        for (int x = 0; x < BUTTON_IMAGE_SIZE; x++) {
            uint16_t v = buttonPixel(x, y, down);
            // Low byte first, the order in which rd16 reads the pixels back.
            px[2 * (y * BUTTON_IMAGE_SIZE + x)] = (uint8_t)v;
            px[2 * (y * BUTTON_IMAGE_SIZE + x) + 1] = (uint8_t)(v >> 8);
        }
    return px;
}

constexpr auto buttonUpPixels = buttonImage(false);
constexpr auto buttonDnPixels = buttonImage(true);

// Their record entries: type 1; the rest is not read for built-in images.
const uint8_t buttonUpEntry[IMAGE_ENTRY] = {REC_BITMAP};
const uint8_t buttonDnEntry[IMAGE_ENTRY] = {REC_BITMAP};

// ---------------------------------------------------------------------------
// What a handle stands for, with every reference checked.

struct View {
    int type;
    uint32_t xsize, ysize;
    uint32_t bytesPerLine, bitsPerPixel;
    uint32_t key, methods;
    // Borrowed, not owned: points into ExtMemBuffer or at a built-in image's constant data.
    const uint8_t *pixels;
    uint32_t bytes;   // readable at pixels
    const GUI_BITMAP *builtin;   // the kit's own bitmap, or null
};

bool view(ZN_Bitmap h, View *v)
{
    if (h == nullptr)
        return false;
    const GUI_BITMAP *b = h == buttonUpEntry   ? &bmbbutton_up
                          : h == buttonDnEntry ? &bmbbutton_dn
                                               : nullptr;
    if (b != nullptr) {
        *v = View{REC_BITMAP, b->XSize, b->YSize, b->BytesPerLine, b->BitsPerPixel,
                  0,          0,        b->pData, b->dataSize,     b};
        return true;
    }
    if (h < ExtMemBuffer || h + IMAGE_ENTRY > ExtMemBuffer + EXTMEM_BYTES)
        return false;
    const uint8_t *desc = ZN_ExtMem_At(le32(h + 4), DESC_SIZE);
    if (desc == nullptr)
        return false;
    uint32_t data = le32(desc + DESC_DATA);
    const uint8_t *pixels = ZN_ExtMem_At(data, 0);
    if (pixels == nullptr)
        return false;
    *v = View{h[0],
              le16(desc + DESC_XSIZE),
              le16(desc + DESC_YSIZE),
              le16(desc + DESC_BYTES_PER_LINE),
              le16(desc + DESC_BITS_PER_PIXEL),
              le32(desc + DESC_KEY),
              le32(desc + DESC_METHODS),
              pixels,
              ZN_ExtMem_BytesFrom(data),
              nullptr};
    return true;
}

// Pixel (col, row) of an uncompressed bitmap stored without row padding, if
// it lies inside the bitmap and the readable data.
inline bool pixelAt(const View &v, int64_t col, int64_t row, uint16_t *out)
{
    if (col < 0 || row < 0 || col >= v.xsize || row >= v.ysize)
        return false;
    uint64_t at = ((uint64_t)row * v.xsize + (uint64_t)col) * 2;
    if (at + 2 > v.bytes)
        return false;
    *out = (uint16_t)le16(v.pixels + at);
    return true;
}

// Copies the bitmap placed at (bx, by) into the frame buffer over the screen
// rectangle (x0, y0)-(x1, y1), inclusive, skipping `key` when `keyed`.
void copyRect(const View &v, int64_t bx, int64_t by, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              bool keyed, uint16_t key)
{
    // Inside the screen and the bitmap.
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > LCD_XSIZE - 1)
        x1 = LCD_XSIZE - 1;
    if (y1 > LCD_YSIZE - 1)
        y1 = LCD_YSIZE - 1;
    if (x0 < bx)
        x0 = bx;
    if (y0 < by)
        y0 = by;
    if (x1 > bx + (int64_t)v.xsize - 1)
        x1 = bx + (int64_t)v.xsize - 1;
    if (y1 > by + (int64_t)v.ysize - 1)
        y1 = by + (int64_t)v.ysize - 1;
    // After the clipping a rectangle with nothing visible has its end before its start, so the
    // loops do not run. A bitmap 100 wide at bx = -30 covers columns 0 to 69 at most, and column 0
    // shows its column 30.
    uint16_t *fb = board_lcd_framebuffer();
    for (int64_t y = y0; y <= y1; y++)
        for (int64_t x = x0; x <= x1; x++) {
            uint16_t p;
            // Pixels beyond the readable data are skipped, which leaves the screen as it was
            // there.
            if (!pixelAt(v, x - bx, y - by, &p))
                continue;
            if (!keyed || p != key)
                fb[y * LCD_XSIZE + x] = p;
        }
}

}   // namespace

const GUI_BITMAP bmbbutton_up = {
    BUTTON_IMAGE_SIZE,      BUTTON_IMAGE_SIZE,
    2 * BUTTON_IMAGE_SIZE,  16,
    buttonUpPixels.data(),  nullptr,
    &GUI_BitmapMethodsM565, (uint32_t)buttonUpPixels.size(),
};
const GUI_BITMAP bmbbutton_dn = {
    BUTTON_IMAGE_SIZE,      BUTTON_IMAGE_SIZE,
    2 * BUTTON_IMAGE_SIZE,  16,
    buttonDnPixels.data(),  nullptr,
    &GUI_BitmapMethodsM565, (uint32_t)buttonDnPixels.size(),
};
const ZN_Bitmap zn_bmbutton_up = buttonUpEntry;
const ZN_Bitmap zn_bmbutton_dn = buttonDnEntry;

ZN_Bitmap ZN_GetExtBitmap(int n)
{
    if (n < 1 || ZN_ExtMem_Magic() != IMAGE_MAGIC || (uint32_t)n >= ZN_ExtMem_RecordCount())
        return nullptr;
    uint8_t *rec = ZN_ExtMem_Record((uint32_t)n);
    if (rec == nullptr ||
        (rec[0] != REC_BITMAP && rec[0] != REC_COMPRESSED && rec[0] != REC_TRANSPARENT))
        return nullptr;
    if (!tryFixup(rec + 4))
        return nullptr;
    uint8_t *desc = ZN_ExtMem_At(le32(rec + 4), DESC_SIZE);
    if (desc == nullptr || !tryFixup(desc + DESC_DATA))
        return nullptr;
    return rec;
}

// Passes on whatever type byte the entry holds; width and height therefore test it with
// isBitmapType before they trust the descriptor.
int ZN_BitmapType(ZN_Bitmap bitmap)
{
    View v;
    return view(bitmap, &v) ? v.type : -1;
}

static int isBitmapType(int type)
{
    return type == REC_BITMAP || type == REC_COMPRESSED || type == REC_TRANSPARENT;
}

int ZN_BitmapWidth(ZN_Bitmap bitmap)
{
    View v;
    return view(bitmap, &v) && isBitmapType(v.type) ? (int)v.xsize : 0;
}

int ZN_BitmapHeight(ZN_Bitmap bitmap)
{
    View v;
    return view(bitmap, &v) && isBitmapType(v.type) ? (int)v.ysize : 0;
}

uint16_t ZN_BitmapKey(ZN_Bitmap bitmap)
{
    View v;
    // 0 is also a possible key value, so it does not by itself tell that there is no bitmap.
    return view(bitmap, &v) ? (uint16_t)v.key : 0;
}

int ZN_DrawBitmap(ZN_Bitmap bitmap, int x, int y)
{
    View v;
    if (!view(bitmap, &v))
        return 0;
    if (v.builtin != nullptr) {
        GUI_DrawBitmap(v.builtin, x, y);
        return 1;
    }
    switch (v.type) {
    case REC_COMPRESSED:
        GUI_BitmapMethodsRLEM16.draw(x, y, (int)v.xsize, (int)v.ysize, v.pixels, v.bytes, 0,
                                     nullptr, 1, 1);
        return 1;
    case REC_TRANSPARENT:
        ZN_DrawBitmapTr(bitmap, x, y, (uint16_t)v.key);
        return 1;
    default: {
        // The image's own descriptors never bring a palette or a method.
        if (v.key != 0 || v.methods != 0 || v.bitsPerPixel != 16)
            return 0;
        // The sizes were read as 16-bit fields, so these casts lose nothing. The kit bitmap lives
        // on the stack, for this one call.
        GUI_BITMAP b = {(uint16_t)v.xsize, (uint16_t)v.ysize, (uint16_t)v.bytesPerLine, 16,
                        v.pixels,          nullptr,           &GUI_BitmapMethodsM565,   v.bytes};
        GUI_DrawBitmap(&b, x, y);
        return 1;
    }
    }
}

int ZN_DrawBitmapW(ZN_Bitmap bitmap, int x, int y)
{
    // The sum saturates so that a y near the integer limit cannot wrap. Without a bitmap the
    // height counts as 0: the wait still happens, then the draw returns 0.
    wvr(addSat32(y, ZN_BitmapHeight(bitmap)));
    return ZN_DrawBitmap(bitmap, x, y);
}

void ZN_DrawBitmapTr(ZN_Bitmap bitmap, int x, int y, uint16_t key)
{
    View v;
    if (!view(bitmap, &v))
        return;
    // Widened before adding, because xsize is unsigned: in 32 bits a bitmap 5 wide at x = -10
    // would end at 4294967290 instead of -6.
    copyRect(v, x, y, x, y, (int64_t)x + v.xsize - 1, (int64_t)y + v.ysize - 1, true, key);
}

void ZN_DrawBitmapTrClipAbs(ZN_Bitmap bitmap, int bx, int by, int x0, int y0, int x1, int y1,
                            uint16_t key)
{
    View v;
    if (!view(bitmap, &v) || y0 < by || x0 < bx || y0 > y1 || x0 > x1)
        return;
    // The end of the rectangle may pass the bitmap's edge; copyRect cuts it there.
    copyRect(v, bx, by, x0, y0, x1, y1, true, key);
}

int ZN_DrawBitmapCutOff(ZN_Bitmap bitmap, int x, int y, int sx0, int sy0, int sx1, int sy1)
{
    View v;
    if (!view(bitmap, &v))
        return 0;
    int result = 1;
    int64_t rows = (int64_t)sy1 - sy0, cols = (int64_t)sx1 - sx0;
    // Cutting the count does not stop the copy. With sy0 = 10, sy1 = 100 and 64 rows, the 90
    // become 64 and the result 0; copyRect then stops at the bitmap's last row, so 54 rows are
    // drawn.
    if (rows > v.ysize) {
        rows = v.ysize;
        result = 0;
    }
    if (cols > v.xsize) {
        cols = v.xsize;
        result = 0;
    }
    if (rows <= 0 || cols <= 0)
        return result;
    // Window pixel (c, r) is bitmap pixel (sx0 + c, sy0 + r) at screen
    // (x + c, y + r): the bitmap's origin sits at (x - sx0, y - sy0).
    int64_t bx = (int64_t)x - sx0, by = (int64_t)y - sy0;
    // Pixels are copied as raw 16-bit values, so callers have to keep compressed bitmaps away.
    // With keying off, a transparent bitmap's key pixels are copied too.
    copyRect(v, bx, by, x, y, (int64_t)x + cols - 1, (int64_t)y + rows - 1, false, 0);
    return result;
}

void ZN_Reset_LUT(void)
{
    for (int i = 0; i < LUT_ENTRIES; i++) {
        uint32_t c = LCD_L0_Index2Color((uint16_t)i);   // 0xBBGGRR
        uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        // Keeps the top 4 bits of each channel and puts red on top: 0x4080F0 (blue 40, green 80,
        // red F0) becomes 0xF84.
        board_lcd_palette(i, (uint16_t)(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)));
    }
}
