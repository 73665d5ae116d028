/*
 * Looks up a hot spot number in the linear slider table, then in the circular one, and hands the
 * touch, release or value query to the slot found. Nothing is stored here; both tables belong to
 * the slider modules.
 */
#include "widgets/slider_touch.h"

#include "content/macro.h"
#include "touch/hotspot.h"
#include "widgets/slider.h"
#include "widgets/slider_circ.h"

namespace {

bool inSpot(int n, int32_t x, int32_t y)
{
    if (n < 0 || n >= HOTSPOTS)
        return false;
    const HotSpot &h = TouchHotSpots[n];
    // Edges are inclusive: x0 = 10 and x1 = 19 cover ten columns.
    return x >= h.x0 && x <= h.x1 && y >= h.y0 && y <= h.y1;
}

}   // namespace

int sliderTouched(int n, int32_t x, int32_t y, int *changed, int32_t *value)
{
    int s = ZN_Slider_Find(n);
    if (s >= 0) {
        // Read before the touch is handled, which may overwrite the record's value.
        int32_t before = sliders[s].value;
        *value = ZN_Slider_Touched(s, x, y);
        *changed = *value != before;
        return 1;
    }
    s = CircSliderFind(n);
    if (s >= 0) {
        int32_t before = circSliders[s].value;
        *value = CircSliderTouched(s, x, y);
        *changed = *value != before;
        return 1;
    }
    return 0;
}

void sliderFree(int n)
{
    ZN_Slider_Unset(ZN_Slider_Find(n));
    CircSliderUnset(CircSliderFind(n));
}

int sliderValue(int n, int circular, int32_t *value)
{
    int s = circular ? CircSliderFind(n) : ZN_Slider_Find(n);
    if (s < 0)
        return 0;
    *value = circular ? circSliders[s].value : sliders[s].value;
    return 1;
}

int isXYinSlider(int32_t x, int32_t y)
{
    for (const SliderRecord &r : sliders)
        if (r.spot != SLIDER_FREE && inSpot(r.spot, x, y))
            return 1;
    // Stops short of the array's last record, which is a touch's work space, not a slider.
    for (int s = 0; s < CIRC_SLIDERS; s++)
        if (circSliders[s].spot != -1 && inSpot(circSliders[s].spot, x, y))
            return 1;
    return 0;
}

void ZN_Slider_Start(void)
{
    ZN_Slider_Init();
    CircSliderInit();
}
