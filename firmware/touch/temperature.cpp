// Temperature conversions of the touch controller. The sampler will share
// the exchange below once it is written.
#include "touch/temperature.h"

#include <cstdio>

#include "board/board.h"

enum {
    ADS_TEMP0 = 0x86,   // start, channel TEMP0, 12 bits, single-ended, reference on
    ADS_TEMP1 = 0xF6,   // the same on TEMP1
};

// One conversion: control byte, then two bytes clocked in; of those the
// result is the top 8 and the next 5 bits.
static uint32_t adsExchange(uint8_t control)
{
    board_gpio_set(OUT_TOUCH_CS, 0);
    board_spi_exchange(SPI_TOUCH, control);
    uint32_t b1 = board_spi_exchange(SPI_TOUCH, 0x00);
    uint32_t b2 = board_spi_exchange(SPI_TOUCH, 0x00);
    board_gpio_set(OUT_TOUCH_CS, 1);
    return ((b1 & 0xFF) << 5) + ((b2 & 0xFF) >> 3);
}

uint32_t ReadTemp(int sel)
{
    return adsExchange(sel == 0 ? ADS_TEMP0 : ADS_TEMP1);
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
