// Waiting for the scan: wvr, wrf.
#include "cmd/commands.h"

#include <cstdio>

#include "board/board.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "graphics/gfx_state.h"
#include "panel/panel.h"
#include "panel/scan_wait.h"

// Both commands parse a row and wait through wvr(): the first takes it as given, or 0 without a
// number, the second needs two numbers.
int cmd_wvr(char *line)
{
    int y = 0;
    sscanf(line + 3, "%d", &y);
    wvr(y);
    return CMD_OK;
}

int cmd_wrf(char *line)
{
    int x = 0, y = 0;
    if (sscanf(line + 3, "%d %d", &x, &y) != 2) {
        txNotify(":Incorrect parameters\r");
        return CMD_FAIL;
    }
    // y counts from the origin: 10 with Origin_Y 20 gives 30.
    wvr(addSat32(y, Origin_Y));
    return CMD_OK;
}
