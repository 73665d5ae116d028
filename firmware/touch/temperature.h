// The touch controller's two temperature channels.
#pragma once

#include <cstdint>

enum {
    // Both bytes of an exchange read all ones: nothing drives the data line,
    // so no controller answered.
    TEMP_NO_ANSWER = 0x1FFF,
};

// Temperature channel 0 (sel 0) or 1 (otherwise), the raw conversion.
uint32_t ReadTemp(int sel);

// Tenths of a degree Celsius from the two channels' readings.
int32_t ZN_Temp_Tenths(uint32_t r0, uint32_t r1);
// The temp command's line: "%3d.%1d\r" with the whole degrees and the tenth.
void ZN_Temp_Format(char *buf, uint32_t size, int32_t tenths);
