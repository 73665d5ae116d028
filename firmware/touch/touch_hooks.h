// Where touch meets the modules above it: sliders, bitmap buttons and
// macros. Each hands its operations over as one struct, installed by
// start-up (app/startup.cpp); until then a hook does nothing: no point lies
// in a slider, no button is drawn and touches queue nothing.
#pragma once

#include <cstdint>

struct TouchSliderOps {
    // The screen point lies in the touch area of a linear or circular
    // slider. Called from the 1 ms tick's sampler.
    int (*inSlider)(int32_t x, int32_t y);
    // Hot spot n is a slider's area: the slider takes the point, *changed
    // says whether its value moved and *value is the new value; 1.
    // Otherwise 0.
    int (*touched)(int n, int32_t x, int32_t y, int *changed, int32_t *value);
    void (*free)(int n);   // frees the slider that uses hot spot n
};
void touchSetSliderOps(const TouchSliderOps *ops);

struct TouchButtonOps {
    // Draws bitmap button n: a momentary one up or down, a toggle one in its
    // state; waitForScan: without tearing (touch events), else at once.
    void (*draw)(int n, int down, int waitForScan);
    int (*toggle)(int n);   // flips toggle button n; its new state (0 or 1)
};
void touchSetButtonOps(const TouchButtonOps *ops);

struct TouchMacroOps {
    // Queues macro for the main loop with hot spot n's press (which = 1) or
    // release (0) arguments.
    void (*schedule)(int macro, int n, int which);
    void (*freeArgs)(int n);   // frees hot spot n's press and release arguments
};
void touchSetMacroOps(const TouchMacroOps *ops);

// The hooks as touch calls them.
int touchHookInSlider(int32_t x, int32_t y);
int touchHookSliderTouched(int n, int32_t x, int32_t y, int *changed, int32_t *value);
void touchHookSliderFree(int n);
void touchHookButtonDraw(int n, int down, int waitForScan);
int touchHookButtonToggle(int n);
void touchHookScheduleMacro(int macro, int n, int which);
void touchHookMacroArgsFree(int n);
