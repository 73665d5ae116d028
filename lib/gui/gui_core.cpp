// Drawing state, colours, pixels and rectangles of the graphics kit.
#include <cstdint>
#include <cstring>

#include "firmware/board/board.h"
#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"
#include "lib/gui/gui_private.h"

namespace {

// Corners are inclusive. GUI_SetClipRect cuts every request down to this rectangle, which is why
// in_clip and gui_fill_index can turn clipped coordinates into frame buffer addresses without a
// second screen test.
const GUI_RECT screen_rect = {0, 0, LCD_XSIZE - 1, LCD_YSIZE - 1};

inline bool on_screen(int x, int y)
{
    return x >= 0 && x < LCD_XSIZE && y >= 0 && y < LCD_YSIZE;
}

// The empty clip rectangle {0, 0, -1, -1} rejects every point, since x >= 0 and x <= -1 cannot
// both hold.
inline bool in_clip(int x, int y)
{
    const GUI_RECT &c = gui_ctx.clipRect;
    return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
}

// Pixel pairs are stored as one word; the compiler must not assume that such
// a store leaves the 16-bit pixels around it alone.
typedef uint32_t __attribute__((may_alias)) pixel_pair;

// Where a run of n pixels from `start` meets [0, size), worked out in 64 bits
// so that no start and length overflow.
struct Cut {
    int first, count;   // count 0: nothing on the screen
    int skip;   // pixels of the block before `first`
};

// With size 800, start -5 and n 20 give first 0, count 15, skip 5; start 790 and n 20 give first
// 790, count 10, skip 0.
Cut cut(int start, int n, int size)
{
    int64_t lo = start, hi = int64_t(start) + n;
    if (lo < 0)
        lo = 0;
    if (hi > size)
        hi = size;
    // Also protects the narrowing below: once hi > 0 is known, a negative start has a skip smaller
    // than n, so it fits an int.
    if (lo >= hi)
        return Cut{0, 0, 0};
    return Cut{int(lo), int(hi - lo), int(lo - start)};
}

}   // namespace

// Positional values, so they must follow the field order of GUI_CONTEXT. They match what GUI_Init
// sets, which gives drawing a usable state even before that call.
GUI_CONTEXT gui_ctx = {
    0x000000,
    0xFFFFFF,
    1,
    0,
    GUI_DM_NORMAL,
    GUI_TM_NORMAL,
    GUI_TA_LEFT | GUI_TA_TOP,
    0,
    0,
    0,
    &GUI_FontArial16AA4,
    {0, 0, LCD_XSIZE - 1, LCD_YSIZE - 1},
    GUI_ENC_NONE,
};

// Null until GUI_SetLcdInit stores a hook; GUI_Init then skips the call.
static void (*lcdInit)(int xsize, int ysize, int bpp);

// Resets the state only and leaves the frame buffer alone. The hook runs last, so it finds the
// defaults in place; one registered later waits for the next GUI_Init.
void GUI_Init(void)
{
    gui_ctx.color = 0x000000;
    gui_ctx.bkColor = 0xFFFFFF;
    gui_ctx.penSize = 1;
    gui_ctx.lineStyle = 0;
    gui_ctx.drawMode = GUI_DM_NORMAL;
    gui_ctx.textMode = GUI_TM_NORMAL;
    gui_ctx.textAlign = GUI_TA_LEFT | GUI_TA_TOP;
    gui_ctx.dispPosX = 0;
    gui_ctx.dispPosY = 0;
    gui_ctx.lBorder = 0;
    gui_ctx.font = &GUI_FontArial16AA4;
    gui_ctx.clipRect = screen_rect;
    gui_ctx.encoding = GUI_ENC_NONE;
    if (lcdInit != nullptr)
        lcdInit(LCD_XSIZE, LCD_YSIZE, 16);
}

void GUI_SetLcdInit(void (*init)(int xsize, int ysize, int bpp))
{
    lcdInit = init;
}

void GUI_SaveContext_(GUI_CONTEXT *context)
{
    if (context)
        *context = gui_ctx;
}

void GUI_RestoreContext(const GUI_CONTEXT *context)
{
    if (!context)
        return;
    gui_ctx = *context;
    // A saved font of null or a clip rectangle off the screen would break the
    // kit's promises; take them back through the setters' rules.
    if (!gui_ctx.font)
        gui_ctx.font = &GUI_FontArial16AA4;
    // Reads the caller's rectangle and overwrites the raw copy made above, so even a context
    // filled in by hand ends up clipped to the screen.
    GUI_SetClipRect(&context->clipRect);
}

