// Charts: up to four pens plotting a stream of samples in a rectangle, either
// as a strip that scrolls right by one step per sample or as a sweep that
// writes across the rectangle and wraps to its left edge. What a chart shows
// lives only in the frame buffer; the table keeps where each pen left off.
#pragma once

#include <cstdint>

#include "widgets/value_scale.h"

enum {
    CHARTS = 10,
    CHART_PENS = 4,
};

// Chart types.
enum {
    CHART_SCROLL = 0,
    CHART_SWEEP = 1,
    CHART_UNDEFINED = 2,
};

enum { CHART_PEN_IN_USE = 0x01 };

struct ChartPen {
    uint32_t color;   // 0xBBGGRR
    uint8_t width;   // pen size of its lines
    uint8_t flags;   // CHART_PEN_IN_USE
    int32_t last;   // pixel offset of the previous sample, -1 before the first
};

struct ChartRecord {
    uint32_t type;   // CHART_SCROLL, CHART_SWEEP or CHART_UNDEFINED
    ChartPen pens[CHART_PENS];
    ValueScale scale;   // the rectangle (left/top the smaller corner), values along y
    uint8_t step;   // pixels one sample advances
    uint32_t sweepPos;   // pixels from the left edge where the next sweep segment starts
};

extern ChartRecord chart[CHARTS];

// Defines chart n: a type above CHART_SWEEP or n above 9 is refused with 0.
// The corners may come in either order. Fills the rectangle with the chart
// colour and leaves every pen unused.
int ZN_Chart_Setup(uint32_t n, uint32_t type, uint8_t step, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, int32_t min, int32_t max, uint32_t color);

// Pen `pen` (0-3) of a defined chart: its colour and width; it starts afresh.
// 0 for a chart or pen out of range or a chart not defined.
int ZN_Chart_Set_Pen(uint32_t n, uint32_t pen, uint32_t color, uint8_t width);

// One sample: values[i] for pen i, i below count (at most 4). The chart moves
// on by one step even when count is 0; pens, however wide, draw only inside
// the rectangle. 0 for a chart out of range or not
// defined, or a count above 4.
int ZN_Chart_Show(uint32_t n, uint32_t count, const int32_t *values);
