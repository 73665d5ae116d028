// Screen-area slots: rectangles of the frame buffer saved with `ws` and put
// back, anywhere, with `wr`.
#pragma once

#include <cstdint>

enum {
    SSA_SLOTS = 4,
    SSA_PIXELS = 108544,   // one slot's buffer
    SSA_LIMIT_FULL = SSA_PIXELS,   // largest area of slots 0 and 2
    SSA_LIMIT_HALF = SSA_PIXELS / 2,   // ... of slots 1 and 3
};

// What a slot holds. The area asked for may reach off the screen; only its
// visible part is kept: ssa_width x ssa_height pixels (both 0 when nothing
// is kept), whose top left lay ssa_dx, ssa_dy from the top left asked for.
extern uint16_t ssa_width[SSA_SLOTS];
extern uint16_t ssa_height[SSA_SLOTS];
extern int32_t ssa_dx[SSA_SLOTS];
extern int32_t ssa_dy[SSA_SLOTS];

// The largest area (in pixels) the slot accepts, or 0 for no such slot.
int32_t ZN_ScreenAreaLimit(int slot);

// Saves the rectangle with corners (x0,y0) and (x1,y1), both included, in
// any order, absolute screen coordinates. Fails (0), leaving the slot as it
// was, for a slot outside 0-3 or an area above the slot's limit; otherwise 1.
int ZN_SaveScreenArea(int slot, int x0, int y0, int x1, int y1);

// Puts the slot's area back with the top left of the rectangle saved at
// (x, y); what falls off the screen is dropped, an empty slot draws nothing.
// The slot keeps its content. Fails (0) for a slot outside 0-3.
int ZN_RestoreScreenArea(int slot, int x, int y);