// ---------------------------------------------------------------------------
// Colours

uint16_t LCD_L0_Color2Index(uint32_t bgr)
{
    uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    // The low bits are dropped, not rounded: 0xFF8000 (blue 255, green 128, red 0) becomes 0x041F.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint32_t gui_index_to_color(uint16_t index)
{
    uint32_t r = index >> 11, g = (index >> 5) & 0x3F, b = index & 0x1F;
    // Red 16 becomes 128 | 4 = 132, which LCD_L0_Color2Index shifts back to 16, so an index
    // survives the round trip.
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return r | (g << 8) | (b << 16);
}

void GUI_SetColor(uint32_t bgr)
{
    gui_ctx.color = bgr & 0xFFFFFF;
}
uint32_t GUI_GetColor(void)
{
    return gui_ctx.color;
}
void GUI_SetBkColor(uint32_t bgr)
{
    gui_ctx.bkColor = bgr & 0xFFFFFF;
}
uint32_t GUI_GetBkColor(void)
{
    return gui_ctx.bkColor;
}
// Converted afresh from the 24-bit colour on each call, so no cached index can go stale when the
// colour changes.
uint16_t GUI_GetColorIndex(void)
{
    return LCD_L0_Color2Index(gui_ctx.color);
}
uint16_t GUI_GetBkColorIndex(void)
{
    return LCD_L0_Color2Index(gui_ctx.bkColor);
}

// ---------------------------------------------------------------------------
// State

uint8_t GUI_SetPenSize(uint8_t size)
{
    uint8_t old = gui_ctx.penSize;
    gui_ctx.penSize = size;
    return old;
}
uint8_t GUI_GetPenSize(void)
{
    return gui_ctx.penSize;
}

uint8_t GUI_SetLineStyle(uint8_t style)
{
    uint8_t old = gui_ctx.lineStyle;
    gui_ctx.lineStyle = style;
    return old;
}
uint8_t GUI_GetLineStyle(void)
{
    return gui_ctx.lineStyle;
}

// Returns the previous mode so that a caller can put it back. Only the low 8 bits of the new one
// are kept.
int GUI_SetDrawMode(int mode)
{
    int old = gui_ctx.drawMode;
    gui_ctx.drawMode = static_cast<uint8_t>(mode);
    return old;
}
int GUI_GetDrawMode(void)
{
    return gui_ctx.drawMode;
}

void GUI_SetClipRect(const GUI_RECT *rect)
{
    // Starting from the full screen makes null mean "no clipping", and each edge can only move
    // inwards: {-10, 20, 900, 100} becomes {0, 20, 799, 100}.
    GUI_RECT r = screen_rect;
    if (rect) {
        if (rect->x0 > r.x0)
            r.x0 = rect->x0;
        if (rect->y0 > r.y0)
            r.y0 = rect->y0;
        if (rect->x1 < r.x1)
            r.x1 = rect->x1;
        if (rect->y1 < r.y1)
            r.y1 = rect->y1;
        // Keep an empty rectangle recognisably empty and on the screen.
        if (r.x0 > r.x1 || r.y0 > r.y1)
            r = GUI_RECT{0, 0, -1, -1};
    }
    gui_ctx.clipRect = r;
}

void GUI_GetClipRect(GUI_RECT *rect)
{
    if (rect)
        *rect = gui_ctx.clipRect;
}

// ---------------------------------------------------------------------------
// Pixels

int LCD_GetXSize(void)
{
    return LCD_XSIZE;
}
int LCD_GetYSize(void)
{
    return LCD_YSIZE;
}

// Works on the raw screen: the clip rectangle and the draw mode are ignored, unlike in
// GUI_DrawPixel.
void LCD_SetPixelIndex(int x, int y, uint16_t index)
{
    if (on_screen(x, y))
        board_lcd_framebuffer()[y * LCD_XSIZE + x] = index;
}

// Off the screen the result is 0, which a caller cannot tell from a black pixel.
uint16_t LCD_GetPixelIndex(int x, int y)
{
    return on_screen(x, y) ? board_lcd_framebuffer()[y * LCD_XSIZE + x] : 0;
}

void LCD_WriteRect(int x0, int y0, int xsize, int ysize, const uint16_t *src, int stride)
{
    // stride counts pixels, not bytes, and must cover at least one row of the block.
    if (!src || xsize <= 0 || ysize <= 0 || stride < xsize)
        return;
    Cut cx = cut(x0, xsize, LCD_XSIZE), cy = cut(y0, ysize, LCD_YSIZE);
    if (!cx.count || !cy.count)
        return;
    // Skips the rows and columns cut off at the top and left, so the remaining pixels keep their
    // places. The product is taken in size_t, as a large stride could overflow an int.
    const uint16_t *in = src + size_t(cy.skip) * size_t(stride) + cx.skip;
    uint16_t *out = board_lcd_framebuffer() + cy.first * LCD_XSIZE + cx.first;
    for (int row = 0; row < cy.count; row++, in += stride, out += LCD_XSIZE)
        memcpy(out, in, size_t(cx.count) * sizeof *out);
}

// Fills all xsize by ysize pixels of dest, with 0 for those off the screen. Pixels between xsize
// and stride are left untouched.
void LCD_ReadRect(int x0, int y0, int xsize, int ysize, uint16_t *dest, int stride)
{
    if (!dest || xsize <= 0 || ysize <= 0 || stride < xsize)
        return;
    Cut cx = cut(x0, xsize, LCD_XSIZE), cy = cut(y0, ysize, LCD_YSIZE);
    // With nothing on the screen cut returns first 0, so this pointer stays valid even though no
    // row is then read from it.
    const uint16_t *in = board_lcd_framebuffer() + cy.first * LCD_XSIZE + cx.first;
    for (int row = 0; row < ysize; row++, dest += stride) {
        // With y0 = -2 and ysize = 5, skip is 2 and count 3: rows 0 and 1 are zeroed and row 2
        // receives screen row 0. The source pointer moves on only after a copied row.
        if (!cx.count || row < cy.skip || row >= cy.skip + cy.count) {
            memset(dest, 0, size_t(xsize) * sizeof *dest);
            continue;
        }
        // Rows wholly on the screen, the usual case, are one copy each.
        const int tail = xsize - cx.skip - cx.count;
        if (cx.skip)
            memset(dest, 0, size_t(cx.skip) * sizeof *dest);
        memcpy(dest + cx.skip, in, size_t(cx.count) * sizeof *dest);
        if (tail)
            memset(dest + cx.skip + cx.count, 0, size_t(tail) * sizeof *dest);
        in += LCD_XSIZE;
    }
}

void GUI_DrawPixel(int x, int y)
{
    if (!in_clip(x, y))
        return;
    uint16_t *p = board_lcd_framebuffer() + y * LCD_XSIZE + x;
    // XOR ignores the colour and flips all 16 bits, so drawing the same pixel twice restores it.
    if (gui_ctx.drawMode & GUI_DM_XOR)
        *p = static_cast<uint16_t>(~*p);
    else
        *p = GUI_GetColorIndex();
}

// ---------------------------------------------------------------------------
// Spans

void gui_fill_span(uint16_t *p, int n, uint16_t index)
{
    if (n <= 0)
        return;
    // Bit 1 of the address is set when p points at the second half of a word. One single pixel
    // then brings it to the 4-byte alignment the pair stores need.
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p++ = index;
        n--;
    }
    // Puts the index in both halves, 0xF800 giving 0xF800F800, so byte order within the word does
    // not matter.
    const uint32_t v = index * 0x10001u;
    pixel_pair *q = reinterpret_cast<pixel_pair *>(p);
    int pairs = n >> 1;
    // Blocks of 16, 8 and 4 words: the host compiler turns them into vector
    // stores, the ARM one into runs of word stores with one test each; short
    // spans do not pay for a long loop's tail.
    for (; pairs >= 16; pairs -= 16, q += 16) {
        q[0] = v;
        q[1] = v;
        q[2] = v;
        q[3] = v;
        q[4] = v;
        q[5] = v;
        q[6] = v;
        q[7] = v;
        q[8] = v;
        q[9] = v;
        q[10] = v;
        q[11] = v;
        q[12] = v;
        q[13] = v;
        q[14] = v;
        q[15] = v;
    }
    // At most 15 pairs are left, and their binary digits pick the blocks. An aligned span of 77
    // pixels has 38 pairs: two blocks of 16, one of 4, two single words, then the odd pixel.
    if (pairs & 8) {
        q[0] = v;
        q[1] = v;
        q[2] = v;
        q[3] = v;
        q[4] = v;
        q[5] = v;
        q[6] = v;
        q[7] = v;
        q += 8;
    }
    if (pairs & 4) {
        q[0] = v;
        q[1] = v;
        q[2] = v;
        q[3] = v;
        q += 4;
    }
    for (pairs &= 3; pairs > 0; pairs--)
        *q++ = v;
    // The pair loops count down pairs, not n, so its low bit still tells whether one pixel
    // remains, and q already points at it.
    if (n & 1)
        *reinterpret_cast<uint16_t *>(q) = index;
}

