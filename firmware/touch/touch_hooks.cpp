// The sliders, the macro engine and the buttons hand their operations over
// at start-up; until then there are no sliders, touches queue nothing and no
// button is drawn.
#include "touch/touch_hooks.h"

static int notInSlider(int32_t, int32_t)
{
    return 0;
}
static int noSlider(int, int32_t, int32_t, int *changed, int32_t *value)
{
    *changed = 0;
    *value = 0;
    return 0;
}
static void noSliderFree(int) {}
// Read by the 1 ms tick's sampler: set once at start-up, before the tick
// can find a slider.
static int (*inSliderHook)(int32_t, int32_t) = notInSlider;
static int (*sliderTouchedHook)(int, int32_t, int32_t, int *, int32_t *) = noSlider;
static void (*sliderFreeHook)(int) = noSliderFree;

void touchHookSetSliders(int (*inSlider)(int32_t x, int32_t y),
                         int (*touched)(int n, int32_t x, int32_t y, int *changed, int32_t *value),
                         void (*freeSlider)(int n))
{
    inSliderHook = inSlider != nullptr ? inSlider : notInSlider;
    sliderTouchedHook = touched != nullptr ? touched : noSlider;
    sliderFreeHook = freeSlider != nullptr ? freeSlider : noSliderFree;
}

int touchHookInSlider(int32_t x, int32_t y)
{
    return inSliderHook(x, y);
}

int touchHookSliderTouched(int n, int32_t x, int32_t y, int *changed, int32_t *value)
{
    return sliderTouchedHook(n, x, y, changed, value);
}

void touchHookSliderFree(int n)
{
    sliderFreeHook(n);
}
static void noDraw(int, int, int) {}
static int noToggle(int)
{
    return 0;
}
static void (*drawHook)(int, int, int) = noDraw;
static int (*toggleHook)(int) = noToggle;

void touchHookSetButtons(void (*draw)(int n, int down, int waitForScan), int (*toggle)(int n))
{
    drawHook = draw != nullptr ? draw : noDraw;
    toggleHook = toggle != nullptr ? toggle : noToggle;
}

void touchHookButtonDraw(int n, int down, int waitForScan)
{
    drawHook(n, down, waitForScan);
}

int touchHookButtonToggle(int n)
{
    return toggleHook(n);
}
static void noSchedule(int, int, int) {}
static void noFreeArgs(int) {}
static void (*scheduleHook)(int, int, int) = noSchedule;
static void (*freeArgsHook)(int) = noFreeArgs;

void touchHookSetMacros(void (*schedule)(int macro, int n, int which), void (*freeArgs)(int n))
{
    scheduleHook = schedule != nullptr ? schedule : noSchedule;
    freeArgsHook = freeArgs != nullptr ? freeArgs : noFreeArgs;
}

void touchHookScheduleMacro(int macro, int n, int which)
{
    scheduleHook(macro, n, which);
}

void touchHookMacroArgsFree(int n)
{
    freeArgsHook(n);
}
