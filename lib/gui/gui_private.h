// What the graphics kit's own files share; not for the firmware.
#pragma once

#include <cstdint>

#include "lib/gui/gui.h"

// The live drawing state.
extern GUI_CONTEXT gui_ctx;

// Fills the rectangle with `index` (or inverts it when `invert`), clipped to
// the clip rectangle. Corners are inclusive and may come in any order.
void gui_fill_index(int x0, int y0, int x1, int y1, uint16_t index, bool invert);

// RGB565 back to 0xBBGGRR, replicating the top bits so that black and white
// come back exactly.
uint32_t gui_index_to_color(uint16_t index);

// Saturates a wide coordinate into an int, so that text running off towards
// huge positions never overflows.
inline int gui_clamp_int(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}
