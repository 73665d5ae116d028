// The command dispatcher: every command line, from the host or from a macro,
// is recognised by the command table (dispatch_table.h), run by its handler
// and answered with a result code.
#pragma once

#include "firmware/cmd/dispatch.h"
#include "firmware/core/command_line.h"

// A command handler. It may split the line in place, except when it returns
// CMD_CONTINUE: the later entries must see the line as it came.
typedef int (*CmdHandler)(char *line);

// Runs the line (NUL-terminated, CR and trailing comment removed; a binary
// command as its length byte and payload) and returns its result code, never
// CMD_CONTINUE. An empty or unmatched line gives CMD_FAIL.
int parse_command(char *line);

// A command line as the host or a macro gives it (CR removed): its trailing
// comment is cut off and the rest run; a line that was nothing but a comment
// succeeds and does nothing.
int runCommandLine(char *line);

// parse_command with its handlers given by table row (DISPATCH_ROWS of them)
// and the RS-485 addressed mode stated.
int dispatchRun(char *line, const CmdHandler *handlers, bool rs485);
