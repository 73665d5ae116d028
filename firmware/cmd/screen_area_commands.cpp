// Saving and restoring screen areas: ws, wr.
#include "cmd/commands.h"

#include <cstdio>

#include "board/board.h"
#include "core/command_line.h"
#include "graphics/screen_area.h"
#include "lib/gui/gui.h"

// Both commands parse coordinates and a slot, and turn the screen-area call's success into the
// result code.
int cmd_ws(char *line)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, slot = 0;
    sscanf(line, "ws %d%d%d%d%d", &x0, &y0, &x1, &y1, &slot);
    return ZN_SaveScreenArea(slot, x0, y0, x1, y1) ? CMD_OK : CMD_FAIL;
}

int cmd_wr(char *line)
{
    int x = 0, y = 0, slot = 0;
    // Numbers left out stay 0: "wr 5 6" restores slot 0 at 5,6.
    sscanf(line, "wr %d%d%d", &x, &y, &slot);
    return ZN_RestoreScreenArea(slot, x, y) ? CMD_OK : CMD_FAIL;
}
