#include "widgets/slider.h"

#include <cstdio>

#include "content/image.h"
#include "core/arith.h"
#include "core/host_link.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "panel/scan_wait.h"
#include "touch/hotspot.h"

SliderRecord sliders[SLIDERS];

void ZN_Slider_Init(void)
{
    for (int s = 0; s < SLIDERS; s++)
        ZN_Slider_Unset(s);
}

void ZN_Slider_Unset(int s)
{
    if (s < 0 || s >= SLIDERS)
        return;
    sliders[s].spot = SLIDER_FREE;
    sliders[s].pos = SLIDER_NO_POS;
}

int32_t ZN_Slider_Find(int n)
{
    if (n < 0 || n >= HOTSPOTS)
        return -1;
    for (int s = 0; s < SLIDERS; s++)
        if (sliders[s].spot == n)
            return s;
    return -1;
}

void BitmapRectClip(ZN_Bitmap bitmap, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t w,
                    int32_t h)
{
    int32_t x1 = addSat32(cx, w), y1 = addSat32(cy, h);
    if (ZN_BitmapType(bitmap) == REC_TRANSPARENT) {
        // Transparent bitmaps are copied past the kit, so they take the
        // rectangle themselves (it may not start left of or above them).
        ZN_DrawBitmapTrClipAbs(bitmap, bx, by, cx > bx ? cx : bx, cy > by ? cy : by, x1, y1,
                               ZN_BitmapKey(bitmap));
        return;
    }
    GUI_RECT keep;
    GUI_GetClipRect(&keep);
    GUI_RECT clip = {cx, cy, x1, y1};
    GUI_SetClipRect(&clip);
    ZN_DrawBitmap(bitmap, bx, by);
    GUI_SetClipRect(&keep);
}

namespace {

bool horizontal(const SliderRecord &r)
{
    return r.scale.axis == SCALE_AXIS_X;
}

// The ends of the track along the slider's axis.
int32_t trackStart(const SliderRecord &r)
{
    return horizontal(r) ? r.scale.left : r.scale.top;
}

int32_t trackEnd(const SliderRecord &r)
{
    return horizontal(r) ? r.scale.right : r.scale.bottom;
}

// Half the knob along the axis, the larger half of an odd size: the knob's
// left (top) edge lies this far before its centre.
int32_t knobHalf(const SliderRecord &r)
{
    int size = horizontal(r) ? ZN_BitmapWidth(r.knob) : ZN_BitmapHeight(r.knob);
    return size - size / 2;
}

// The knob's top-left corner for centre p on the track.
void knobCorner(const SliderRecord &r, int64_t p, int32_t *kx, int32_t *ky)
{
    const HotSpot &h = TouchHotSpots[r.spot];
    int64_t edge = p - knobHalf(r);
    if (horizontal(r)) {
        *kx = saturate32(edge);
        *ky = addSat32(h.y0, r.offset);
    } else {
        *kx = addSat32(h.x0, r.offset);
        *ky = saturate32(edge);
    }
}

// The background back over the knob at its present position, then the knob
// with its centre at p, after the scan has passed the rows drawn.
void redrawKnob(SliderRecord &r, int32_t p)
{
    const HotSpot &h = TouchHotSpots[r.spot];
    int kw = ZN_BitmapWidth(r.knob), kh = ZN_BitmapHeight(r.knob);
    int32_t oldX, oldY, newX, newY;
    knobCorner(r, r.pos, &oldX, &oldY);
    knobCorner(r, p, &newX, &newY);
    if (horizontal(r))
        wvr(addSat32(addSat32(h.y0, r.offset), kh / 2));
    else
        wvr(addSat32(oldY > newY ? oldY : newY, kh));   // the lower knob's last row
    if (kw <= 0 || kh <= 0)
        return;
    BitmapRectClip(r.background, h.x0, h.y0, oldX, oldY, kw - 1, kh - 1);
    ZN_DrawBitmap(r.knob, newX, newY);
}

int freeSlotFor(int n)
{
    for (int s = 0; s < SLIDERS; s++)
        if (sliders[s].spot == SLIDER_FREE || sliders[s].spot == n)
            return s;
    return -1;
}

}   // namespace

void _ZN_Slider_TakeSpot(int n, int32_t x, int32_t y, int w, int h)
{
    ZN_Touch_HotSpot_Unset(n);   // frees any slider that had n
    HotSpot &spot = TouchHotSpots[n];
    spot.type = HS_PLAIN;
    spot.options |= HSO_REPORTS;
    spot.x0 = x;
    spot.y0 = y;
    spot.x1 = addSat32(x, w);
    spot.y1 = addSat32(y, h);
}

