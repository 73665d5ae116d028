// Where sliders meet the touch code and the macro engine below them: the
// sampler's question whether a point lies in a slider, the touch handler's
// press events on a slider's hot spot, freeing a slider with its hot spot,
// and the slider values of the macro language.
#pragma once

#include <cstdint>

// Start-up: every linear and circular slot free, and the touch code and the
// macro engine handed their ways into the sliders.
void ZN_Slider_Start(void);

// 1 when (x, y) lies in the hot spot rectangle of a defined linear or
// circular slider. Called from the 1 ms tick too: it only reads the tables.
int isXYinSlider(int32_t x, int32_t y);
