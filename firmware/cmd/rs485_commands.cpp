// The addressed-mode and binary-report commands: *rs485, *rs485 off, Q and
// *binr.
#include "core/rs485.h"

#include <cstdio>

#include "cmd/commands.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "settings/eeprom.h"

// An address digit as the master writes it: 0-9 or upper-case A-F.
static int addressDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "*rs485 %c%c%c": start-of-frame character and two address digits. The
// confirmation goes out before the mode starts (unprefixed, unless the
// module was already on the bus) and stands for the ">".
int cmd_star_rs485(char *line)
{
    char sof = 0;
    char h = 0;
    char l = 0;
    if (sscanf(line, "*rs485 %c%c%c", &sof, &h, &l) != 3)
        return CMD_FAIL;
    int hi = addressDigit(h);
    int lo = addressDigit(l);
    if (hi < 0 || lo < 0)
        return CMD_FAIL;
    eepromData.rs485Sof = (uint8_t)sof;
    eepromData.rs485Adr = (uint8_t)(hi << 4 | lo);
    perr("RS485 Mode SOF 0x%02X (%c) ADR %02X\r", (unsigned)eepromData.rs485Sof, sof,
         (unsigned)eepromData.rs485Adr);
    eepromData.rs485Mode = SETTING_Z;
    eepromData.mainPort = 1;
    Init_485mode();
    ZN_EEPROM_Save();
    return CMD_OK;
}

// The host port stays where it is: the master hears the ">" on the bus.
int cmd_star_rs485_off(char *)
{
    perr("RS485 OFF ADR %02X\r", (unsigned)eepromData.rs485Adr);
    eepromData.rs485Adr = 0xFF;
    eepromData.rs485Mode = 0xFF;
    ZN_EEPROM_Save();
    Init_485mode();
    return CMD_OK;
}

// The master collects what the module holds for it; with nothing held the
// reply is the ">".
int cmd_Q(char *)
{
    if (anythingToTx())
        txSavedBuf();
    return CMD_OK;
}

int cmd_star_binr(char *line)
{
    int n = 0;
    if (sscanf(line, "*binr %d", &n) != 1)
        return CMD_FAIL;
    binaryResponses = (uint8_t)n;
    txString(n == 1 ? "on\r" : "off\r");
    return CMD_OK;
}
