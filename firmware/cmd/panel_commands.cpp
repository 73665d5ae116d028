// The panel commands: the timing values, *panel, *orient and the
// adjustment screens that change the timing and the touch mapping live.
#include "cmd/commands.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "lib/gui/gui.h"
#include "panel/panel.h"
#include "settings/eeprom.h"

enum { KEY_ESC = 0x1B };

static void reply(int value)
{
    // Room for the longest int: "-2147483648" with its CR and final 0 takes 13.
    char buf[16];
    snprintf(buf, sizeof buf, "%d\r", value);
    txString(buf);
}

// "*hfp %d" and its five siblings: the value's low bits go into the RAM copy
// (0 becomes 1, which the controller's minus-one fields need) and to the
// controller at once; nothing is saved.
static int timingCommand(const char *line, uint8_t *field, uint8_t mask, void (*apply)(void))
{
    int v = 0;
    // All six command names are four characters long, hence line + 4. Without a number the command
    // answers the current value and changes nothing.
    if (sscanf(line + 4, "%d", &v) != 1) {
        reply(*field);
        return CMD_OK;
    }
    // Higher bits are dropped, not refused: 300 under mask 0xFF becomes 44, and 64 under 0x3F
    // becomes 0 and so 1.
    uint8_t b = (uint8_t)((unsigned)v & mask);
    *field = b == 0 ? 1 : b;
    // The callback takes no arguments, so the new value has to be in eepromData before the call.
    apply();
    return CMD_OK;
}

int cmd_star_hfp(char *line)
{
    return timingCommand(line, &eepromData.hfp, 0xFF, ZN_Panel_ApplyHTiming);
}

int cmd_star_hpw(char *line)
{
    return timingCommand(line, &eepromData.hpw, 0x3F, ZN_Panel_ApplyHTiming);
}

int cmd_star_hbp(char *line)
{
    return timingCommand(line, &eepromData.hbp, 0xFF, ZN_Panel_ApplyHTiming);
}

int cmd_star_vfp(char *line)
{
    return timingCommand(line, &eepromData.vfp, 0x3F, ZN_Panel_ApplyVTiming);
}

int cmd_star_vpw(char *line)
{
    return timingCommand(line, &eepromData.vpw, 0x3F, ZN_Panel_ApplyVTiming);
}

int cmd_star_vbp(char *line)
{
    return timingCommand(line, &eepromData.vbp, 0x3F, ZN_Panel_ApplyVTiming);
}

int cmd_star_panel(char *)
{
    ZN_Config_Show("VGG8048_PVLED");
    return CMD_OK;
}

int cmd_star_orient(char *line)
{
    int v = 0;
    if (sscanf(line + 7, "%d", &v) != 1) {
        reply(eepromData.orient);
        return CMD_OK;
    }
    // Keeps the value in 0 to 3: 5 becomes 1. Unlike the timing commands, this one saves at once,
    // and the save writes the settings block with whatever timing changes it holds.
    eepromData.orient = (uint8_t)((unsigned)v & 3);
    board_lcd_scan_direction(eepromData.orient);
    ZN_EEPROM_Save();
    return CMD_OK;
}

// ---------------------------------------------------------------------------
// The adjustment screen

enum { PAIR_PW, PAIR_FP, PAIR_BP };

static void timingLine(void)
{
    const SettingsBlock &e = eepromData;
    char buf[TX_BUF_SIZE];
    // The totals add the visible size to the three blanking values: with 800 columns, 40 + 48 + 40
    // gives an HTOT of 928.
    snprintf(buf, sizeof buf,
             "hfp %2d  hpw %2d  hbp %2d (HTOT %3d) / vfp %2d  vpw %2d  vbp %2d (VTOT %3d)\r", e.hfp,
             e.hpw, e.hbp, e.hfp + e.hpw + e.hbp + LCD_XSIZE, e.vfp, e.vpw, e.vbp,
             e.vfp + e.vpw + e.vbp + LCD_YSIZE);
    txNotify(buf);
}

static void testPattern(void)
{
    // The previous pen size is kept and put back, so later drawing is not affected.
    uint8_t pen = GUI_SetPenSize(1);
    // Two diagonals and a diamond, laid out for 800 by 480. They reach the corners and the middle
    // of the edges, where a shifted or cut picture shows first.
    GUI_DrawLine(0, 0, 799, 479);
    GUI_DrawLine(799, 0, 0, 479);
    GUI_DrawLine(0, 240, 400, 0);
    GUI_DrawLine(400, 0, 799, 240);
    GUI_DrawLine(0, 240, 400, 479);
    GUI_DrawLine(400, 479, 799, 240);
    GUI_SetPenSize(pen);
}

static void step(uint8_t *v, int by)
{
    // Computed as int, since a byte at 0 would wrap to 255 on a step down. The result stays within
    // 1 and PANEL_TIMING_MAX_ADJ.
    int n = *v + by;
    if (n < 1)
        n = 1;
    if (n > PANEL_TIMING_MAX_ADJ)
        n = PANEL_TIMING_MAX_ADJ;
    *v = (uint8_t)n;
}

// The adjustment loop: blocks the main loop while it waits for keys from the
// host. With keysAdjust 0 the keys are read and echoed but change nothing.
static int adjustScreen(const char *title, int keysAdjust)
{
    txString(":\r");
    txString(title);
    txString(":Keypad 4/6 horizontal -/+, 8/2 vertical -/+\r");
    txString(":Hit w for pulse width, f for front porch b for back porch\r");
    txString(":(return or escape to end, ! to save changes and quit)\r");
    txString("\r");
    timingLine();
    testPattern();

    SettingsBlock &e = eepromData;
    // Until w, f or b is pressed, the keys move the back porches.
    int pair = PAIR_BP;
    for (;;) {
        uint8_t c = waitChar();
        txString("\r");
        // Leaving this way keeps the changes in the RAM copy and the controller without saving
        // them.
        if (c == '\r' || c == KEY_ESC)
            return CMD_OK;
        if (c == '!') {
            ZN_EEPROM_Save();
            return CMD_OK;
        }
        // Chosen from the pair before the key is examined, so w, f or b takes effect from the next
        // key on.
        uint8_t *h = pair == PAIR_PW ? &e.hpw : pair == PAIR_FP ? &e.hfp : &e.hbp;
        uint8_t *v = pair == PAIR_PW ? &e.vpw : pair == PAIR_FP ? &e.vfp : &e.vbp;
        if (c == 'w')
            pair = PAIR_PW;
        else if (c == 'f')
            pair = PAIR_FP;
        else if (c == 'b')
            pair = PAIR_BP;
        else if (keysAdjust && c == '4')
            step(h, -1);
        else if (keysAdjust && c == '6')
            step(h, 1);
        else if (keysAdjust && c == '8')
            step(v, -1);
        else if (keysAdjust && c == '2')
            step(v, 1);
        // Runs after an unknown key too, so the host gets a status line for whatever it sends
        // until it quits.
        timingLine();
        ZN_Panel_ApplyHTiming();
        ZN_Panel_ApplyVTiming();
    }
}

int cmd_star_paneladj(char *)
{
    return adjustScreen(":Panel Timing Adjustment\r", 1);
}

// With adjusting off, w, f and b still switch the pair and the timing line is still sent, but the
// digits change nothing. The "!" key saves here as well.
int cmd_star_touchadj(char *)
{
    return adjustScreen(":Touch Operation Adjustment\r", 0);
}
