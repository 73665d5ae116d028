// What the graphics kit's own files share; not for the firmware.
#pragma once

#include <cstdint>

#include "lib/gui/gui.h"

// The live drawing state.
extern GUI_CONTEXT gui_ctx;

// Fills the rectangle with `index` (or inverts it when `invert`), clipped to
// the clip rectangle. Corners are inclusive and may come in any order.
void gui_fill_index(int x0, int y0, int x1, int y1, uint16_t index, bool invert);

// n pixels from p on one row of the frame buffer, already clipped. These are
// the inner loops of every fill: stores in aligned pixel pairs.
void gui_fill_span(uint16_t *p, int n, uint16_t index);
void gui_invert_span(uint16_t *p, int n);

// RGB565 back to 0xBBGGRR, replicating the top bits so that black and white
// come back exactly.
uint32_t gui_index_to_color(uint16_t index);

// Saturates a wide coordinate into an int, so that text running off towards
// huge positions never overflows.
inline int gui_clamp_int(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// ---------------------------------------------------------------------------
// Rasterising (gui_raster.cpp). A shape is drawn between gui_begin_shape and
// gui_end_shape, in the foreground colour and the draw mode, clipped to the
// clip rectangle. In XOR mode a shape whose pieces may overlap (`overlapping`)
// is gathered in a coverage mask first and inverted once at the end.

void gui_begin_shape(bool overlapping);
void gui_end_shape(void);

// Pixels x0..x1 of row y; nothing when x0 > x1.
void gui_span(int64_t y, int64_t x0, int64_t x1);
// Bresenham's line, both ends included. Coordinates up to 2^33 in size.
void gui_line_thin(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// The pixels whose centres lie within pen/2 of the segment (pen >= 2; half a
// pixel up and left for even pens). Coordinates up to 2^33 in size.
void gui_line_thick(double x0, double y0, double x1, double y1, int pen);
