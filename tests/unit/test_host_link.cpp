// The line CRC and the host link's buffers, tested directly.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/core/host_link.h"

TEST(CalcCRC, ModbusCheckValues)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CalcCRC(digits, 0), 0xFFFF);
    EXPECT_EQ(CalcCRC(digits, sizeof digits), 0x4B37);
    const uint8_t cr[] = {'\r'};
    // A bitwise CRC-16/MODBUS of a lone CR, worked by hand from the polynomial.
    uint16_t crc = 0xFFFF;
    crc ^= '\r';
    for (int i = 0; i < 8; i++)
        crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    EXPECT_EQ(CalcCRC(cr, 1), crc);
}
