// The touch controller on its SPI port: command bytes and conversions.
#pragma once

#include <cstdint>

enum {
    // Control bytes: start bit, channel, 12 or 8 bits, single-ended or
    // differential, power-down mode.
    ADS_X_HOLD = 0xD3,   // X plate, 12 bits, differential, kept powered
    ADS_X = 0xD2,   // X plate, 12 bits, differential, pen interrupt on
    ADS_Y_HOLD = 0x93,
    ADS_Y = 0x92,
    ADS_Z1 = 0xBA,   // pressure Z1, 8 bits
    ADS_Z2 = 0xCA,   // pressure Z2, 8 bits
    ADS_TEMP0 = 0x86,   // temperature channel 0, 12 bits, single-ended
    ADS_TEMP1 = 0xF6,
};

// One exchange with chip select held low; the result is the 12-bit value
// clocked out by the last two bytes.
uint32_t touchExchange(const uint8_t *bytes, int count);

void InitTouch(void);
int GetPenState(void);   // 1 while the pen-down line shows a touch
// Readings rounded to 10 bits. The *2 forms convert twice with the plates
// kept powered and return the second, settled conversion.
void ReadTouchX2(uint32_t *x);
void ReadTouchY2(uint32_t *y);
int ReadTouch(uint32_t *x, uint32_t *y);
int ReadTouchZ(uint32_t *z1, uint32_t *z2);
