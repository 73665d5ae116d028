// The firmware checksums over the boot flash, against a CRC-16/MODBUS of our
// own over what the board's boot flash holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "tests/unit/sim_run.h"

namespace {

// Bit by bit, as the polynomial says (the firmware uses tables).
uint16_t crc16(const std::vector<uint8_t> &data)
{
    uint16_t c = 0xFFFF;
    for (uint8_t b : data) {
        c ^= b;
        for (int i = 0; i < 8; i++)
            c = (c & 1) ? (uint16_t)((c >> 1) ^ 0xA001) : (uint16_t)(c >> 1);
    }
    return c;
}

std::vector<uint8_t> bootFlash(uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> d(length);
    board_boot_flash_read(offset, d.data(), length);
    return d;
}

}   // namespace

TEST_F(FreshModule, FirmwareAndBootAreaChecksums)
{
    char csum[16], csumb[16];
    snprintf(csum, sizeof csum, "0x%04X\r", crc16(bootFlash(0x10000, 0x7F0000)));
    snprintf(csumb, sizeof csumb, "0x%04X ", crc16(bootFlash(0, 0x1000)));
    SimRun r = run_script(std::string("expect \">\\r\" 20000\n") + "send \"*CSUM\\r\"\nexpect \"" +
                          std::string(csum, 6) + "\\r>\\r\"\n" + "send \"*CSUMB\\r\"\nexpect \"" +
                          std::string(csumb, 6) + " >\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // The boot area answer has no line end: its reply follows on the line.
    EXPECT_NE(r.out[0].find(std::string(csumb) + ">\r"), std::string::npos);
}
