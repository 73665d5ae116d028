// The line prefix's CRC, also used by the image checksum commands.
#include "core/crc16.h"

// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF), table driven
// with the usual high-byte and low-byte tables.

struct CrcTables {
    uint8_t hi[256];
    uint8_t lo[256];
};

static constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (int i = 0; i < 256; i++) {
        uint16_t crc = (uint16_t)i;
        for (int b = 0; b < 8; b++)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
        t.lo[i] = (uint8_t)(crc & 0xFF);
        t.hi[i] = (uint8_t)(crc >> 8);
    }
    return t;
}

static constexpr CrcTables crcTables = makeCrcTables();

uint16_t CalcCRC(const uint8_t *data, uint32_t length)
{
    return CalcCRCMore(0xFFFF, data, length);
}

uint16_t CalcCRCMore(uint16_t crc, const uint8_t *data, uint32_t length)
{
    uint8_t lo = (uint8_t)crc;
    uint8_t hi = (uint8_t)(crc >> 8);
    for (uint32_t i = 0; i < length; i++) {
        uint8_t idx = lo ^ data[i];
        lo = hi ^ crcTables.lo[idx];
        hi = crcTables.hi[idx];
    }
    return (uint16_t)((hi << 8) | lo);
}
