// Touch settings and the diagnostic commands that read the controller.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "cmd/commands.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "settings/eeprom.h"
#include "touch/touch.h"
#include "touch/touch_io.h"

enum {
    TOUCHPARM_MAX = 20,
    TD_PERIOD_MS = 100,
    TD_QUIET_MS = 5000,
    TD2_MS = 6000,
    TTT_SAMPLES = 10,
    TR_POLL_MS = 2,
    TR_FIRST_MS = 5000,
    TR_LIMIT_MS = 10000,
    TR_STEADY = 3,   // counts between polls for a reading to count as steady
    TR_NO_READING = 4095,
};

int cmd_tclr(char *)
{
    ClearTtrace();
    return CMD_OK;
}

int cmd_typematic(char *line)
{
    int delay = 0, repeat = 0;
    if (sscanf(line, "typematic %d %d", &delay, &repeat) == 2) {
        if (delay > 255 || repeat > 255)
            return CMD_FAIL;
        eepromData.typematicDelay = (uint8_t)delay;
        eepromData.typematicRepeat = (uint8_t)repeat;
        perr("Delay %dms, Repeat %dms\r", eepromData.typematicDelay * 10,
             eepromData.typematicRepeat * 10);
        ZN_EEPROM_Save();
        return CMD_OK;
    }
    perr("Delay %dms, Repeat %dms\r", eepromData.typematicDelay * 10,
         eepromData.typematicRepeat * 10);
    return CMD_OK;
}

int cmd_star_touchParm(char *line)
{
    int samples = 0, span = 0;
    if (sscanf(line, "*touchParm %d %d", &samples, &span) == 2) {
        if (samples > TOUCHPARM_MAX || span > TOUCHPARM_MAX) {
            txString(":Values too high\r");
            return CMD_FAIL;
        }
        eepromData.tsamp = (uint8_t)samples;
        eepromData.tspan = (uint8_t)span;
        perr(":Samples = %d, Max span = %d\r", samples, span);
        ZN_EEPROM_Save();
        return CMD_OK;
    }
    perr(":Samples = %d, Max span = %d\r", eepromData.tsamp, eepromData.tspan);
    return CMD_OK;
}

int cmd_star_debounce(char *line)
{
    unsigned v = 0;
    if (sscanf(line, "*debounce %u", &v) == 1) {
        eepromData.debounce = (uint32_t)v;
        ZN_EEPROM_Save();
    }
    perr("Debounce = %dms\r", (int)eepromData.debounce);
    return CMD_OK;
}

// The byte and word settings: a value is stored (as many low bits as the
// field holds) and saved, no value asks for the stored one.
template <typename Field>
static int fieldSetting(const char *line, const char *pattern, Field *field)
{
    int v = 0;
    if (sscanf(line, pattern, &v) == 1) {
        *field = (Field)v;
        ZN_EEPROM_Save();
    } else {
        perr("%d\r", (int)*field);
    }
    return CMD_OK;
}

int cmd_star_tspan(char *line)
{
    return fieldSetting(line, "*tspan %d", &eepromData.tspan);
}
int cmd_star_tsamp(char *line)
{
    return fieldSetting(line, "*tsamp %d", &eepromData.tsamp);
}
int cmd_star_tcTimeout(char *line)
{
    return fieldSetting(line, "*tcTimeout %d", &eepromData.tcTimeout);
}
int cmd_star_tplo(char *line)
{
    return fieldSetting(line, "*tplo %d", &eepromData.tplo);
}
int cmd_star_tphi(char *line)
{
    return fieldSetting(line, "*tphi %d", &eepromData.tphi);
}

int cmd_star_tpDeltaLim(char *line)
{
    return fieldSetting(line, "*tpDeltaLim %d", &eepromData.tpDeltaLim);
}

int cmd_star_touchSwap(char *line)
{
    int v = 0;
    if (sscanf(line, "*touchSwap %d", &v) == 1) {
        eepromData.touchSwap = v != 0 ? 1 : 0;
        ZN_EEPROM_Save();
    } else {
        perr("%d\r", eepromData.touchSwap);
    }
    return CMD_OK;
}

int cmd_star_touchMode(char *line)
{
    int v = 0;
    char word[9];
    if (sscanf(line, "*touchMode %d", &v) == 1) {
        eepromData.touchMode = (uint8_t)v;
        ZN_EEPROM_Save();
        return CMD_OK;
    }
    if (sscanf(line, "*touchMode %8s", word) == 1) {
        int mode = 0;
        if (strchr(word, 'P'))
            mode += TOUCH_MODE_P;
        if (strchr(word, 'L'))
            mode += TOUCH_MODE_L;
        if (strchr(word, 'W'))
            mode += TOUCH_MODE_W;
        if (strchr(word, 'S'))
            mode = 0;
        eepromData.touchMode = (uint8_t)mode;
        ZN_EEPROM_Save();
        return CMD_OK;
    }
    uint8_t m = eepromData.touchMode;
    if (m == 0)
        perr("S--- (0)\r");
    else
        perr("-%c%c%c (%d)\r", (m & TOUCH_MODE_L) ? 'L' : '-', (m & TOUCH_MODE_P) ? 'P' : '-',
             (m & TOUCH_MODE_W) ? 'W' : '-', m);
    return CMD_OK;
}

