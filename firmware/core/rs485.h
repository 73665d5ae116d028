// RS-485 addressed mode. Not built yet: the mode never starts, so the host
// link behaves as on a point-to-point line; the hooks below are where the
// addressed mode plugs in.
#pragma once

#include <cstdint>

// Non-zero: touch reports and macro notifications go out in binary (*binr).
extern uint8_t binaryResponses;

void Init_485mode(void);
void rs485Off(void);   // addressed mode off in RAM (the aux escape)
int rs485FrameFilter(void);   // line state for a pending frame
