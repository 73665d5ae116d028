// The bitmap button commands: bd, bc, ssb.
#include "cmd/commands.h"

#include <cstdio>
#include <cstring>

#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "touch/hotspot.h"
#include "touch/touch_hooks.h"
#include "widgets/button.h"

int cmd_bd(char *line)
{
    int n = 0, x = 0, y = 0, kind = 0, used = 0;
    // %n does not count towards sscanf's result, so four numbers give 4; used then marks where the
    // rest of the line starts, which cmd_ButtonDefine parses.
    if (sscanf(line, "bd %d %d %d %d%n", &n, &x, &y, &kind, &used) != 4)
        return CMD_FAIL;
    int32_t sx = addSat32(x, Origin_X), sy = addSat32(y, Origin_Y);
    return cmd_ButtonDefine(line + used, n, sx, sy, kind) ? CMD_OK : CMD_FAIL;
}

int cmd_bc(char *line)
{
    int n = 0;
    if (sscanf(line, "bc %d", &n) != 1 || n < 0 || n >= BUTTONS)
        return CMD_FAIL;
    return ZN_Touch_HotSpot_Unset(n) ? CMD_OK : CMD_FAIL;
}

int cmd_ssb(char *line)
{
    int n = 0, state = 0;
    // The range check must come before n indexes TouchHotSpots and buttonInfo.
    if (sscanf(line, "ssb %d %d", &n, &state) != 2 || n < 0 || n >= BUTTONS || state < 0 ||
        state > 1)
        return CMD_FAIL;
    int type = TouchHotSpots[n].type;
    if (type == HS_MOMENTARY || type == HS_TOGGLE) {
        // An enabled button gets the opposite of the requested state before updateSpot runs; a
        // disabled one stores the request as it is, without that call. "ssb 3 1" thus writes 0 or
        // 1 here. Other hotspot types are left alone and still answer CMD_OK.
        buttonInfo[n].state = (uint8_t)(state ^ 1);
        updateSpot(1, n, 0, 0, 0, 0);
    } else if (type == HS_MOMENTARY + HS_DISABLED_OFFSET ||
               type == HS_TOGGLE + HS_DISABLED_OFFSET) {
        buttonInfo[n].state = (uint8_t)state;
    }
    return CMD_OK;
}
