// The circular slider command: slc.
#include "cmd/commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "graphics/gfx_state.h"
#include "panel/scan_wait.h"
#include "touch/hotspot.h"
#include "widgets/slider.h"
#include "widgets/slider_circ.h"

// Parses the circular slider commands and passes their numbers to the widget code, whose success
// or failure becomes the result code.
int cmd_slc(char *line)
{
    int v[15];
    // v starts uninitialised, so nothing may read it unless all 15 numbers were converted.
    if (sscanf(line, "slc %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
               &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
               &v[14]) != 15)
        return CMD_FAIL;
    // Only v[2] and v[3] are shifted by the origin: 10 with Origin_X 100 becomes 110.
    return CircSliderSetup(v[0], v[1], addSat32(v[2], Origin_X), addSat32(v[3], Origin_Y), v[4],
                           v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14])
               ? CMD_OK
               : CMD_FAIL;
}

// svc n value
int cmd_svc(char *line)
{
    int n = 0, value = 0;
    // A missing value fails here, before the slider is touched.
    if (sscanf(line, "svc %d %d", &n, &value) != 2)
        return CMD_FAIL;
    return CircSetVarsAndDraw(n, value) ? CMD_OK : CMD_FAIL;
}
