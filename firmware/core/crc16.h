// CRC-16/MODBUS: reflected, initial value 0xFFFF, no final inversion.
#pragma once

#include <cstdint>

// CalcCRC(data, 0) is 0xFFFF.
uint16_t CalcCRC(const uint8_t *data, uint32_t length);
// The same CRC carried on over more data: CalcCRC(a + b) is
// CalcCRCMore(CalcCRC(a), b).
uint16_t CalcCRCMore(uint16_t crc, const uint8_t *data, uint32_t length);
