#include "touch/touch.h"

void ZN_Touch_Init(void) {}
void ZN_Update_Touch(void) {}
int ZN_Touch_PenDown(void) { return 0; }
void ZN_Touch_Calibrate_Interactive(void) {}
void handle_touch(void) {}
void ZN_HotSpots_Clear(void) {}
