/*
 * Runs circular sliders, whose knob moves round a background bitmap and whose value follows from
 * the angle turned. Setup checks the definition, takes the hot spot, fills a slot and lets
 * CircSetVarsAndDraw place and draw the first value. A touch is worked out in a scratch record,
 * turned into a value by Rads2Val and copied back only once it is accepted. Angles are radians in
 * -pi..pi, counter-clockwise with y upward, while radTotal counts the clockwise turn from the
 * minimum. The background's screen position is read from TouchHotSpots, so a slot's spot must be
 * set before anything is placed.
 */
#include "widgets/slider_circ.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/arith.h"
#include "core/host_link.h"
#include "graphics/gfx_state.h"
#include "panel/scan_wait.h"
#include "touch/hotspot.h"
#include "widgets/slider.h"

// The extra record at the end is the scratch copy for touches; the searches below stop before it.
CircSliderRecord circSliders[CIRC_SLIDERS + 1];

namespace {

constexpr float PI_F = 3.14159265358979f;
constexpr double PI_D = 3.14159265358979323846;
// How far from the knob centre, in knob sizes, a touch still grabs it.
constexpr float GRAB = 1.75f;

int32_t hotX(const CircSliderRecord &r)
{
    return TouchHotSpots[r.spot].x0;
}

int32_t hotY(const CircSliderRecord &r)
{
    return TouchHotSpots[r.spot].y0;
}

// The knob on its circle at `angle`: polar, image and screen positions.
void placeKnob(CircSliderRecord &r, float angle)
{
    // The knob keeps to drawRadius whatever the finger's distance. A background 200 wide at x 100
    // with radius 80 and angle 0 gives knobIX 80 and knobX 100 + 100 + 80 = 280. Image y points up
    // and screen y down, hence the minus for knobY.
    r.knobAngle = angle;
    r.knobRadius = (float)r.drawRadius;
    PolarToRect(angle, r.knobRadius, &r.knobIX, &r.knobIY);
    int bw = ZN_BitmapWidth(r.background), bh = ZN_BitmapHeight(r.background);
    r.knobX = addSat32((int64_t)hotX(r) + bw / 2, r.knobIX);
    r.knobY = addSat32((int64_t)hotY(r) + bh / 2, -(int64_t)r.knobIY);
}

void drawKnob(const CircSliderRecord &r)
{
    // The halves round down: a knob 31 wide starts 15 pixels left of its centre. CircSliderTouched
    // erases with the same offsets, so the two must change together.
    int kw = ZN_BitmapWidth(r.knob), kh = ZN_BitmapHeight(r.knob);
    ZN_DrawBitmap(r.knob, addSat32(r.knobX, -(kw / 2)), addSat32(r.knobY, -(kh / 2)));
}

// A slot already on n counts as free, so a slider can be redefined while the table is full.
int freeSlotFor(int n)
{
    for (int s = 0; s < CIRC_SLIDERS; s++)
        if (circSliders[s].spot == -1 || circSliders[s].spot == n)
            return s;
    return -1;
}

int refuse(const char *format, int a = 0, int b = 0)
{
    // Longer texts are cut to 79 characters. The 0 returned lets a caller refuse and report in one
    // statement.
    char buf[80];
    snprintf(buf, sizeof buf, format, a, b);
    txString(buf);
    return 0;
}

}   // namespace

// ---------------------------------------------------------------------------
// Geometry

float Deg2Rad(float d)
{
    return d * PI_F / 180.0f;
}

float Rad2Deg(float r)
{
    return r * 180.0f / PI_F;
}

float Deg2atan2(float d)
{
    // Dropping whole turns leaves less than a turn with its sign kept, so one correction is
    // enough: 270 degrees becomes -pi/2, and -450 first becomes -90, also -pi/2.
    float turns = d / 360.0f;
    float rad = Deg2Rad((turns - std::trunc(turns)) * 360.0f);
    if (rad > PI_F)
        rad -= 2.0f * PI_F;
    else if (rad < -PI_F)
        rad += 2.0f * PI_F;
    return rad;
}

int PolarToRect(float angle, float radius, int32_t *ix, int32_t *iy)
{
    float r = std::trunc(radius);
    float x = std::trunc(r * std::cos(angle)), y = std::trunc(r * std::sin(angle));
    // Radii are at most half a bitmap, but nothing here may turn a stray
    // float into an integer it cannot hold.
    *ix = std::isfinite(x) ? (int32_t)clamp64((int64_t)(double)x, INT32_MIN, INT32_MAX) : 0;
    *iy = std::isfinite(y) ? (int32_t)clamp64((int64_t)(double)y, INT32_MIN, INT32_MAX) : 0;
    // 0 only when angle and radius are both zero; the coordinates are written in either case.
    return !(angle == 0.0f && radius == 0.0f);
}

