// Linear sliders: a background bitmap with a knob bitmap dragged along a
// horizontal or vertical track. The touch area is a plain hot spot of
// 128-255; the knob position is turned into a value with the value scale.
#pragma once

#include <cstdint>

#include "content/bitmap.h"
#include "widgets/value_scale.h"

enum {
    SLIDERS = 8,
    SLIDER_SPOT_FIRST = 128,
    SLIDER_SPOT_LAST = 255,
    SLIDER_FREE = -1,   // spot of a free slot
    SLIDER_NO_POS = -1,   // pos before the first placement
};

struct SliderRecord {
    int32_t spot;   // hot spot number, SLIDER_FREE when free
    // The track: the limits of the knob centre; its axis says horizontal (1)
    // or vertical (0), the direction flag a reversed slider.
    ValueScale scale;
    int32_t offset;   // knob from the background's top (horizontal) or left edge
    int32_t pos;   // knob centre on the track, SLIDER_NO_POS before placement
    ZN_Bitmap background;
    ZN_Bitmap knob;
    int32_t value;
};

extern SliderRecord sliders[SLIDERS];

// Every slot free.
void ZN_Slider_Init(void);
// Slot s (0-7) free; other numbers are ignored.
void ZN_Slider_Unset(int s);
// The first slot on hot spot n; -1 for none (and for n outside 0-255).
int32_t ZN_Slider_Find(int n);

// Defines a slider on hot spot n from the sl numbers; x, y already include
// the drawing origin. Sends its own messages; 1 done, 0 refused.
int ZN_Slider_Setup(int n, int background, int32_t x, int32_t y, int knob, int32_t offset,
                    int32_t orientation, int32_t reversed, int32_t autoRepeat, int32_t max,
                    int32_t min);
// Moves the knob of slot s toward the screen point and returns the value
// (0 for a free or invalid slot). A position that would put the knob's left
// or top edge off the screen is refused: nothing changes.
int32_t ZN_Slider_Touched(int s, int32_t x, int32_t y);
// sv: the knob to the first track position, from the min end, whose value is
// at least v. 1 done; 0 for no slider on n, v outside min..max, no such
// position or a refused move.
int ZN_Slider_SetValue(int n, int32_t v);

// Shared with the circular sliders: hot spot n made anew as a slider's touch
// area, the rectangle (x, y)-(x + w, y + h), plain, reports on; whatever
// slider had n is freed.
void _ZN_Slider_TakeSpot(int n, int32_t x, int32_t y, int w, int h);

// Draws bitmap at (bx, by) but only inside (cx, cy)-(cx + w, cy + h), corners
// inclusive; the kit's clip rectangle is restored afterwards.
void BitmapRectClip(ZN_Bitmap bitmap, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t w,
                    int32_t h);
