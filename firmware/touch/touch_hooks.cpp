// Stubs: no slider exists yet. The macro engine and the buttons hand their
// operations over at start-up.
#include "touch/touch_hooks.h"

int touchHookInSlider(int32_t, int32_t)
{
    return 0;
}

int touchHookSliderTouched(int, int32_t, int32_t, int *changed, int32_t *value)
{
    *changed = 0;
    *value = 0;
    return 0;
}

void touchHookSliderFree(int) {}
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
