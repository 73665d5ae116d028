// The meter commands: md, mv.
#include "cmd/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/bitmap.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "panel/scan_wait.h"
#include "widgets/meter.h"

// Hands the unparsed line to meterDefine, which does the reading and checking; its zero result
// becomes CMD_FAIL.
int cmd_md(char *line)
{
    return meterDefine(line) ? CMD_OK : CMD_FAIL;
}

int cmd_mv(char *line)
{
    int n = 0, value = 0;
    // Both numbers are required. The meter number is not range-checked here but passed on, and a
    // zero from meterValue fails the command.
    if (sscanf(line, "mv %d %d", &n, &value) != 2)
        return CMD_FAIL;
    return meterValue(n, value) ? CMD_OK : CMD_FAIL;
}
