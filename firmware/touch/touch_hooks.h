// Where touch meets the modules above it: sliders, bitmap buttons and
// macros. Each module hands its operations over at start-up; until then the
// hooks do nothing.
#pragma once

#include <cstdint>

// The screen point lies in the touch area of a linear or circular slider.
int touchHookInSlider(int32_t x, int32_t y);
// Hot spot n is a slider's area: the slider takes the point, *changed says
// whether its value moved and *value is the new value; 1. Otherwise 0.
int touchHookSliderTouched(int n, int32_t x, int32_t y, int *changed, int32_t *value);
// Frees the slider (linear or circular) that uses hot spot n.
void touchHookSliderFree(int n);
// The slider module hands its three operations over at start-up.
void touchHookSetSliders(int (*inSlider)(int32_t x, int32_t y),
                         int (*touched)(int n, int32_t x, int32_t y, int *changed, int32_t *value),
                         void (*freeSlider)(int n));
// Draws bitmap button n: a momentary one up or down, a toggle one in its
// state; waitForScan: without tearing (touch events), else at once.
void touchHookButtonDraw(int n, int down, int waitForScan);
// Flips toggle button n's state and returns the new state (0 or 1).
int touchHookButtonToggle(int n);
// The button module hands its two operations over at start-up.
void touchHookSetButtons(void (*draw)(int n, int down, int waitForScan), int (*toggle)(int n));
// Queues macro for the main loop with hot spot n's press (which = 1) or
// release (0) arguments.
void touchHookScheduleMacro(int macro, int n, int which);
// Frees the press and release macro arguments of hot spot n.
void touchHookMacroArgsFree(int n);
// The macro engine sits above touch handling and hands its two operations
// over at start-up; until then touches queue nothing.
void touchHookSetMacros(void (*schedule)(int macro, int n, int which), void (*freeArgs)(int n));