int RectToPolar(int32_t ix, int32_t iy, float *angle, float *radius)
{
    float x = (float)ix, y = (float)iy;
    *radius = std::sqrt(x * x + y * y);
    *angle = std::atan2(y, x);
    // The centre itself has no direction, so callers must not use the angle when this gives 0.
    return !(ix == 0 && iy == 0);
}

int findQuadrant(float a)
{
    const float half = PI_F / 2.0f;
    if (a >= 0.0f && a < half)
        return 1;
    if (a >= half && a < PI_F)
        return 2;
    // pi and -pi are the same direction, so both count as quadrant 3. Anything outside -pi..pi, or
    // not a number, falls through to 0.
    if ((a >= -PI_F && a < -half) || a == PI_F)
        return 3;
    if (a >= -half && a < 0.0f)
        return 4;
    return 0;
}

float angleDiff(float previous, float next)
{
    // Positive means clockwise, the direction in which values grow. Crossing the -x axis makes the
    // angle jump by a full turn, which is taken out again: from 3.0 to -3.0 is 6.0 - 2 pi, about
    // -0.28, a short counter-clockwise step.
    int qp = findQuadrant(previous), qn = findQuadrant(next);
    // Opposite quadrants: too far in one step to tell which way it went.
    if (qp == 0 || qn == 0 || qp - qn == 2 || qn - qp == 2)
        return 0.0f;
    if (previous >= PI_F / 2.0f && next < 0.0f)   // over the -x axis, from above
        return (float)((double)previous - (double)next - 2.0 * PI_D);
    if (previous <= -PI_F / 2.0f && next >= 0.0f)   // over it from below
        return (float)((double)previous - (double)next + 2.0 * PI_D);
    return previous - next;
}

void Rads2Val(int s)
{
    if (s < 0 || s > CIRC_SCRATCH)
        return;
    // Whole steps only: with a minimum of 10 and 0.1 radians per value, a turn of 0.55 gives 10 +
    // 5 = 15.
    CircSliderRecord &r = circSliders[s];
    // A dial of one value has no angle per value: it is always its minimum.
    double q = r.radPerValue != 0.0f && std::isfinite(r.radPerValue)
                   ? (double)r.radTotal / (double)r.radPerValue
                   : 0.0;
    // Written as a negation so that a quotient that is not a number also becomes 0.
    if (!(q >= 0.0))
        q = 0.0;
    double v = (double)r.minValue + std::trunc(q);
    // At the far end the quotient of two rounded floats may fall just short
    // of the range: the end is the maximum.
    if (v > (double)r.maxValue || (r.totalRad > 0.0f && r.radTotal >= r.totalRad))
        v = r.maxValue;
    r.value = (int32_t)v;
}

// ---------------------------------------------------------------------------
// The table

void CircSliderUnset(int s)
{
    if (s < 0 || s >= CIRC_SLIDERS)
        return;
    // Only the spot and the positions are reset; type, limits and bitmaps keep their old contents
    // until a setup overwrites them.
    CircSliderRecord &r = circSliders[s];
    r.spot = -1;
    r.touchX = r.touchY = r.knobX = r.knobY = 0;
    r.touchIX = r.touchIY = r.knobIX = r.knobIY = 0;
    r.touchAngle = r.touchRadius = r.knobAngle = r.knobRadius = 0.0f;
}

void CircSliderInit(void)
{
    // Needed before the first setup: the table starts zeroed, and spot 0 does not mean free.
    for (int s = 0; s < CIRC_SLIDERS; s++)
        CircSliderUnset(s);
}

int32_t CircSliderFind(int n)
{
    if (n < 0 || n >= HOTSPOTS)
        return -1;
    for (int s = 0; s < CIRC_SLIDERS; s++)
        if (circSliders[s].spot == n)
            return s;
    return -1;
}

