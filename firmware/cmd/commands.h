// Every command handler of the command table (dispatch_table.h). A handler
// takes the command line (it may split it in place) and returns a result
// code of parse_command.h. The table says which command each one serves and
// to which family it belongs; the handlers live beside the module they drive.
#pragma once

#include "firmware/cmd/dispatch_table.h"

// A handler that serves several rows is declared once for each.
#define COMMAND_HANDLER_DECLARE(test, kind, text, n, handler, ...) int handler(char *line);
DISPATCH_TABLE(COMMAND_HANDLER_DECLARE)
#undef COMMAND_HANDLER_DECLARE
