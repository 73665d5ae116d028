// Running a command line from below the command handlers: macros and
// animation scripts run lines as the host would send them. The dispatcher
// sits above them, so start-up installs it here.
#pragma once

// Result codes of parse_command and of every handler.
enum {
    CMD_CONTINUE = -1,   // handler only: not this command after all; try the next entry
    CMD_FAIL = 0,   // reply "!": nothing matched, bad arguments, or the action failed
    CMD_OK = 1,   // reply ">"
    CMD_IERR = 2,   // reply "#": internal error
    CMD_ANSWERED = 3,   // the handler has answered itself; no reply
};

struct CommandOps {
    int (*runLine)(char *line);   // a line as runCommandLine takes it; a result code
};
void commandSetOps(const CommandOps *ops);

// The line run by the installed dispatcher; CMD_FAIL while there is none.
int commandRunLine(char *line);