int CircSetVarsAndDraw(int n, int32_t v)
{
    int s = CircSliderFind(n);
    if (s < 0)
        return 0;
    CircSliderRecord &r = circSliders[s];
    if (v < r.minValue || v > r.maxValue)
        return 0;
    r.value = v;
    // radTotal counts from minValue, and later touches add to it, so it must match the value set
    // here.
    r.radTotal = (float)((int64_t)v - r.minValue) * r.radPerValue;
    float angle;
    // On an arc the angle falls as the value grows. With minAngle 225, a sweep of 270 degrees and
    // values 0-100, 50 lies at 225 - 135 = 90 degrees, straight up.
    if (r.type == CIRC_ARC) {
        angle = Deg2atan2((float)r.minAngle - Rad2Deg(r.radTotal));
    } else {
        // The part of a turn that v stands for, turned clockwise from
        // startDeg (a negative v turns the other way).
        float turns = (float)v / (float)r.valuesPerRev;
        // With startDeg 90 and 60 values per turn, 75 is 1.25 turns; the quarter left over puts
        // the knob at 0 degrees, to the right.
        angle = Deg2atan2((float)r.startDeg - 360.0f * (turns - std::trunc(turns)));
    }
    placeKnob(r, angle);
    r.touchX = r.knobX;
    r.touchY = r.knobY;
    r.touchIX = r.knobIX;
    r.touchIY = r.knobIY;
    r.touchAngle = r.knobAngle;
    r.touchRadius = r.knobRadius;
    // The whole background goes first, which removes the old knob wherever it was.
    ZN_DrawBitmap(r.background, hotX(r), hotY(r));
    drawKnob(r);
    return 1;
}

int32_t CircSliderTouched(int s, int32_t x, int32_t y)
{
    if (s < 0 || s >= CIRC_SLIDERS || circSliders[s].spot == -1)
        return 0;
    CircSliderRecord &r = circSliders[s];
    // The grab distance is the knob's size divided by GRAB, to each side of its centre: a knob 35
    // wide is caught up to 20 pixels away.
    int kw = ZN_BitmapWidth(r.knob), kh = ZN_BitmapHeight(r.knob);
    int bw = ZN_BitmapWidth(r.background), bh = ZN_BitmapHeight(r.background);
    // The finger must be on the knob.
    if (absDiff(x, r.knobX) > (uint32_t)((float)kw / GRAB) ||
        absDiff(y, r.knobY) > (uint32_t)((float)kh / GRAB))
        return r.value;
    // A dial whose minimum is its maximum has nowhere to go.
    if (r.minValue == r.maxValue)
        return r.value;
    float previous = r.knobAngle;
    CircSliderRecord &w = circSliders[CIRC_SCRATCH];
    // From here on only the copy changes, so every early return leaves the slider as it was.
    w = r;
    w.touchX = x;
    w.touchY = y;
    int64_t hx = hotX(r), hy = hotY(r);
    if (x < hx || x >= hx + bw || y < hy || y >= hy + bh)
        return r.value;
    // Relative to the background's centre with y upward: for a background 200 tall at y 50, a
    // touch at y 70 gives 50 + 100 - 70 = 80.
    w.touchIX = (int32_t)(x - (hx + bw / 2));
    w.touchIY = (int32_t)(hy + bh / 2 - y);
    if (!RectToPolar(w.touchIX, w.touchIY, &w.touchAngle, &w.touchRadius) ||
        !(w.touchRadius > 0.0f))
        return r.value;
    // Setup accepts a maxRange of 0; such a slider ignores touches and moves only through
    // CircSetVarsAndDraw.
    if (w.drawRadius < 1 || w.maxRange < 1)
        return r.value;
    // The copy still holds the old knob position here, so this must come before placeKnob.
    int64_t dx = (int64_t)w.touchIX - w.knobIX, dy = (int64_t)w.touchIY - w.knobIY;
    if (dx * dx + dy * dy > (int64_t)w.maxRange * w.maxRange)
        return r.value;

    placeKnob(w, w.touchAngle);
    float diff = angleDiff(previous, w.knobAngle);
    // Also the result for a jump to the opposite quadrant, which is ignored.
    if (diff == 0.0f)
        return r.value;
    float total = w.radTotal + diff;
    const float turn = 2.0f * PI_F;
    if (total > w.totalRad) {
        // With a sweep of 270 degrees, 260 plus a step of 105 is 365, past the gap, and becomes 5.
        // A smaller overshoot holds the knob at maxAngle. A multi-turn knob keeps following the
        // finger while its total stays at the limit.
        if (w.type == CIRC_ARC && total - turn > 0.0f) {
            total -= turn;   // round through the dead gap
        } else {
            total = w.totalRad;
            if (w.type == CIRC_ARC)
                placeKnob(w, Deg2atan2((float)w.maxAngle));
        }
    } else if (total < 0.0f) {
        // The same backwards: 5 less 100 is -95, which becomes 265 and still lies within a sweep
        // of 270.
        if (w.type == CIRC_ARC && total + turn < w.totalRad) {
            total += turn;
        } else {
            total = 0.0f;
            if (w.type == CIRC_ARC)
                placeKnob(w, Deg2atan2((float)w.minAngle));
        }
    }
    w.radTotal = total;
    Rads2Val(CIRC_SCRATCH);

    // Only the old knob's square of the background is painted back.
    int32_t oldX = addSat32(r.knobX, -(kw / 2)), oldY = addSat32(r.knobY, -(kh / 2));
    wvr(addSat32(r.knobY, kh / 2));
    // BitmapRectClip includes both corners, so the sizes are passed less one.
    if (kw > 0 && kh > 0)
        BitmapRectClip(r.background, (int32_t)hx, (int32_t)hy, oldX, oldY, kw - 1, kh - 1);
    // The old knob's place has been used by now, and drawKnob needs the new one, so the copy back
    // belongs between them.
    r = w;
    drawKnob(r);
    return r.value;
}

