// The command dispatcher.
#include "firmware/cmd/parse_command.h"

#include "firmware/cmd/commands.h"
#include "firmware/core/host_link.h"
#include "firmware/core/text_routines.h"

namespace {

// Each line loses its trailing comment, is matched to a table row and goes to the handler at that
// row's index. The array expands from DISPATCH_TABLE, so its order follows the table's.
#define DISPATCH_HANDLER(test, kind, text, n, handler, ...) handler,
const CmdHandler cmdHandlers[DISPATCH_ROWS] = {DISPATCH_TABLE(DISPATCH_HANDLER)};
#undef DISPATCH_HANDLER

}   // namespace

int dispatchRun(char *line, const CmdHandler *handlers, bool rs485)
{
    int row = dispatchFind(line, 0, rs485);
    while (row >= 0) {
        int result = handlers[row](line);
        if (result != CMD_CONTINUE)
            return result;
        // CMD_CONTINUE resumes the search after this row, so a later match can take the line.
        row = dispatchFind(line, dispatchNextEntry(row), rs485);
    }
    return CMD_FAIL;
}

int parse_command(char *line)
{
    return dispatchRun(line, cmdHandlers, rs485Active());
}

int runCommandLine(char *line)
{
    // Read before the cut, which may empty the line.
    bool hadText = line[0] != 0;
    if (!killTrailingComment(line) && hadText)
        return CMD_OK;
    return parse_command(line);
}
