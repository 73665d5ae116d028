#include "widgets/value_scale.h"

#include "core/arith.h"

int ZN_Chart_Common(ValueScale *scale, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    uint32_t axis, uint32_t direction, int32_t max, int32_t min, uint32_t color)
{
    if (axis > SCALE_AXIS_X)
        return 0;
    scale->left = left;
    scale->top = top;
    scale->right = right;
    scale->bottom = bottom;
    scale->axis = axis;
    scale->flags = direction ? SCALE_DIRECTION : 0;
    scale->span = axis == SCALE_AXIS_Y ? saturate32((int64_t)bottom - top)
                                       : saturate32((int64_t)right - left);
    scale->max = max;
    scale->min = min;
    scale->color = color;
    return 1;
}

int32_t ZN_Chart_value_to_pixel(const ValueScale *scale, int32_t value)
{
    if (value < scale->min)
        return SCALE_BELOW;
    if (value > scale->max)
        return SCALE_ABOVE;
    if (scale->min == scale->max)
        return 0;
    // value - min is at most max - min (below 2^32), span below 2^31 either
    // way: the product stays inside 64 bits and the quotient within the span.
    int64_t range = (int64_t)scale->max - scale->min;
    return (int32_t)(((int64_t)value - scale->min) * scale->span / range);
}

namespace {

// (2 * (max - min) * d / span + 1) >> 1 for 0 < d < span, truncating toward
// zero. 2 * (max - min) * d can pass 64 bits, so the quotient is taken in two
// parts, whole spans first; both parts have the sign of max - min, so their
// truncations add up to the truncation of the whole.
int64_t roundedStep(const ValueScale *scale, int64_t d)
{
    int64_t twice = 2 * ((int64_t)scale->max - scale->min);
    int64_t q = twice / scale->span, r = twice % scale->span;
    return (q * d + r * d / scale->span + 1) >> 1;
}

}   // namespace

int32_t ZN_Chart_pixel_to_value(const ValueScale *scale, int32_t p)
{
    if (scale->span == 0)
        return 0;
    bool reversed = scale->flags & SCALE_DIRECTION;
    int32_t first = reversed ? scale->max : scale->min;
    int32_t last = reversed ? scale->min : scale->max;
    int64_t start = scale->axis == SCALE_AXIS_Y ? scale->top : scale->left;
    int64_t end = scale->axis == SCALE_AXIS_Y ? scale->bottom : scale->right;
    if (p < start)
        return first;
    if (p > end)
        return last;
    int64_t d = p - start;
    if (d == 0)
        return first;
    // d reaches the span at the end; a saturated span may be shorter than the
    // scale itself, and everything past it reads as the end too.
    if (d >= scale->span)
        return last;
    int64_t step = roundedStep(scale, d);
    return (int32_t)(reversed ? scale->max - step : scale->min + step);
}