int cmd_star_getTouch(char *)
{
    uint32_t x = 0, y = 0;
    // The sampler shares the controller: keep the tick out of the exchange.
    uint32_t irq = board_irq_save();
    ReadTouch(&x, &y);
    board_irq_restore(irq);
    perr("X=%d, Y=%d\r", (int)x, (int)y);
    return CMD_OK;
}

int cmd_star_ever(char *)
{
    if (ZN_Touch_ever_reset())
        txString("touched\r");
    return CMD_OK;
}

int cmd_star_debugTouch(char *)
{
    return CMD_OK;
}

int cmd_star_tt(char *)
{
    TouchShowTtrace();
    return CMD_OK;
}

// The pressure figure of the diagnostics, in signed arithmetic.
static int32_t signedPressure(int32_t x, int32_t y, int32_t z1, int32_t z2)
{
    int32_t q = z1 != 0 ? (z2 * 256) / z1 : -1;
    return ((y * 130) >> 10) + ((x * (q - 256)) >> 10);
}

int cmd_star_ttt(char *)
{
    enableTouch(0);
    while (!GetPenState())
        board_wfi();
    ttrace(0, 0, 0);
    uint32_t x = 0, y = 0, z1 = 0, z2 = 0;
    for (int i = 0; i < TTT_SAMPLES; i++) {
        ReadTouchX2(&x);
        ReadTouchY2(&y);
        ReadTouchZ(&z1, &z2);
        ttrace((int32_t)x, (int32_t)y,
               signedPressure((int32_t)x, (int32_t)y, (int32_t)z1, (int32_t)z2));
    }
    ttrace(1, 1, 1);
    for (int i = 0; i < TTT_SAMPLES; i++) {
        ZN_Delay(1);
        ReadTouchX2(&x);
        ReadTouchY2(&y);
        ttrace((int32_t)x, (int32_t)y,
               signedPressure((int32_t)x, (int32_t)y, (int32_t)z1, (int32_t)z2));
    }
    enableTouch(1);
    TouchShowTtrace();
    return CMD_OK;
}

int cmd_star_td(char *)
{
    perr("TouchSwap = %d\r", eepromData.touchSwap);
    uint32_t quiet = 0;
    while (quiet < TD_QUIET_MS) {
        ZN_Delay(TD_PERIOD_MS);
        quiet += TD_PERIOD_MS;
        uint8_t pen;
        int32_t x, y;
        ZN_Touch_Get_State(&pen, &x, &y);
        if (pen != 1)
            continue;
        uint32_t lp = 0, ts = 0;
        ZN_Touch_Info(&lp, nullptr, nullptr, &ts);
        perr("X=%3d:Y=%3d:P=%3d:S=%d:t%d\r", (int)x, (int)y, (int)lp, (int)ts, GetPenState());
        quiet = 0;
    }
    return CMD_OK;
}

int cmd_star_td2(char *)
{
    Deadline end = deadlineIn(TD2_MS);
    uint32_t shown = 0xFFFFFFFFu;
    for (;;) {
        uint32_t left = deadlineLeft(end);
        if (left == 0)
            break;
        if (left % TD_PERIOD_MS == 0 && left != shown) {
            uint8_t pen;
            int32_t x, y;
            ZN_Touch_Get_State(&pen, &x, &y);
            perr("%d %03X:%03X\r", pen, (unsigned)x, (unsigned)y);
            shown = left;
        }
        board_wfi();
    }
    return CMD_FAIL;
}

static uint32_t diff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

int cmd_star_tr(char *)
{
    enableTouch(0);
    uint32_t prevX = TR_NO_READING, prevY = TR_NO_READING;
    Deadline end = deadlineIn(TR_FIRST_MS);
    while (!deadlinePassed(end)) {
        if (GetPenState()) {
            uint32_t x = 0, y = 0, z1 = 0, z2 = 0;
            ReadTouch(&x, &y);
            ReadTouchZ(&z1, &z2);
            if (diff(x, prevX) <= TR_STEADY && diff(y, prevY) <= TR_STEADY) {
                int32_t q = z1 != 0 ? (int32_t)(z2 * 256) / (int32_t)z1 : -1;
                perr("%3d,%3d,%5d\r", (int)x, (int)y, (int)((int32_t)x * (q - 256) / 256));
            }
            prevX = x;
            prevY = y;
            end = deadlineIn(TR_LIMIT_MS);
        } else {
            prevX = prevY = TR_NO_READING;
        }
        ZN_Delay(TR_POLL_MS);
    }
    enableTouch(1);
    return CMD_OK;
}
