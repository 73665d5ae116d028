// Touch sampling, calibration and hot spots. Not built yet: the pen never
// goes down, so there is nothing to report.
#pragma once

void ZN_Touch_Init(void);
void ZN_Update_Touch(void);     // one sampler step, from the tick
int ZN_Touch_PenDown(void);
void ZN_Touch_Calibrate_Interactive(void);
void handle_touch(void);        // main loop: hot spots, buttons, sliders
void ZN_HotSpots_Clear(void);
