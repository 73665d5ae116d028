// Handlers of the commands whose modules are not written yet: each answers
// failure, as an unknown command would. A module takes a handler over by
// defining it and deleting its line here.
#include "firmware/cmd/parse_command.h"

#include "firmware/cmd/commands.h"

#define NOT_BUILT(handler)                                                                         \
    int handler(char *)                                                                            \
    {                                                                                              \
        return CMD_FAIL;                                                                           \
    }

// core/ — port roles, baud rates and aux port
NOT_BUILT(cmd_baudp)
NOT_BUILT(cmd_baud)
NOT_BUILT(cmd_out)
NOT_BUILT(cmd_aout)
NOT_BUILT(cmd_auxIO)
NOT_BUILT(cmd_star_prevCons)
NOT_BUILT(cmd_star_auxEsc)
NOT_BUILT(cmd_star_com1main)
NOT_BUILT(cmd_star_com0main)
