/*
 * Forwards command lines through an installable dispatcher table.
 */
#include "core/command_line.h"

static const CommandOps *commandOps;

void commandSetOps(const CommandOps *ops)
{
    // Only the pointer is kept, so the table must persist.
    commandOps = ops;
}

int commandRunLine(char *line)
{
    return commandOps ? commandOps->runLine(line) : CMD_FAIL;
}
