// Stubs: no slider, no button bitmap and no macro exists yet.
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
void touchHookScheduleMacro(int, int, int) {}
void touchHookMacroArgsFree(int) {}