int CircSliderSetup(int n, int background, int32_t x, int32_t y, int knob, int32_t type,
                    int32_t maxValue, int32_t minValue, int32_t startValue, int32_t valuesPerRev,
                    int32_t maxAngle, int32_t minAngle, int32_t startDeg, int32_t drawRadius,
                    int32_t maxRange)
{
    // Every refusal comes before the hot spot is taken, so a bad definition leaves an existing
    // slider on n alone.
    if (n < SLIDER_SPOT_FIRST || n > SLIDER_SPOT_LAST)
        return refuse(":hotspot %d out of range\r", n);
    if (type == CIRC_ARC) {
        if (minAngle < 0 || minAngle > 360 || maxAngle < 0 || maxAngle > 360)
            return refuse(":minAngle %d or maxAngle %d out of range\r", minAngle, maxAngle);
    } else if (type == CIRC_MULTI_TURN) {
        // valuesPerRev is a divisor later on and must be at least 1.
        if (valuesPerRev < 1 || startDeg < 0 || startDeg > 360)
            return refuse(":startDeg %d out of range\r", startDeg);
    } else {
        return refuse(":type %d invalid\r", type);
    }
    // This also refuses a maximum below the minimum, since no start value fits; the range below is
    // therefore never negative.
    if (startValue < minValue || startValue > maxValue)
        return refuse(":start value %d out of range\r", startValue);
    if (drawRadius < 1 || maxRange < 0)
        return refuse(":drawRadius or maxRange invalid\r");
    int s = freeSlotFor(n);
    if (s < 0)
        return refuse(":max sliders defined\r");
    ZN_Bitmap bg = ZN_GetExtBitmap(background);
    if (bg == nullptr)
        return refuse(":bad background bitmap\r");
    ZN_Bitmap kb = ZN_GetExtBitmap(knob);
    if (kb == nullptr)
        return refuse(":bad slider bitmap\r");
    int bw = ZN_BitmapWidth(bg), bh = ZN_BitmapHeight(bg);
    int kw = ZN_BitmapWidth(kb), kh = ZN_BitmapHeight(kb);
    // Keeps the knob within the background all the way round: 200 and 30 pixels allow a radius up
    // to 100 - 15 = 85.
    if (drawRadius > bw / 2 - kw / 2 || drawRadius > bh / 2 - kh / 2)
        return refuse(":drawRadius %d places slider bitmap outside background bitmap\r",
                      drawRadius);

    _ZN_Slider_TakeSpot(n, x, y, bw, bh);

    CircSliderRecord &r = circSliders[s];
    CircSliderUnset(s);
    r.type = type;
    r.maxValue = maxValue;
    r.minValue = minValue;
    r.minAngle = type == CIRC_ARC ? minAngle : 0;
    r.maxAngle = type == CIRC_ARC ? maxAngle : 0;
    r.valuesPerRev = type == CIRC_MULTI_TURN ? valuesPerRev : 0;
    r.startDeg = type == CIRC_MULTI_TURN ? startDeg : 0;
    r.drawRadius = drawRadius;
    r.maxRange = maxRange;
    r.background = bg;
    r.knob = kb;
    int64_t range = (int64_t)maxValue - minValue;
    // An arc sweeps what its two angles leave of the turn: 225 and 315 give 270 degrees. A
    // multi-turn dial of 0-180 with 60 values per turn gets three turns, 6 pi.
    if (type == CIRC_ARC)
        r.totalRad = 2.0f * PI_F - std::fabs(Deg2Rad((float)(maxAngle - minAngle)));
    else
        r.totalRad = (float)((double)range * 2.0 * PI_D / valuesPerRev);
    r.radPerValue = range != 0 ? r.totalRad / (float)range : 0.0f;
    // Must precede the call below, which finds the slot by its spot.
    r.spot = n;
    return CircSetVarsAndDraw(n, startValue);
}

// ---------------------------------------------------------------------------
// Commands

// slc n background x y knob type max min start perRev maxAngle minAngle
//     startDeg drawRadius maxRange
