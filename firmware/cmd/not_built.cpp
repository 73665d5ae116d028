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

