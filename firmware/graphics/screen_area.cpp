// The slots live apart from the frame buffer, one fixed buffer each; rows are
// packed without gaps, so a slot of half the limit still holds any shape.
#include "graphics/screen_area.h"

#include <cstdio>

#include "board/board.h"
#include "lib/gui/gui.h"

uint16_t ssa_width[SSA_SLOTS];
uint16_t ssa_height[SSA_SLOTS];
int32_t ssa_dx[SSA_SLOTS];
int32_t ssa_dy[SSA_SLOTS];

namespace {

uint16_t ssaPixels[SSA_SLOTS][SSA_PIXELS];

struct Span {
    int64_t lo, hi;   // inclusive; lo > hi is empty
};

// [a, b] cut to [0, size - 1]. 64 bits, so no corner the host can give,
// plus an offset, overflows.
Span clipSpan(int64_t a, int64_t b, int size)
{
    Span s = {a < 0 ? 0 : a, b > size - 1 ? size - 1 : b};
    return s;
}

}   // namespace

int32_t ZN_ScreenAreaLimit(int slot)
{
    if (slot < 0 || slot >= SSA_SLOTS)
        return 0;
    return slot % 2 == 0 ? SSA_LIMIT_FULL : SSA_LIMIT_HALF;
}

int ZN_SaveScreenArea(int slot, int x0, int y0, int x1, int y1)
{
    int32_t limit = ZN_ScreenAreaLimit(slot);
    if (limit == 0)
        return 0;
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
    // The limit is on the area asked for, wherever it lies, so that the same
    // rectangle is always accepted or always refused.
    int64_t w = (int64_t)x1 - x0 + 1, h = (int64_t)y1 - y0 + 1;
    if (w > limit || h > limit || w * h > limit)
        return 0;

    Span cx = clipSpan(x0, x1, LCD_XSIZE), cy = clipSpan(y0, y1, LCD_YSIZE);
    if (cx.lo > cx.hi || cy.lo > cy.hi) {
        ssa_width[slot] = 0;
        ssa_height[slot] = 0;
        ssa_dx[slot] = 0;
        ssa_dy[slot] = 0;
        return 1;
    }
    int cw = (int)(cx.hi - cx.lo + 1), ch = (int)(cy.hi - cy.lo + 1);
    LCD_ReadRect((int)cx.lo, (int)cy.lo, cw, ch, ssaPixels[slot], cw);
    ssa_width[slot] = (uint16_t)cw;
    ssa_height[slot] = (uint16_t)ch;
    ssa_dx[slot] = (int32_t)(cx.lo - x0);
    ssa_dy[slot] = (int32_t)(cy.lo - y0);
    return 1;
}

int ZN_RestoreScreenArea(int slot, int x, int y)
{
    if (slot < 0 || slot >= SSA_SLOTS)
        return 0;
    int w = ssa_width[slot], h = ssa_height[slot];
    if (w == 0 || h == 0)
        return 1;
    // Where the kept block lands; the kit drops what falls off the screen.
    int64_t left = (int64_t)x + ssa_dx[slot], top = (int64_t)y + ssa_dy[slot];
    if (left >= LCD_XSIZE || top >= LCD_YSIZE)
        return 1;
    LCD_WriteRect((int)left, (int)top, w, h, ssaPixels[slot], w);
    return 1;
}

// ws x0 y0 x1 y1 [slot], wr x y [slot]: the slot defaults to 0.
