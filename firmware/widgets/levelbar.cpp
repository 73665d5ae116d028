#include "widgets/levelbar.h"

#include <algorithm>
#include <cstring>

#include "core/arith.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "widgets/widgets.h"

LevelBarRecord LevelBars[LEVEL_BARS];

namespace {

// Fills pixel offsets a to b (both included) from the growing edge, across
// the whole width of the bar.
void _ZN_LevelBar_Fill(const LevelBarRecord *bar, int64_t a, int64_t b, uint32_t color)
{
    const ValueScale &s = bar->scale;
    bool reversed = s.flags & SCALE_DIRECTION;
    if (s.axis == SCALE_AXIS_Y) {
        if (reversed)
            _ZN_Widget_Fill(color, s.left, s.top + a, s.right, s.top + b);
        else
            _ZN_Widget_Fill(color, s.left, s.bottom - b, s.right, s.bottom - a);
    } else {
        if (reversed)
            _ZN_Widget_Fill(color, s.right - b, s.top, s.right - a, s.bottom);
        else
            _ZN_Widget_Fill(color, s.left + a, s.top, s.left + b, s.bottom);
    }
}

}   // namespace

void ZN_LevelBar_Init(void)
{
    memset(LevelBars, 0, sizeof LevelBars);
}

int ZN_LevelBar_Setup(uint8_t n, uint32_t defined, uint32_t axis, uint32_t direction, int32_t x0,
                      int32_t y0, int32_t x1, int32_t y1, int32_t min, uint32_t color)
{
    if (n >= LEVEL_BARS)
        return 0;
    LevelBarRecord *bar = &LevelBars[n];
    bar->defined = defined ? 1 : 0;
    bar->bands = 0;
    // Taking the corners in order keeps the span from being negative, so
    // a bar given bottom-right corner first is the same bar.
    if (!ZN_Chart_Common(&bar->scale, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                         std::max(y0, y1), axis, direction, 0, min, color)) {
        bar->defined = 0;
        return 0;
    }
    return 1;
}

int ZN_LevelBar_Add_Color(uint8_t n, uint32_t color, int32_t value)
{
    if (n >= LEVEL_BARS)
        return 0;
    LevelBarRecord *bar = &LevelBars[n];
    if (!bar->defined || bar->bands >= LEVEL_BANDS || value < bar->scale.min)
        return 0;
    if (bar->bands == 0)
        bar->scale.max = value;
    else if (value > bar->scale.max)
        return 0;
    bar->colors[bar->bands] = color;
    bar->limits[bar->bands] = ZN_Chart_value_to_pixel(&bar->scale, value);
    bar->bands++;
    return 1;
}

int ZN_LevelBar_Show(uint8_t n, int32_t value)
{
    if (n >= LEVEL_BARS)
        return 0;
    const LevelBarRecord *bar = &LevelBars[n];
    if (!bar->defined || bar->bands == 0)
        return 0;
    int32_t span = bar->scale.span;
    int64_t p = ZN_Chart_value_to_pixel(&bar->scale, value);
    if (p == SCALE_ABOVE)
        p = span;
    // The last band added covers the bottom of the bar; each band takes over
    // from where the one below ended, up to its own limit or the value.
    int64_t start = 0;
    for (int i = bar->bands - 1; i >= 0; i--) {
        int64_t end = std::min<int64_t>(p, bar->limits[i]);
        if (end >= start)
            _ZN_LevelBar_Fill(bar, start, end, bar->colors[i]);
        start = end + 1;
        if (p < start)
            break;
    }
    // Up to and including the far edge: the bar's last row or column is
    // offset span.
    if (start <= span)
        _ZN_LevelBar_Fill(bar, start, span, bar->scale.color);
    return 1;
}

// ld n x0 y0 x1 y1 axis direction min colour [value colour]...
