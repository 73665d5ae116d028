// System and diagnostics commands: identification, start-up settings
// (power-on and demo macros, splash, configuration name), restarts, waits,
// the temperature, the register window, the receive trace, the reply-code
// words the line taker substitutes, the comment line and the accepted no-op
// words.
#include <cstdio>
#include <cstring>

#include "core/command_line.h"
#include "firmware/board/board.h"
#include "firmware/cmd/commands.h"
#include "firmware/content/content.h"
#include "firmware/core/host_link.h"
#include "firmware/core/host_trace.h"
#include "firmware/core/text_routines.h"
#include "firmware/core/tick.h"
#include "firmware/core/version.h"
#include "firmware/settings/eeprom.h"
#include "firmware/touch/hotspot.h"
#include "firmware/touch/temperature.h"
#include "firmware/touch/touch.h"
#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"

// Touch debug level; the touch sampler, calibration and hot spots read it.

namespace {

// *sht prints from a copy so that its own transmissions, which the link
// traces as well, do not change what it prints.
uint8_t traceCopy[TRACE_BYTES];

char shownChar(uint8_t c)
{
    return c <= 0x20 ? '.' : (char)c;
}

enum {
    MACRO_NAME_MAX = 31,
    MACRO_NONE = 0,
    MACRO_NONE_TOO = 255,   // also means no power-on macro
    ESC = 0x1B,
};

void answerNumber(int value)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%d\r", value);
    txString(buf);
}

// A macro number given by number or name, which must exist.
int existingMacro(const char *text, int *number)
{
    if (!convertStringtoIndexMacro(text, number))
        return 0;
    return ZN_GetMacro(*number) != nullptr;
}

void outsideWindow(uint32_t offset)
{
    char buf[80];
    snprintf(buf, sizeof buf, ":Offset 0x%lx is outside the register window\r",
             (unsigned long)offset);
    txString(buf);
}

}   // namespace

int cmd_vers(char *)
{
    // One transmission: on an RS-485 bus each carries its own prefix.
    char version[64];
    ZN_Copy_Version(version);
    strcat(version, "\r");
    txString(version);
    return CMD_OK;
}

int cmd_star_firmware(char *)
{
    char text[sizeof eepromData.firmware + 1];
    bool ended = false;
    for (size_t i = 0; i < sizeof eepromData.firmware; i++) {
        uint8_t c = eepromData.firmware[i];
        if (c == 0)
            ended = true;
        text[i] = (!ended && c >= 0x20 && c <= 0x7E) ? (char)c : '?';
    }
    text[sizeof eepromData.firmware] = 0;
    char buf[16];
    snprintf(buf, sizeof buf, "\"%s\"\r", text);
    txString(buf);
    return CMD_OK;
}

int cmd_star_config(char *line)
{
    if (strncmp(line, "*config \"", 9) == 0) {
        char *text = escstr(line + 8, '"');
        if (!text)
            return CMD_FAIL;
        // Fills the field NUL-padded; a text of the field's full length has no NUL.
        size_t n = strlen(text);
        if (n > sizeof eepromData.config)
            n = sizeof eepromData.config;
        memset(eepromData.config, 0, sizeof eepromData.config);
        memcpy(eepromData.config, text, n);
        ZN_EEPROM_Save();
        return CMD_OK;
    }
    ZN_Config_Show("(not set)");
    return CMD_OK;
}

int cmd_star_PONMAC(char *line)
{
    char name[MACRO_NAME_MAX + 1];
    int q = 0;
    int items = sscanf(line, "*PONMAC %31s %d", name, &q);
    if (items < 1) {
        answerNumber(eepromData.PONMAC);
        return CMD_OK;
    }
    int n = 0;
    if (!convertStringtoIndexMacro(name, &n))
        return CMD_FAIL;
    if (n == MACRO_NONE || n == MACRO_NONE_TOO) {
        eepromData.PONMAC = 0;
        eepromData.quietStart = 0xFF;
    } else {
        if (ZN_GetMacro(n) == nullptr)
            return CMD_FAIL;
        eepromData.PONMAC = (uint8_t)n;
    }
    if (items == 2 && q == 1)
        eepromData.quietStart = SETTING_ON;
    ZN_EEPROM_Save();
    if (items == 2)
        answerNumber(eepromData.PONMAC);
    return CMD_OK;
}

