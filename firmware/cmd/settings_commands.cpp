// The EEPROM inspection commands. They read and write the chip itself, not
// the RAM copy: after *eec the dump shows zeros while the module still runs
// on its settings in RAM.
#include <cstdint>
#include <cstdio>

#include "cmd/commands.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "settings/eeprom.h"

enum {
    DUMP_BYTES = EEPROM_BLOCK_SIZE + 4,   // the block and the 4 bytes after it
    DUMP_PER_LINE = 8,
};

static_assert(DUMP_BYTES % DUMP_PER_LINE == 0);

static char dumpChar(uint8_t b)
{
    return b >= 0x21 && b <= 0x79 ? (char)b : '.';
}

int cmd_star_eer(char *line)
{
    unsigned address = 0;
    if (sscanf(line, "*eer %x", &address) != 1)
        return CMD_FAIL;
    uint8_t a = (uint8_t)address;
    perr("%02X = %02X\r", a, EEpromRead(a));
    return CMD_OK;
}

int cmd_star_eew(char *line)
{
    unsigned address = 0, value = 0;
    if (sscanf(line, "*eew %x %x", &address, &value) != 2)
        return CMD_FAIL;
    uint8_t a = (uint8_t)address;
    EEpromWrite(a, (uint8_t)value);
    perr("%02X = %02X\r", a, EEpromRead(a));
    return CMD_OK;
}

// Each piece of a line is its own transmission; in RS-485 addressed mode
// each carries its own bus prefix.
int cmd_star_eed(char *)
{
    uint8_t bytes[DUMP_BYTES];
    EEpromReadBlock(0, bytes, DUMP_BYTES);
    for (int at = 0; at < DUMP_BYTES; at += DUMP_PER_LINE) {
        perr("%02X:", at);
        for (int i = 0; i < DUMP_PER_LINE; i++)
            perr(" %02X", bytes[at + i]);
        txString(" ");
        for (int i = 0; i < DUMP_PER_LINE; i++)
            perr("%c", dumpChar(bytes[at + i]));
        txString("\r");
    }
    return CMD_OK;
}

int cmd_star_eec(char *)
{
    ZN_EEPROM_Clear();
    return CMD_OK;
}

int cmd_star_ees(char *)
{
    ZN_EEPROM_Save();
    return CMD_OK;
}