// Aligns, then works in pairs as gui_fill_span does. Inverting a word flips both pixels
// independently, and a second call over the same span undoes the first.
void gui_invert_span(uint16_t *p, int n)
{
    if (n <= 0)
        return;
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p = static_cast<uint16_t>(~*p);
        p++;
        n--;
    }
    pixel_pair *q = reinterpret_cast<pixel_pair *>(p);
    int pairs = n >> 1;
    for (; pairs >= 8; pairs -= 8, q += 8) {
        q[0] = ~q[0];
        q[1] = ~q[1];
        q[2] = ~q[2];
        q[3] = ~q[3];
        q[4] = ~q[4];
        q[5] = ~q[5];
        q[6] = ~q[6];
        q[7] = ~q[7];
    }
    if (pairs & 4) {
        q[0] = ~q[0];
        q[1] = ~q[1];
        q[2] = ~q[2];
        q[3] = ~q[3];
        q += 4;
    }
    for (pairs &= 3; pairs > 0; pairs--, q++)
        *q = ~*q;
    if (n & 1) {
        uint16_t *last = reinterpret_cast<uint16_t *>(q);
        *last = static_cast<uint16_t>(~*last);
    }
}

// ---------------------------------------------------------------------------
// Rectangles

void gui_fill_index(int x0, int y0, int x1, int y1, uint16_t index, bool invert)
{
    // Sorting has to come before the clipping below, which takes x0 as the left edge and y0 as the
    // top.
    if (x0 > x1) {
        int t = x0;
        x0 = x1;
        x1 = t;
    }
    if (y0 > y1) {
        int t = y0;
        y0 = y1;
        y1 = t;
    }
    // Compare only, never add: the corners may be anywhere in the int range.
    const GUI_RECT &c = gui_ctx.clipRect;
    if (x0 < c.x0)
        x0 = c.x0;
    if (y0 < c.y0)
        y0 = c.y0;
    if (x1 > c.x1)
        x1 = c.x1;
    if (y1 > c.y1)
        y1 = c.y1;
    // An empty clip rectangle ends here too: it pulls x1 and y1 down to -1 while x0 and y0 are at
    // least 0.
    if (x0 > x1 || y0 > y1)
        return;
    uint16_t *row = board_lcd_framebuffer() + y0 * LCD_XSIZE + x0;
    int n = x1 - x0 + 1;
    if (n == LCD_XSIZE) {   // whole rows lie end to end: one long span
        n *= y1 - y0 + 1;
        // One pass of the loop now covers all the rows.
        y1 = y0;
    }
    for (int y = y0; y <= y1; y++, row += LCD_XSIZE) {
        if (invert)
            gui_invert_span(row, n);
        else
            gui_fill_span(row, n, index);
    }
}

void GUI_FillRect(int x0, int y0, int x1, int y1)
{
    gui_fill_index(x0, y0, x1, y1, GUI_GetColorIndex(), gui_ctx.drawMode & GUI_DM_XOR);
}

// Passes false for invert, so it paints the background even in XOR mode, still within the clip
// rectangle.
void GUI_ClearRect(int x0, int y0, int x1, int y1)
{
    gui_fill_index(x0, y0, x1, y1, GUI_GetBkColorIndex(), false);
}

// The fill is limited to the clip rectangle, but the text position returns to 0, 0 whatever the
// clipping.
void GUI_Clear(void)
{
    gui_fill_index(0, 0, LCD_XSIZE - 1, LCD_YSIZE - 1, GUI_GetBkColorIndex(), false);
    gui_ctx.dispPosX = 0;
    gui_ctx.dispPosY = 0;
}
