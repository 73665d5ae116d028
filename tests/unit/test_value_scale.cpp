// The value scale's two conversions: cases worked out by hand from the rules
// (truncation toward zero, rounding of the position-to-value step, negative
// and reversed ranges, min equal to max, span 0), and a sweep of extreme
// ranges and positions against the same rules evaluated in 128 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "firmware/widgets/value_scale.h"
#include "tests/unit/sim_run.h"

namespace {

ValueScale makeScale(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t axis,
                     uint32_t direction, int32_t max, int32_t min)
{
    ValueScale s{};
    EXPECT_EQ(ZN_Chart_Common(&s, left, top, right, bottom, axis, direction, max, min, 0x123456),
              1);
    return s;
}

// The rules written out directly, in 128 bits so nothing can overflow.
int64_t referenceToPixel(const ValueScale &s, int32_t v)
{
    if (v < s.min)
        return SCALE_BELOW;
    if (v > s.max)
        return SCALE_ABOVE;
    if (s.min == s.max)
        return 0;
    return (int64_t)((__int128)((int64_t)v - s.min) * s.span / ((int64_t)s.max - s.min));
}

int64_t referenceToValue(const ValueScale &s, int32_t p)
{
    if (s.span == 0)
        return 0;
    bool rev = s.flags & SCALE_DIRECTION;
    int64_t start = s.axis == SCALE_AXIS_Y ? s.top : s.left;
    int64_t end = s.axis == SCALE_AXIS_Y ? s.bottom : s.right;
    if (p < start)
        return rev ? s.max : s.min;
    if (p > end)
        return rev ? s.min : s.max;
    int64_t d = p - start;
    if (d == 0)
        return rev ? s.max : s.min;
    if (d >= s.span)
        return rev ? s.min : s.max;
    __int128 q = (__int128)2 * ((int64_t)s.max - s.min) * d / s.span;
    int64_t step = (int64_t)((q + 1) >> 1);
    return rev ? s.max - step : s.min + step;
}

}   // namespace

TEST_F(FreshModule, ScaleCommonFillsSpanAndRefusesOtherAxes)
{
    ValueScale y = makeScale(10, 20, 110, 220, SCALE_AXIS_Y, 0, 100, 0);
    EXPECT_EQ(y.span, 200);
    EXPECT_EQ(y.flags, 0);
    ValueScale x = makeScale(10, 20, 110, 220, SCALE_AXIS_X, 7, 100, 0);
    EXPECT_EQ(x.span, 100);
    EXPECT_EQ(x.flags, SCALE_DIRECTION);
    // Spans beyond 32 bits saturate.
    EXPECT_EQ(makeScale(INT_MIN, 0, INT_MAX, 0, SCALE_AXIS_X, 0, 1, 0).span, INT_MAX);
    EXPECT_EQ(makeScale(0, INT_MAX, 0, INT_MIN, SCALE_AXIS_Y, 0, 1, 0).span, INT_MIN);

    ValueScale kept = y;
    EXPECT_EQ(ZN_Chart_Common(&kept, 0, 0, 5, 5, 2, 0, 9, 1, 0), 0);
    EXPECT_EQ(ZN_Chart_Common(&kept, 0, 0, 5, 5, UINT32_MAX, 0, 9, 1, 0), 0);
    EXPECT_EQ(memcmp(&kept, &y, sizeof y), 0) << "a refused axis changed the scale";
}

TEST_F(FreshModule, ValueToPixel)
{
    struct Case {
        int32_t min, max, span, value, pixel;
    } cases[] = {
        {0, 100, 200, 50, 100},
        {0, 100, 200, 100, 200},   // the maximum is the far end
        {0, 100, 200, 0, 0},
        {0, 100, 200, 101, SCALE_ABOVE},
        {0, 100, 200, -1, SCALE_BELOW},
        {0, 3, 10, 1, 3},   // 10 / 3 truncated
        {0, 3, 10, 2, 6},   // 20 / 3
        {0, 3, -10, 1, -3},   // -10 / 3 toward zero, not -4
        {-100, -10, 90, -55, 45},   // a range of negative values
        {-100, -10, 90, -100, 0},
        {-100, -10, 90, -9, SCALE_ABOVE},
        {-100, -10, 90, -101, SCALE_BELOW},
        {-50, 50, 7, 0, 3},   // 50 * 7 / 100
        {7, 7, 100, 7, 0},   // min = max: its one value
        {7, 7, 100, 8, SCALE_ABOVE},
        {7, 7, 100, 6, SCALE_BELOW},
        {10, 0, 100, 5, SCALE_BELOW},   // max below min: no value fits
        {10, 0, 100, 10, SCALE_ABOVE},
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0},
        // 2^31 * (2^31 - 1) / (2^32 - 1) is just below 2^30.
        {INT_MIN, INT_MAX, INT_MAX, 0, (1 << 30) - 1},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
    };
    for (const Case &c : cases) {
        ValueScale s = makeScale(0, 0, 0, 0, SCALE_AXIS_Y, 0, c.max, c.min);
        s.span = c.span;
        EXPECT_EQ(ZN_Chart_value_to_pixel(&s, c.value), c.pixel)
            << "min " << c.min << " max " << c.max << " span " << c.span << " value " << c.value;
    }
}

