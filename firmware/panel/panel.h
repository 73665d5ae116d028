// Display panel set-up.
#pragma once

#include <cstdint>

extern uint32_t msPerFrame;

// Called by the graphics kit's driver start-up.
void InitLCD(int xsize, int ysize, int bpp);
