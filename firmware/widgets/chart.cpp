#include "widgets/chart.h"

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "core/arith.h"
#include "core/text_routines.h"
#include "graphics/draw_shapes.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "widgets/widgets.h"

ChartRecord chart[CHARTS];

namespace {

void clearPens(ChartRecord *c)
{
    for (ChartPen &pen : c->pens) {
        pen.flags = 0;
        pen.last = -1;
    }
}

// The step as the chart moves by it. A rectangle narrower than its step
// moves by its width instead, so that nothing is drawn beside the chart.
int64_t stepOf(const ChartRecord *c)
{
    return std::min<int64_t>(c->step, (int64_t)c->scale.right - c->scale.left);
}

// Moves the chart's columns `step` pixels to the right, the pixel at x taking
// the value of the pixel at x - step, row by row within the part on the
// screen; the step columns at the right edge fall out. Where x - step lies
// off the screen there is nothing to take, and the chart colour comes in.
void _ZN_Chart_Scroll(const ChartRecord *c, int64_t step)
{
    const ValueScale &s = c->scale;
    int64_t y0 = std::max<int64_t>(s.top, 0), y1 = std::min<int64_t>(s.bottom, LCD_YSIZE - 1);
    int64_t x0 = std::max<int64_t>((int64_t)s.left + step, 0);
    int64_t x1 = std::min<int64_t>(s.right, LCD_XSIZE - 1);
    if (step == 0 || y0 > y1 || x0 > x1)
        return;
    int64_t copyFrom = std::max(x0, step);   // the first column whose source is on the screen
    uint16_t blank = LCD_L0_Color2Index(s.color);
    uint16_t *fb = board_lcd_framebuffer();
    for (int64_t y = y0; y <= y1; y++) {
        uint16_t *row = fb + y * LCD_XSIZE;
        if (copyFrom <= x1)
            memmove(row + copyFrom, row + copyFrom - step,
                    (size_t)(x1 - copyFrom + 1) * sizeof *row);
        for (int64_t x = x0; x < copyFrom && x <= x1; x++)
            row[x] = blank;
    }
}

// A sweep erases the two bands ahead of where it writes now, so that the
// old trace is gone by the time the sweep reaches it.
void _ZN_Chart_Erase(const ChartRecord *c, int64_t step)
{
    const ValueScale &s = c->scale;
    int64_t pos = c->sweepPos;
    for (int band = 0; band < 2; band++) {
        pos += step;
        if (pos + step + s.left > s.right)
            pos = 0;
        int64_t end = pos + 2 * step + s.left > s.right ? s.right : s.left + pos + step;
        _ZN_Widget_Fill(s.color, s.left + pos, s.top, end, s.bottom);
    }
}

// Screen y of a pixel offset up from the bottom edge.
int64_t rowOf(const ValueScale &s, int32_t offset)
{
    return (int64_t)s.bottom - offset;
}

}   // namespace

void ZN_Chart_Init(void)
{
    for (ChartRecord &c : chart) {
        c.type = CHART_UNDEFINED;
        clearPens(&c);
    }
}

int ZN_Chart_Setup(uint32_t n, uint32_t type, uint8_t step, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, int32_t min, int32_t max, uint32_t color)
{
    if (n >= CHARTS || type > CHART_SWEEP)
        return 0;
    ChartRecord *c = &chart[n];
    c->type = type;
    c->step = step;
    c->sweepPos = 0;
    ZN_Chart_Common(&c->scale, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                    std::max(y0, y1), SCALE_AXIS_Y, 1, max, min, color);
    _ZN_Widget_Fill(color, c->scale.left, c->scale.top, c->scale.right, c->scale.bottom);
    clearPens(c);
    return 1;
}

int ZN_Chart_Set_Pen(uint32_t n, uint32_t pen, uint32_t color, uint8_t width)
{
    if (n >= CHARTS || pen >= CHART_PENS || chart[n].type == CHART_UNDEFINED)
        return 0;
    ChartPen &p = chart[n].pens[pen];
    p.color = color;
    p.width = width;
    p.flags |= CHART_PEN_IN_USE;
    p.last = -1;
    return 1;
}

int ZN_Chart_Show(uint32_t n, uint32_t count, const int32_t *values)
{
    if (n >= CHARTS || count > CHART_PENS || chart[n].type == CHART_UNDEFINED)
        return 0;
    ChartRecord *c = &chart[n];
    const ValueScale &s = c->scale;
    int64_t step = stepOf(c);
    // Each pen's segment runs from the column of its last point to the
    // column of the new one.
    int64_t from, to;
    if (c->type == CHART_SCROLL) {
        _ZN_Chart_Scroll(c, step);
        _ZN_Widget_Fill(s.color, s.left, s.top, s.left + step, s.bottom);
        from = s.left + step;
        to = s.left;
    } else {
        _ZN_Chart_Erase(c, step);
        from = s.left + (int64_t)c->sweepPos;
        to = from + step;
    }
    // Wide pens are kept to the rectangle: their caps would otherwise pile
    // up beside the chart, where scrolling never takes them away.
    GUI_RECT keepClip;
    GUI_GetClipRect(&keepClip);
    const GUI_RECT area = {s.left, s.top, s.right, s.bottom};
    GUI_SetClipRect(&area);
    for (uint32_t i = 0; i < count; i++) {
        ChartPen &pen = c->pens[i];
        if (!(pen.flags & CHART_PEN_IN_USE))
            continue;
        int32_t p = ZN_Chart_value_to_pixel(&s, values[i]);
        if (p == SCALE_BELOW)
            p = 0;
        else if (p == SCALE_ABOVE)
            p = s.span;
        if (pen.last < 0)
            pen.last = p;
        uint32_t keepColor = GUI_GetColor();
        uint8_t keepPen = GUI_SetPenSize(pen.width);
        GUI_SetColor(pen.color);
        ZN_Draw_Line(from, rowOf(s, pen.last), to, rowOf(s, p));
        GUI_SetColor(keepColor);
        GUI_SetPenSize(keepPen);
        pen.last = p;
    }
    GUI_SetClipRect(&keepClip);
    if (c->type == CHART_SWEEP) {
        c->sweepPos += (uint32_t)step;
        if ((int64_t)c->sweepPos + s.left + step > s.right)
            c->sweepPos = 0;
    }
    return 1;
}

// cd n x0 y0 x1 y1 type step min max colour [width colour]...
