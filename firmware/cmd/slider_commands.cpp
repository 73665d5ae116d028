// The linear slider commands: sl, sv.
#include "cmd/commands.h"

#include <cstdio>

#include "content/image.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "panel/scan_wait.h"
#include "touch/hotspot.h"
#include "widgets/slider.h"

// Parses the linear slider commands and lets the widget code do the work, its success or failure
// becoming the result code.
int cmd_sl(char *line)
{
    int v[11];
    // All 11 numbers are required, since v holds no defaults; "%d%d" still splits them at the
    // space.
    if (sscanf(line, "sl %d %d %d %d %d %d %d %d %d %d%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
               &v[6], &v[7], &v[8], &v[9], &v[10]) != 11)
        return CMD_FAIL;
    // The origin moves only the position, v[2] and v[3].
    return ZN_Slider_Setup(v[0], v[1], addSat32(v[2], Origin_X), addSat32(v[3], Origin_Y), v[4],
                           v[5], v[6], v[7], v[8], v[9], v[10])
               ? CMD_OK
               : CMD_FAIL;
}

// sv n value
int cmd_sv(char *line)
{
    int n = 0, value = 0;
    // "sv 3" converts one number and fails, leaving the slider unchanged.
    if (sscanf(line, "sv %d %d", &n, &value) != 2)
        return CMD_FAIL;
    return ZN_Slider_SetValue(n, value) ? CMD_OK : CMD_FAIL;
}
