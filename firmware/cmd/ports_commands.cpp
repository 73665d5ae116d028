// The commands of the two serial ports: baud rates, which port is the host
// port, text out of either port and the aux pass-through switch. They sit
// above the port module because out and aout substitute macro variables.
#include "cmd/commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "content/macro.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/ports.h"
#include "core/rs485.h"
#include "core/text_routines.h"
#include "settings/eeprom.h"

enum {
    OUT_MAX = 128,   // characters of an out/aout text after substitution
    PROMPTED_ONLY_RATE = 460800,   // set by the prompting forms, never stored
    HOST = -1,   // the form without a port digit: the host port
};

// ---------------------------------------------------------------------------
// Baud rates

struct RateForm {
    const char *pattern;
    int port;   // 0, 1 or HOST
};

// The rate of a baud line and the port it is for; false for a line without
// a rate or with one the command does not take.
static bool scanRate(const char *line, const RateForm (&forms)[3], bool prompting, int *port,
                     uint32_t *rate)
{
    for (const RateForm &f : forms) {
        unsigned long r = 0;
        if (sscanf(line, f.pattern, &r) != 1)
            continue;
        bool listed = (unsigned long)(uint32_t)r == r && ZN_baudrate_code((uint32_t)r) != 0;
        if (!listed && !(prompting && r == PROMPTED_ONLY_RATE))
            return false;
        *port = f.port == HOST ? hostPort() : f.port;
        *rate = (uint32_t)r;
        return true;
    }
    return false;
}

// baud0, baud1, baud: the rate changes at once, so the ">" already goes out
// at the new rate when the port is the host port. "baud" alone is port 0's,
// whichever port is the host port.
int cmd_baud(char *line)
{
    static const RateForm forms[3] = {{"baud0 %lu", 0}, {"baud1 %lu", 1}, {"baud %lu", 0}};
    int port = 0;
    uint32_t rate = 0;
    if (!scanRate(line, forms, false, &port, &rate))
        return CMD_FAIL;
    ZN_SetBaudRate(port, rate);
    return CMD_OK;
}

// baudp0, baudp1, baudp: the ">" first, at the old rate and wholly sent, then
// the new rate; the host talks at the new rate from then on. "baudp" alone is
// the host port's.
int cmd_baudp(char *line)
{
    static const RateForm forms[3] = {{"baudp0 %lu", 0}, {"baudp1 %lu", 1}, {"baudp %lu", HOST}};
    int port = 0;
    uint32_t rate = 0;
    if (!scanRate(line, forms, true, &port, &rate))
        return CMD_FAIL;
    txString(">\r");
    txWait();
    ZN_SetBaudRate(port, rate);
    return CMD_ANSWERED;
}

// ---------------------------------------------------------------------------
// Text out of the ports

// The raw text of the s forms: from the first double quote to the next one
// (or the end of the line), nothing resolved; nullptr without a quote.
static char *rawQuoted(char *line)
{
    char *open = strchr(line, '"');
    if (open == nullptr)
        return nullptr;
    char *close = strchr(open + 1, '"');
    if (close != nullptr)
        *close = 0;
    return open + 1;
}

// The text of the plain forms: the quoted text with its escapes, then the
// macro variables and tokens, at most OUT_MAX characters. False without a
// quoted text.
static bool outText(char *line, char (&out)[OUT_MAX + 1])
{
    char *text = escstr(line, '"');
    if (text == nullptr)
        return false;
    substString(out, (int)sizeof out, text);
    return true;
}

// The text of an out line to `send`: the s form (s at sAt) raw, with the
// result rawResult; the plain form resolved, with success.
static int sendText(char *line, int sAt, void (*send)(const char *), int rawResult)
{
    if (line[sAt] == 's') {
        char *text = rawQuoted(line);
        if (text == nullptr)
            return CMD_FAIL;
        send(text);
        return rawResult;
    }
    char out[OUT_MAX + 1];
    if (!outText(line, out))
        return CMD_FAIL;
    send(out);
    return CMD_OK;
}

// out "TEXT" to the host as a notification; outs "TEXT" raw, and with no
// reply of its own.
int cmd_out(char *line)
{
    return sendText(line, 3, txNotify, CMD_ANSWERED);
}

// aout "TEXT", aouts "TEXT": the same out of the aux port; both answer.
int cmd_aout(char *line)
{
    return sendText(line, 4, aTxString, CMD_OK);
}

// ---------------------------------------------------------------------------
// Aux pass-through and the escape character

// auxIO N: 0 off, anything else on (what waited on the aux port before is
// dropped), saved; auxIO alone answers 1 or 0.
int cmd_auxIO(char *line)
{
    int on = 0;
    if (sscanf(line, "auxIO %d", &on) == 1) {
        if (on == 0) {
            eepromData.auxIO = 0xFF;
        } else {
            aFlushRx();
            eepromData.auxIO = SETTING_Z;
        }
        ZN_EEPROM_Save();
        return CMD_OK;
    }
    txString(eepromData.auxIO == SETTING_Z ? "1\r" : "0\r");
    return CMD_OK;
}

// *auxEsc XX sets the escape character (7 bits) and saves; with or without
// a value it answers the character in hex.
int cmd_star_auxEsc(char *line)
{
    unsigned c = 0;
    if (sscanf(line, "*auxEsc %x", &c) == 1) {
        eepromData.auxEsc = (uint8_t)(c & 0x7F);
        ZN_EEPROM_Save();
    }
    perr("0x%02x\r", eepromData.auxEsc);
    return CMD_OK;
}

// ---------------------------------------------------------------------------
// Port roles

// The ">" goes out on the new host port; the choice holds from the next
// start on too.
int cmd_star_com0main(char *)
{
    makeUart0Main();
    eepromData.mainPort = 0;
    ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_star_com1main(char *)
{
    makeUart1Main();
    eepromData.mainPort = 1;
    ZN_EEPROM_Save();
    return CMD_OK;
}

// Back to the host port before the last change, for now only (nothing is
// saved); port 1 with an RS-485 address set goes back into addressed mode.
// No reply: the port that would get it may no longer be the one that asked.
int cmd_star_prevCons(char *)
{
    if (prevMain == 0) {
        makeUart0Main();
    } else if (eepromData.rs485Adr != 0xFF) {
        eepromData.rs485Mode = SETTING_Z;
        Init_485mode();
    } else {
        makeUart1Main();
    }
    return CMD_ANSWERED;
}