int32_t ZN_Slider_Touched(int s, int32_t x, int32_t y)
{
    if (s < 0 || s >= SLIDERS || sliders[s].spot == SLIDER_FREE)
        return 0;
    SliderRecord &r = sliders[s];
    int32_t t = horizontal(r) ? x : y;
    int32_t p = t;
    if (t != r.pos) {
        // A track whose start lies past its end (a knob larger than the
        // background) holds the knob at its start.
        if (p > trackEnd(r))
            p = trackEnd(r);
        if (p < trackStart(r))
            p = trackStart(r);
        if ((int64_t)p - knobHalf(r) < 0)
            return r.value;
        redrawKnob(r, p);
    }
    r.value = ZN_Chart_pixel_to_value(&r.scale, p);
    r.pos = p;
    return r.value;
}

int ZN_Slider_Setup(int n, int background, int32_t x, int32_t y, int knob, int32_t offset,
                    int32_t orientation, int32_t reversed, int32_t autoRepeat, int32_t max,
                    int32_t min)
{
    if (n < SLIDER_SPOT_FIRST || n > SLIDER_SPOT_LAST)
        return 0;
    int s = freeSlotFor(n);
    if (s < 0) {
        txString("max sliders\r");
        return 0;
    }
    ZN_Bitmap bg = ZN_GetExtBitmap(background);
    if (bg == nullptr) {
        txString("bad background bitmap\r");
        return 0;
    }
    ZN_Bitmap kb = ZN_GetExtBitmap(knob);
    if (kb == nullptr) {
        txString("bad slider bitmap\r");
        return 0;
    }
    // A slider runs across or down, nothing else: anything else is refused
    // before the hot spot is touched, so no slider is left without a track.
    if (orientation != SCALE_AXIS_Y && orientation != SCALE_AXIS_X)
        return 0;
    int bw = ZN_BitmapWidth(bg), bh = ZN_BitmapHeight(bg);
    int kw = ZN_BitmapWidth(kb), kh = ZN_BitmapHeight(kb);

    _ZN_Slider_TakeSpot(n, x, y, bw, bh);
    HotSpot &h = TouchHotSpots[n];
    if (autoRepeat)
        h.status |= HSS_REPEAT;
    else
        h.status &= (uint8_t)~HSS_REPEAT;

    SliderRecord &r = sliders[s];
    ZN_Chart_Common(&r.scale, addSat32(x, kw / 2), addSat32(y, kh / 2),
                    addSat32(x, (int64_t)bw - kw / 2), addSat32(y, (int64_t)bh - kh / 2),
                    (uint32_t)orientation, reversed ? 1u : 0u, max, min, 0);
    r.spot = n;
    r.offset = offset;
    r.background = bg;
    r.knob = kb;
    r.value = min;
    ZN_DrawBitmap(bg, x, y);
    r.pos = SLIDER_NO_POS;

    // The knob goes to the end whose value is min.
    bool rev = r.scale.flags & SCALE_DIRECTION;
    int32_t end = rev ? trackEnd(r) : trackStart(r);
    if (horizontal(r))
        ZN_Slider_Touched(s, end, r.scale.top);
    else
        ZN_Slider_Touched(s, r.scale.left, end);
    if (r.pos == SLIDER_NO_POS) {
        // The knob's edge is off the screen there (a background at the
        // screen's edge with a knob of odd size): a touch could not put it
        // there, but a new slider shows its knob at the min end all the
        // same, as far as the screen shows it.
        int32_t p = end;
        if (p > trackEnd(r))
            p = trackEnd(r);
        if (p < trackStart(r))
            p = trackStart(r);
        int32_t kx, ky;
        knobCorner(r, p, &kx, &ky);
        ZN_DrawBitmap(kb, kx, ky);
        r.pos = p;
    }
    r.value = min;
    return 1;
}

int ZN_Slider_SetValue(int n, int32_t v)
{
    int s = ZN_Slider_Find(n);
    if (s < 0)
        return 0;
    SliderRecord &r = sliders[s];
    if (v < r.scale.min || v > r.scale.max)
        return 0;
    int64_t first = trackStart(r), last = trackEnd(r);
    if (first > last)
        return 0;
    bool rev = r.scale.flags & SCALE_DIRECTION;
    // Values only grow from the min end on, so the first position reaching
    // v is found by halving instead of walking a track of any length.
    auto at = [&](int64_t k) { return (int32_t)(rev ? last - k : first + k); };
    int64_t lo = 0, hi = last - first + 1;   // the answer lies in lo..hi, hi = none
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (ZN_Chart_pixel_to_value(&r.scale, at(mid)) >= v)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > last - first)
        return 0;
    int32_t p = at(lo);
    if (horizontal(r))
        ZN_Slider_Touched(s, p, r.scale.top);
    else
        ZN_Slider_Touched(s, r.scale.left, p);
    // A position the knob may not take (its edge off the screen) is no
    // success.
    return r.pos == p;
}

// ---------------------------------------------------------------------------
// Commands

// sl n background x y knob offset orientation reversed autorepeat max min
