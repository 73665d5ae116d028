// The value scale: a value range laid onto a pixel range of the screen. Every
// chart, level bar and linear slider keeps one, and converts with it between
// the values the host speaks in and pixel offsets along the widget.
#pragma once

#include <cstdint>

enum {
    SCALE_AXIS_Y = 0,   // values run along y (top to bottom)
    SCALE_AXIS_X = 1,   // values run along x (left to right)
    SCALE_DIRECTION = 0x01,   // flags: the widget runs the other way
};

// Results of ZN_Chart_value_to_pixel for values outside the range.
enum {
    SCALE_BELOW = -1,
    SCALE_ABOVE = -2,
};

struct ValueScale {
    int32_t left;   // screen pixels
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint32_t axis;   // SCALE_AXIS_Y or SCALE_AXIS_X
    uint8_t flags;   // SCALE_DIRECTION
    int32_t span;   // bottom - top (axis y) or right - left (axis x)
    int32_t max;
    int32_t min;
    uint32_t color;   // 0xBBGGRR: the widget's background or empty colour
};

// Fills the scale; direction sets or clears SCALE_DIRECTION (any non-zero
// value sets it). An axis other than 0 or 1 is refused with 0 and the scale
// is left as it was; 1 otherwise. A span beyond 32 bits saturates.
int ZN_Chart_Common(ValueScale *scale, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    uint32_t axis, uint32_t direction, int32_t max, int32_t min, uint32_t color);

// The pixel offset of a value: (value - min) * span / (max - min), truncated
// toward zero; SCALE_BELOW for a value below min, SCALE_ABOVE above max, and
// 0 for the one value of a range whose min equals its max.
int32_t ZN_Chart_value_to_pixel(const ValueScale *scale, int32_t value);

// The value at screen position p along the scale's axis, rounded to the
// nearest step: min at the start (top or left), max at the end, the other
// way round with SCALE_DIRECTION; positions before the start or past the end
// give the value of that end. A scale of span 0 gives 0.
int32_t ZN_Chart_pixel_to_value(const ValueScale *scale, int32_t p);