int cmd_star_DEMOMAC(char *line)
{
    char name[MACRO_NAME_MAX + 1];
    if (sscanf(line, "*DEMOMAC %31s", name) != 1) {
        answerNumber(eepromData.demoMacro);
        return CMD_OK;
    }
    int n = 0;
    if (!existingMacro(name, &n))
        return CMD_FAIL;
    eepromData.demoMacro = (uint8_t)n;
    ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_star_SPL(char *line)
{
    int n = 0;
    if (sscanf(line, "*SPL %d", &n) != 1) {
        answerNumber(eepromData.splashOn == SETTING_ON ? eepromData.SPL : 0);
        return CMD_OK;
    }
    if (n == 0) {
        eepromData.SPL = 0;
        eepromData.splashOn = 0;
    } else {
        if (ZN_GetExtBitmap(n) == nullptr)
            return CMD_FAIL;
        eepromData.SPL = (uint8_t)n;
        eepromData.splashOn = SETTING_ON;
    }
    ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_star_RESET(char *)
{
    board_watchdog_restart();
}

// Byte 0 holds the block's validity marker: cleared, the next start runs on
// the defaults.
int cmd_star_MFGRESET(char *)
{
    EEpromWrite(0, 0);
    board_watchdog_restart();
}

int cmd_star_rst(char *)
{
    rxReset();
    return CMD_OK;
}

// On a bus the wait always runs out: an ESC there may be meant for another
// module.
// A negative time is refused rather than read as 49 days.
int cmd_w(char *line)
{
    uint32_t ms = 0;
    if (!scanUnsigned(line + 1, &ms))
        return CMD_FAIL;
    Deadline end = deadlineIn(ms);
    while (!deadlinePassed(end)) {
        handle_touch();
        if (!rs485Active() && escapeLinePending())
            break;
        board_wfi();
    }
    return CMD_OK;
}

// A board without a touch controller answers all ones on both channels,
// which no sensor can produce: say so instead of reporting -273 degrees.
int cmd_temp(char *)
{
    uint32_t r0 = ReadTemp(0);
    uint32_t r1 = ReadTemp(1);
    if (r0 == TEMP_NO_ANSWER && r1 == TEMP_NO_ANSWER) {
        txNotify(":No answer from the touch controller\r");
        return CMD_FAIL;
    }
    char buf[24];
    ZN_Temp_Format(buf, sizeof buf, ZN_Temp_Tenths(r0, r1));
    txNotify(buf);
    return CMD_OK;
}

// Level 2 puts the kit in the small mono font for the pressure display; the
// font the host chose stays the current entry.
int cmd_star_debug(char *line)
{
    int level = 0;
    if (sscanf(line, "*debug %d", &level) != 1)
        return CMD_FAIL;
    debug_touch = (uint32_t)level;
    if (level == 2) {
        GUI_SetFont(&GUI_FontMono10AA4);
        txString(":Display pressure option; font set to m10\r");
    }
    return CMD_OK;
}

int cmd_star_R(char *line)
{
    unsigned offset = 0;
    if (sscanf(line, "*R %x", &offset) != 1)
        return CMD_FAIL;
    uint32_t value = 0;
    if (!board_reg_read(offset, &value)) {
        outsideWindow(offset);
        return CMD_FAIL;
    }
    char buf[40];
    snprintf(buf, sizeof buf, "Reg 0x%08lx = %08lx\r", (unsigned long)(PERIPHERAL_BASE + offset),
             (unsigned long)value);
    txString(buf);
    return CMD_OK;
}

int cmd_star_W(char *line)
{
    unsigned offset = 0, value = 0;
    if (sscanf(line, "*W %x %x", &offset, &value) != 2)
        return CMD_FAIL;
    uint32_t back = 0;
    if (!board_reg_write(offset, value) || !board_reg_read(offset, &back)) {
        outsideWindow(offset);
        return CMD_FAIL;
    }
    char buf[40];
    snprintf(buf, sizeof buf, "Reg 0x%08lX <- %08lX\r", (unsigned long)(PERIPHERAL_BASE + offset),
             (unsigned long)back);
    txString(buf);
    return CMD_OK;
}

int cmd_star_sht(char *)
{
    int records = traceSnapshot(traceCopy);
    if (records > TRACE_BYTES / 2)
        records = TRACE_BYTES / 2;
    for (int i = 0; i < records; i++) {
        uint8_t type = traceCopy[2 * i];
        uint8_t value = traceCopy[2 * i + 1];
        switch (type) {
        case TRACE_TX:
            pout("txInt *txPtr = 0x%02x ('%c')\r", value, shownChar(value));
            break;
        case TRACE_RX:
            pout("rxInt data = 0x%02x ('%c')\r", value, shownChar(value));
            break;
        case TRACE_XOFF:
            pout("Sent XOFF\r");
            break;
        case TRACE_RXSTRING:
            pout("rxString %d long\r", value);
            break;
        case TRACE_TXSTRING:
            pout("txString '%c'\r", (char)value);
            break;
        default:
            break;
        }
    }
    return CMD_OK;
}

// The line taker puts these words in place of a line it could not take.
int cmd_star_SERR(char *)
{
    return CMD_FAIL;
}

int cmd_star_IERR(char *)
{
    return CMD_IERR;
}

// A comment line is normally cut away before it gets here; if one arrives
// whole, it is accepted and does nothing.
int cmd_comment(char *)
{
    return CMD_OK;
}

// Accepted words that do nothing.
int cmd_sb(char *)
{
    return CMD_OK;
}

int cmd_su(char *)
{
    return CMD_OK;
}

int cmd_SB(char *)
{
    return CMD_OK;
}

int cmd_SU(char *)
{
    return CMD_OK;
}
