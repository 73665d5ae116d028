// Where sliders meet the touch code and the macro engine below them: the
// sampler's question whether a point lies in a slider, the touch handler's
// press events on a slider's hot spot, freeing a slider with its hot spot,
// and the slider values of the macro language.
#pragma once

#include <cstdint>

// Start-up: every linear and circular slot free. The touch code and the
// macro engine reach the sliders through hooks start-up installs.
void ZN_Slider_Start(void);

// 1 when (x, y) lies in the hot spot rectangle of a defined linear or
// circular slider. Called from the 1 ms tick too: it only reads the tables.
int isXYinSlider(int32_t x, int32_t y);
// Hot spot n is a slider's: the slider takes the point (x, y), *changed says
// whether its value moved and *value is the value; 1. Otherwise 0.
int sliderTouched(int n, int32_t x, int32_t y, int *changed, int32_t *value);
void sliderFree(int n);   // frees the linear or circular slider of hot spot n
// The value of the linear (circular 0) or circular (1) slider of hot spot n;
// 1 if there is one.
int sliderValue(int n, int circular, int32_t *value);
