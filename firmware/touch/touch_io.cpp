/*
 * Reads the touch controller over SPI, each reading being one chip-select frame whose last two
 * reply bytes are unpacked and scaled to 10 bits.
 */
#include "touch/touch_io.h"

#include "board/board.h"

uint32_t touchExchange(const uint8_t *bytes, int count)
{
    uint32_t b1 = 0, b2 = 0;
    board_gpio_set(OUT_TOUCH_CS, 0);
    for (int i = 0; i < count; i++) {
        b1 = b2;
        b2 = board_spi_exchange(SPI_TOUCH, bytes[i]);
    }
    board_gpio_set(OUT_TOUCH_CS, 1);
    // The value straddles both bytes, seven bits then five: 0x7F and 0xF8 give 4064 + 31 = 4095.
    return ((b1 & 0xFF) << 5) + ((b2 & 0xFF) >> 3);
}

static uint32_t tenBits(uint32_t v)
{
    // Adding 2 rounds to nearest: 5 gives 1, 6 gives 2.
    return (v + 2) >> 2;
}

void InitTouch(void)
{
    board_gpio_set(OUT_TOUCH_CS, 1);
}

int GetPenState(void)
{
    return board_gpio_get(IN_PEN_DOWN) == 0 ? 1 : 0;
}

void ReadTouchX2(uint32_t *x)
{
    // The first conversion's reply is shifted out of b1 and b2; ending on ADS_X re-enables the pen
    // interrupt.
    static const uint8_t seq[] = {ADS_X_HOLD, 0x00, ADS_X, 0x00, 0x00};
    *x = tenBits(touchExchange(seq, sizeof seq));
}

void ReadTouchY2(uint32_t *y)
{
    static const uint8_t seq[] = {ADS_Y_HOLD, 0x00, ADS_Y, 0x00, 0x00};
    *y = tenBits(touchExchange(seq, sizeof seq));
}

int ReadTouch(uint32_t *x, uint32_t *y)
{
    static const uint8_t sx[] = {ADS_X, 0x00, 0x00};
    static const uint8_t sy[] = {ADS_Y, 0x00, 0x00};
    *x = tenBits(touchExchange(sx, sizeof sx));
    *y = tenBits(touchExchange(sy, sizeof sy));
    return 1;
}

int ReadTouchZ(uint32_t *z1, uint32_t *z2)
{
    static const uint8_t s1[] = {ADS_Z1, 0x00, 0x00};
    static const uint8_t s2[] = {ADS_Z2, 0x00, 0x00};
    *z1 = tenBits(touchExchange(s1, sizeof s1));
    *z2 = tenBits(touchExchange(s2, sizeof s2));
    // Constant, so no sign of contact; GetPenState tells that.
    return 1;
}
