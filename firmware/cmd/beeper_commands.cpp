// The beeper commands: beeps, alarms, repeating beeps, and the frequency,
// volume and touch-beep settings.
#include "cmd/commands.h"

#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "indicators/indicators.h"
#include "settings/eeprom.h"
#include "touch/hotspot.h"

int cmd_beep(char *line)
{
    unsigned ms = 0;
    if (sscanf(line, "beep %u", &ms) != 1)
        return CMD_FAIL;
    BeepImmediate(ms);
    return CMD_OK;
}

// The reply waits for the end of the beep; buttons keep answering meanwhile.
// A negative length is refused: read as unsigned it would be a beep of 49
// days that nothing could end.
int cmd_beepw(char *line)
{
    uint32_t ms = 0;
    if (!scanUnsigned(line + 5, &ms))
        return CMD_FAIL;
    BeepImmediate(ms);
    while (BeepActive()) {
        handle_touch();
        board_wfi();
    }
    return CMD_OK;
}

int cmd_al(char *line)
{
    int type = 0;
    unsigned ms = 0;
    if (sscanf(line, "al %d %u", &type, &ms) != 2)
        return CMD_FAIL;
    if (type < 0 || !AlarmSet((uint32_t)type))
        return CMD_FAIL;
    BeepImmediate(ms);
    return CMD_OK;
}

// Reads a decimal number at p (after optional blanks, with an optional
// sign); returns 0 if there is none. Values beyond the int range saturate.
static int readNumber(const char *p, long *out)
{
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p)
        return 0;
    *out = v;
    return 1;
}

static int clamp255(long v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (int)v;
}

int cmd_bv(char *line)
{
    const char *p = line + 2;
    bool save = true;
    if (*p == 0) {
        pout("%u\r", (unsigned)GetBeepVolume());
        return CMD_OK;
    }
    if (*p == 's') {
        save = false;
        p++;
    }
    p = skipBlanks(p);
    long v = 0;
    if (!readNumber(p, &v))
        return CMD_FAIL;
    int vol;
    if (*p == '+' || *p == '-') {
        // Bounded first so that a huge step cannot overflow the sum.
        long step = v < -1000 ? -1000 : v > 1000 ? 1000 : v;
        vol = clamp255((long)GetBeepVolume() + step);
    } else {
        if (v < 0)
            return CMD_FAIL;
        vol = clamp255(v);
    }
    SetBeepVolume((uint32_t)vol);
    if (save)
        ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_bf(char *line)
{
    const char *p = line + 2;
    bool save = true;
    if (*p == 0) {
        pout("%lu\r", (unsigned long)GetBeepFrequency());
        return CMD_OK;
    }
    if (*p == 's') {
        save = false;
        p++;
    }
    unsigned f = 0;
    if (sscanf(p, "%u", &f) != 1)
        return CMD_FAIL;
    BeepFrequency(f);
    if (save)
        ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_bMaX(char *line)
{
    unsigned m = 0;
    if (sscanf(line, "bMaX %u", &m) != 1)
        return CMD_FAIL;
    BeepMaxSet(m & 255);
    ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_bb(char *line)
{
    unsigned tens = 0;
    if (sscanf(line, "bb %u", &tens) != 1)
        return CMD_FAIL;
    beepMS = tens * 10;
    return CMD_OK;
}

int cmd_rb_alarm(char *line)
{
    unsigned on = 0, off = 0;
    int type = 0;
    if (sscanf(line, "rb %u %u %d", &on, &off, &type) != 3)
        return CMD_FAIL;
    AlarmSet(type < 0 ? (uint32_t)ALARM_NONE : (uint32_t)type);
    BeepRepeat(on, off);
    return CMD_OK;
}

int cmd_rb(char *line)
{
    unsigned on = 0, off = 0;
    if (sscanf(line, "rb %u %u", &on, &off) != 2)
        return CMD_FAIL;
    AlarmSet(ALARM_NONE);
    BeepRepeat(on, off);
    return CMD_OK;
}
