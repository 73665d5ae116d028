// The calibration commands: tc, *RT, *autoCal.
#include "cmd/commands.h"

#include <cstdio>

#include "board/board.h"
#include "cmd/calibration_ui.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "graphics/gfx_state.h"
#include "graphics/screen.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "settings/eeprom.h"
#include "touch/calibration.h"
#include "touch/touch.h"

// doCalibration returns no result, so a run that timed out also answers CMD_OK and has the screen
// cleared.
int cmd_tc(char *)
{
    doCalibration();
    GUIDEMO_Clear(0);
    return CMD_OK;
}

int cmd_star_RT(char *)
{
    ZN_Touch_Calibrate_Default();
    return CMD_OK;
}

int cmd_star_autoCal(char *line)
{
    int v = 0;
    if (sscanf(line, "*autoCal %d", &v) == 1) {
        // Any non-zero number is stored as SETTING_ON and zero as 0xFF. The query compares with
        // SETTING_ON, so every other stored byte reads back as 0.
        eepromData.autoCal = v != 0 ? SETTING_ON : 0xFF;
        ZN_EEPROM_Save();
    } else {
        perr("%d\r", eepromData.autoCal == SETTING_ON ? 1 : 0);
    }
    return CMD_OK;
}
