// Stubs: no slider and no button bitmap exists yet; the macro engine hands
// its operations over at start-up.
#include "touch/touch_hooks.h"

int touchHookInSlider(int32_t, int32_t) { return 0; }

int touchHookSliderTouched(int, int32_t, int32_t, int *changed, int32_t *value)
{
    *changed = 0;
    *value = 0;
    return 0;
}

void touchHookSliderFree(int) {}
void touchHookButtonDraw(int, int) {}
int touchHookButtonToggle(int) { return 0; }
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