TEST_F(FreshModule, PixelToValue)
{
    struct Case {
        int32_t start, end;   // along the axis
        uint32_t axis, reversed;
        int32_t max, min, p, value;
    } cases[] = {
        // A track x 110-310 from 0 to 100: d = 3 gives (600 / 200 + 1) >> 1.
        {110, 310, SCALE_AXIS_X, 0, 100, 0, 113, 2},
        {110, 310, SCALE_AXIS_X, 0, 100, 0, 110, 0},
        {110, 310, SCALE_AXIS_X, 0, 100, 0, 310, 100},
        {110, 310, SCALE_AXIS_X, 0, 100, 0, 109, 0},   // before the start
        {110, 310, SCALE_AXIS_X, 0, 100, 0, 5000, 100},   // past the end
        {110, 310, SCALE_AXIS_X, 1, 100, 0, 113, 98},   // reversed
        {110, 310, SCALE_AXIS_X, 1, 100, 0, 110, 100},
        {110, 310, SCALE_AXIS_X, 1, 100, 0, 310, 0},
        {110, 310, SCALE_AXIS_X, 1, 100, 0, 0, 100},
        {110, 310, SCALE_AXIS_X, 1, 100, 0, 311, 0},
        // Rounding: 2 * 1 * d / 4 is 0, 1, 1 for d = 1, 2, 3; halved up.
        {0, 4, SCALE_AXIS_Y, 0, 1, 0, 1, 0},
        {0, 4, SCALE_AXIS_Y, 0, 1, 0, 2, 1},
        {0, 4, SCALE_AXIS_Y, 0, 1, 0, 3, 1},
        // Negative values along y.
        {0, 90, SCALE_AXIS_Y, 0, -10, -100, 45, -55},
        {0, 90, SCALE_AXIS_Y, 1, -10, -100, 45, -55},
        {0, 90, SCALE_AXIS_Y, 0, -10, -100, 1, -99},   // (180 / 90 + 1) >> 1 = 1
        // Max below min: the step is negative and shifts arithmetically.
        {0, 4, SCALE_AXIS_Y, 0, 0, 10, 1, 8},   // (-5 + 1) >> 1 = -2
        {0, 4, SCALE_AXIS_Y, 0, 0, 10, 3, 3},   // (-15 + 1) >> 1 = -7
        // min = max: every position gives it, and nothing divides by zero.
        {0, 10, SCALE_AXIS_Y, 0, 7, 7, 5, 7},
        // Span 0 gives 0 whatever the range.
        {50, 50, SCALE_AXIS_X, 0, 100, 5, 50, 0},
        {50, 50, SCALE_AXIS_X, 1, 100, 5, 49, 0},
    };
    for (const Case &c : cases) {
        ValueScale s = c.axis == SCALE_AXIS_X
                           ? makeScale(c.start, 0, c.end, 0, c.axis, c.reversed, c.max, c.min)
                           : makeScale(0, c.start, 0, c.end, c.axis, c.reversed, c.max, c.min);
        EXPECT_EQ(ZN_Chart_pixel_to_value(&s, c.p), c.value)
            << "track " << c.start << "-" << c.end << " axis " << c.axis << " reversed "
            << c.reversed << " range " << c.min << ".." << c.max << " at " << c.p;
    }
}

// Ranges and tracks up to the 32-bit limits, where 2 * (max - min) * d no
// longer fits 64 bits: both conversions agree with the rules in 128 bits and
// their results stay within the span and the range.
TEST_F(FreshModule, ConversionsHoldAtTheLimits)
{
    const int32_t ends[] = {INT_MIN, INT_MIN + 1, -1000, -1, 0, 1, 3, 1000, INT_MAX - 1, INT_MAX};
    const int32_t tracks[][2] = {{0, INT_MAX}, {INT_MIN, -1}, {INT_MIN, INT_MAX},
                                 {-5, 5},      {100, 101},    {0, 1 << 30}};
    for (auto track : tracks)
        for (int32_t min : ends)
            for (int32_t max : ends)
                for (uint32_t rev = 0; rev < 2; rev++) {
                    ValueScale s = makeScale(track[0], 0, track[1], 0, SCALE_AXIS_X, rev, max, min);
                    for (int32_t v : ends)
                        ASSERT_EQ(ZN_Chart_value_to_pixel(&s, v), referenceToPixel(s, v))
                            << min << ".." << max << " span " << s.span << " value " << v;
                    const int64_t lo = std::min(min, max), hi = std::max(min, max);
                    for (int64_t at :
                         {(int64_t)track[0], (int64_t)track[0] + 1,
                          ((int64_t)track[0] + track[1]) / 2, (int64_t)track[0] + s.span / 3,
                          (int64_t)track[1] - 1, (int64_t)track[1]}) {
                        int32_t p = (int32_t)at;
                        int32_t got = ZN_Chart_pixel_to_value(&s, p);
                        ASSERT_EQ(got, referenceToValue(s, p))
                            << min << ".." << max << " track " << track[0] << "-" << track[1]
                            << " reversed " << rev << " at " << p;
                        EXPECT_TRUE(got >= lo && got <= hi) << got;
                    }
                }
}
