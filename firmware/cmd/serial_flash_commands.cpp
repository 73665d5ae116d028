// The data flash's diagnostic commands: help, identification, status, a
// 16-byte dump, the test pattern, the erases, the write enable latch by hand
// and the comparison with the image in RAM.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmd/commands.h"
#include "content/image.h"
#include "content/serial_flash.h"
#include "core/command_line.h"
#include "core/host_link.h"

namespace {

constexpr uint32_t DUMP_BYTES = 16;
constexpr uint32_t TEST_BYTES = 8;
constexpr uint32_t COMPARE_STEP = 8;

const char *const helpLines[] = {
    ":Serial Flash Commands: \r",
    ":  *fid      Display Serial FLASH ID (m25p32=202016)\r",
    ":  *fst      Display status (b0=WIP, b1=WEN, 2-4=BlkProt, 7=SWRP\r",
    ":  *frd [#]  Read from 0x0 or optional address\r",
    ":  *fwr      Write specific location\r",
    ":  *fer      Block erase whole flash (~20 seconds)\r",
    ":  *fser #   Erase sector # (64 sectors of 64K each in m25p32)\r",
    ":  *fwe      Set write enable bit(WEN) in status register\r",
    ":  *fwd      Clear write enable bit(WEN) in status register\r",
};

// The test pattern of *fwr: 8 bytes at each of two addresses in different
// sectors.
struct TestWrite {
    uint32_t address;
    uint8_t bytes[TEST_BYTES];
};
const TestWrite testWrites[] = {
    {0x00000, {0xC5, 0x5C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
    {0x10000, {0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}},
};

}   // namespace

int cmd_star_fhelp(char *)
{
    for (const char *l : helpLines)
        txString(l);
    return CMD_OK;
}

int cmd_star_fid(char *)
{
    perr(":Serial Flash ID = %08x\r", (unsigned)ReadSerialFlashID());
    return CMD_OK;
}

int cmd_star_fst(char *)
{
    perr(":Serial Flash Status = 0x%02X\r", SerialFlashStatus());
    return CMD_OK;
}

// "*frd %i": decimal, 0x hexadecimal or 0 octal; 0 when absent. strtoul
// saturates, and a minus sign wraps to a large value: both are refused as
// past the end.
int cmd_star_frd(char *line)
{
    unsigned long address = 0;
    if (strncmp(line, "*frd", 4) == 0)
        address = strtoul(line + 4, nullptr, 0);
    if (address > Flash1Size) {
        perr(":Address to large.  Max size is 0x%X(%d decimal)\r", (unsigned)Flash1Size,
             (int)Flash1Size);
        return CMD_FAIL;
    }
    uint32_t at = (uint32_t)address;
    uint32_t count = Flash1Size - at < DUMP_BYTES ? Flash1Size - at : DUMP_BYTES;
    uint8_t bytes[DUMP_BYTES];
    ReadSerialFlash(at, count, bytes);
    perr(":Data Flash %d bytes at 0x%08X:", (int)count, (unsigned)at);
    for (uint32_t i = 0; i < count; i++)
        perr(" %02X", bytes[i]);
    txString("\r");
    return CMD_OK;
}

int cmd_star_fwr(char *)
{
    for (const TestWrite &w : testWrites) {
        perr(":Writing Serial Flash addr0x%08X/len=%d: ", (unsigned)w.address, (int)TEST_BYTES);
        for (uint8_t b : w.bytes)
            perr(" %02X", b);
        WriteSerialFlash(w.address, TEST_BYTES, w.bytes);
        txString("   done!\r");
    }
    return CMD_OK;
}

int cmd_star_fer(char *)
{
    txString(":Erasing Serial Flash...  ");
    EraseSerialFlash();
    txString("done!\r");
    return CMD_OK;
}

// "*fser %d"; a unit past the part goes out as its low 8 bits, as always.
int cmd_star_fser(char *line)
{
    if (strncmp(line, "*fser", 5) != 0)
        return CMD_FAIL;
    char *end = nullptr;
    long unit = strtol(line + 5, &end, 10);
    if (end == line + 5)
        return CMD_FAIL;
    if (unit > INT_MAX)
        unit = INT_MAX;
    if (unit < INT_MIN)
        unit = INT_MIN;
    perr(":Erasing 64KByte sector %d of serial flash... ", (int)unit);
    SectorEraseSerialFlash((uint32_t)unit);
    txString("  done!\r");
    return CMD_OK;
}

int cmd_star_fwe(char *)
{
    SetWriteEnable();
    return CMD_OK;
}

int cmd_star_fwd(char *)
{
    ClearWriteEnable();
    return CMD_OK;
}

// The data flash against the image in RAM, 8 bytes at a time, up to the RAM
// image's imageSize (never past the buffer). After the fix-up the converted
// offset fields differ from what the flash holds, so a loaded image never
// compares equal.
int cmd_star_fcmpem(char *)
{
    uint32_t size = ZN_ExtMem_ImageSize();
    if (size > EXTMEM_BYTES)
        size = EXTMEM_BYTES;
    uint8_t bytes[COMPARE_STEP];
    for (uint32_t at = 0; at < size; at += COMPARE_STEP) {
        uint32_t n =
            (uint32_t)EXTMEM_BYTES - at < COMPARE_STEP ? (uint32_t)EXTMEM_BYTES - at : COMPARE_STEP;
        ReadSerialFlash(at, n, bytes);
        for (uint32_t i = 0; i < n; i++) {
            if (bytes[i] != ExtMemBuffer[at + i]) {
                perr(":Data Flash[%d] = 0x%02X, but ExtMemBuffer[%d] = 0x%02X\r", (int)(at + i),
                     bytes[i], (int)(at + i), ExtMemBuffer[at + i]);
                return CMD_FAIL;
            }
        }
    }
    txString(":Data Flash and ExtMemBuffer seem identical\r");
    return CMD_OK;
}
