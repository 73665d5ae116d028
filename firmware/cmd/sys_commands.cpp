// System and diagnostics commands that need nothing beyond the host link:
// identification, the receive trace, the reply-code words the line taker
// substitutes, the comment line and the accepted no-op words.
#include "firmware/cmd/commands.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/core/host_link.h"
#include "firmware/core/version.h"

namespace {

// *sht prints from a copy so that its own transmissions, which the link
// traces as well, do not change what it prints.
uint8_t traceCopy[TRACE_BYTES];

char shownChar(uint8_t c)
{
    return c <= 0x20 ? '.' : (char)c;
}

} // namespace

int cmd_vers(char *)
{
    char version[64];
    ZN_Copy_Version(version);
    txString(version);
    txString("\r");
    return CMD_OK;
}

int cmd_star_sht(char *)
{
    int records = traceSnapshot(traceCopy);
    if (records > TRACE_BYTES / 2)
        records = TRACE_BYTES / 2;
    for (int i = 0; i < records; i++) {
        uint8_t type = traceCopy[2 * i];
        uint8_t value = traceCopy[2 * i + 1];
        switch (type) {
        case TRACE_TX:
            pout("txInt *txPtr = 0x%02x ('%c')\r", value, shownChar(value));
            break;
        case TRACE_RX:
            pout("rxInt data = 0x%02x ('%c')\r", value, shownChar(value));
            break;
        case TRACE_XOFF:
            pout("Sent XOFF\r");
            break;
        case TRACE_RXSTRING:
            pout("rxString %d long\r", value);
            break;
        case TRACE_TXSTRING:
            pout("txString '%c'\r", (char)value);
            break;
        default:
            break;
        }
    }
    return CMD_OK;
}

// The line taker puts these words in place of a line it could not take.
int cmd_star_SERR(char *)
{
    return CMD_FAIL;
}

int cmd_star_IERR(char *)
{
    return CMD_IERR;
}

// A comment line is normally cut away before it gets here; if one arrives
// whole, it is accepted and does nothing.
int cmd_comment(char *)
{
    return CMD_OK;
}

// Accepted words that do nothing.
int cmd_sb(char *)
{
    return CMD_OK;
}

int cmd_su(char *)
{
    return CMD_OK;
}

int cmd_SB(char *)
{
    return CMD_OK;
}

int cmd_SU(char *)
{
    return CMD_OK;
}
