// Display panel: set-up from the settings block, the timing values and the
// frame period (the commands are in cmd/panel_commands.cpp).
#pragma once

#include <cstdint>

// Milliseconds per frame of the timing in force at start-up.
extern uint32_t msPerFrame;

enum {
    PANEL_TIMING_MAX_ADJ = 200,   // the adjustment screen keeps values in 1..200
};

// Called by the graphics kit's driver start-up.
void InitLCD(int xsize, int ysize, int bpp);
// msPerFrame for a timing: (hfp + hbp + width + hpw) x 1000 x (vfp + vbp +
// height + vpw) / 16,384,000, rounded down.
uint32_t ZN_Panel_FrameMs(uint32_t hfp, uint32_t hpw, uint32_t hbp, uint32_t vfp, uint32_t vpw,
                          uint32_t vbp, uint32_t width, uint32_t height);
// Gives the controller the timing values of the settings block's RAM copy.
void ZN_Panel_ApplyHTiming(void);
void ZN_Panel_ApplyVTiming(void);
