/*
 * Passes touch's calls on to sliders, buttons and macros through three pointers, and falls back to
 * a neutral result while a pointer is null. The setters keep the pointer, not a copy, so an
 * installed struct must stay valid as long as hooks may be called.
 */
#include "touch/touch_hooks.h"

// Read by the 1 ms tick's sampler: set once at start-up, before the tick
// can find a slider.
static const TouchSliderOps *sliderOps;
static const TouchButtonOps *buttonOps;
static const TouchMacroOps *macroOps;

void touchSetSliderOps(const TouchSliderOps *ops)
{
    sliderOps = ops;
}

void touchSetButtonOps(const TouchButtonOps *ops)
{
    buttonOps = ops;
}

void touchSetMacroOps(const TouchMacroOps *ops)
{
    macroOps = ops;
}

int touchHookInSlider(int32_t x, int32_t y)
{
    return sliderOps != nullptr && sliderOps->inSlider(x, y);
}

// Without sliders both outputs are still set, and the 0 sends updateSpot on to its ordinary press
// handling.
int touchHookSliderTouched(int n, int32_t x, int32_t y, int *changed, int32_t *value)
{
    if (sliderOps != nullptr)
        return sliderOps->touched(n, x, y, changed, value);
    *changed = 0;
    *value = 0;
    return 0;
}

void touchHookSliderFree(int n)
{
    if (sliderOps != nullptr)
        sliderOps->free(n);
}

void touchHookButtonDraw(int n, int down, int waitForScan)
{
    if (buttonOps != nullptr)
        buttonOps->draw(n, down, waitForScan);
}

int touchHookButtonToggle(int n)
{
    return buttonOps != nullptr ? buttonOps->toggle(n) : 0;
}

void touchHookScheduleMacro(int macro, int n, int which)
{
    if (macroOps != nullptr)
        macroOps->schedule(macro, n, which);
}

void touchHookMacroArgsFree(int n)
{
    if (macroOps != nullptr)
        macroOps->freeArgs(n);
}
