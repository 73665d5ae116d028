// Level bars: one value shown as a bar growing from one edge of a rectangle,
// coloured in up to three bands by threshold, in the empty colour beyond the
// value.
#pragma once

#include <cstdint>

#include "widgets/value_scale.h"

enum {
    LEVEL_BARS = 32,
    LEVEL_BANDS = 3,
};

struct LevelBarRecord {
    uint32_t defined;   // 1 once defined
    // Its axis says whether the bar grows along y or x, the direction flag
    // from which edge (the bottom or the left edge without it), max is the
    // first band's value and the colour is the empty colour.
    ValueScale scale;
    uint8_t bands;   // 0-3
    uint32_t colors[LEVEL_BANDS];   // 0xBBGGRR
    int32_t limits[LEVEL_BANDS];   // each band's upper end, pixels from the growing edge
};

extern LevelBarRecord LevelBars[LEVEL_BARS];

// Defines bar n (0-31) over the rectangle with no bands yet; the corners may
// come in either order. An axis above 1 leaves the bar not defined; that and
// a bar out of range give 0.
int ZN_LevelBar_Setup(uint8_t n, uint32_t defined, uint32_t axis, uint32_t direction, int32_t x0,
                      int32_t y0, int32_t x1, int32_t y1, int32_t min, uint32_t color);

// Adds a band, highest first: the first band's value is the top of the
// scale, a later one may not exceed it, none may be below the minimum; at
// most three. 0 when refused.
int ZN_LevelBar_Add_Color(uint8_t n, uint32_t color, int32_t value);

// Draws the value on a defined bar with at least one band; 0 otherwise.
int ZN_LevelBar_Show(uint8_t n, int32_t value);
