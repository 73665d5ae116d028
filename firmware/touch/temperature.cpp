// Temperature conversions of the touch controller.
#include "touch/temperature.h"

#include <cstdio>

#include "board/board.h"
#include "touch/touch_io.h"

uint32_t ReadTemp(int sel)
{
    // The tick's sampler uses the same controller: keep it out meanwhile.
    const uint8_t seq[] = {(uint8_t)(sel == 0 ? ADS_TEMP0 : ADS_TEMP1), 0x00, 0x00};
    uint32_t irq = board_irq_save();
    uint32_t v = touchExchange(seq, sizeof seq);
    board_irq_restore(irq);
    return v;
}

// The difference of the two channels is proportional to the absolute
// temperature; the constants scale it to tenths of a degree Celsius.
int32_t ZN_Temp_Tenths(uint32_t r0, uint32_t r1)
{
    int32_t d = (int32_t)r1 - (int32_t)r0;
    int32_t a = 25000 * d / 4095;
    return 2573 * a / 1000 - 2730;
}

// One minus sign in front of the whole degrees, also for -0.9 to -0.1.
void ZN_Temp_Format(char *buf, uint32_t size, int32_t tenths)
{
    uint32_t mag = tenths < 0 ? (uint32_t)0 - (uint32_t)tenths : (uint32_t)tenths;
    char whole[16];
    snprintf(whole, sizeof whole, "%s%lu", tenths < 0 ? "-" : "", (unsigned long)(mag / 10));
    snprintf(buf, size, "%3s.%1lu\r", whole, (unsigned long)(mag % 10));
}
