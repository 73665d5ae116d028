// Touch: the sampler in the 1 ms tick and the shared pen state, the mapping
// of raw readings to screen pixels, the touch trace; hot spots and the
// main-loop touch handler are in hotspot.h.
#pragma once

#include <cstdint>

// The latest published touch: raw readings already ordered by touchSwap
// (x along the screen's horizontal axis), -1 when there is none. Written
// only by the sampler; read it with ZN_Touch_Get_State.
struct TouchState {
    int32_t x;
    int32_t y;
    uint8_t pen;
};

enum {
    TSTATE_IDLE = 0,
    TSTATE_START = 2,
    TSTATE_SAMPLING = 3,
    TSTATE_HOLDOFF = 5,
    TSTATE_DISABLED = 6,

    TOUCH_MODE_L = 1,   // keep the first position of a press
    TOUCH_MODE_P = 2,   // pressure window tplo..tphi
    TOUCH_MODE_W = 4,   // with L: wandering off releases

    TTRACE_RECORDS = 100,
    TTRACE_START = 9999,
    TTRACE_SPREAD = 9996,
    TTRACE_PRESSURE = 9995,
    TTRACE_PUBLISHED = 88888,
};

extern TouchState State;
extern uint16_t xyPhysMinMax[4];   // raw reading at x = 0, x = 799, y = 0, y = 479
extern uint32_t debug_touch;   // set by *debug

void ZN_Touch_Init(void);
void ZN_Update_Touch(void);   // one sampler step, from the tick
// No touch is reported and the sampler's next steps will change nothing
// while the pen stays up: it rests with the pen seen up, or is off.
bool touchQuiet(void);
void enableTouch(int on);
void ZN_Touch_Set_State(uint8_t pen, int32_t x, int32_t y);
void ZN_Touch_Get_State(uint8_t *pen, int32_t *x, int32_t *y);
void ZN_Touch_Info(uint32_t *lastPress, uint32_t *pMin, uint32_t *pMax, uint32_t *tState);
// Whether the sampler has seen the pen go down since the last call, cleared
// as it is read in one masked step: a press between the read and the clear
// is not lost.
int ZN_Touch_ever_reset(void);

// The pressure figure of one sample; unsigned arithmetic throughout, so a z2
// below z1 gives a huge figure, and z1 = 0 counts as an all-ones quotient.
uint32_t ZN_Touch_Pressure(uint32_t x, uint32_t y, uint32_t z1, uint32_t z2);

// Raw reading to screen pixel; -1 when the axis has no usable range.
int32_t ADC2X(int32_t v);
int32_t ADC2Y(int32_t v);
// X-plate reading x and Y-plate reading y become screen x and y in place.
void convToScreenXY(int32_t *x, int32_t *y);
// The touch in screen pixels, or -1, -1 when there is none (also when the
// touch lies outside the calibrated area).
void ZN_GetLocation(int32_t *sx, int32_t *sy);
void ZN_GetTouch(int32_t *sx, int32_t *sy);

// Calibration ranges from two reference points per axis.
int32_t ZN_Touch_Log2Phys(int32_t v, int32_t l0, int32_t l1, int32_t p0, int32_t p1);
int ZN_Touch_Calibrate(int axis, int32_t l0, int32_t l1, int32_t p0, int32_t p1);
int ZN_Touch_Calibrate_from_EEPROM(void);
int ZN_Touch_Calibrate_Default(void);

void ttrace(int32_t x, int32_t y, int32_t code);
void ClearTtrace(void);
void TouchShowTtrace(void);
