// RS-485 addressed mode: the frame filter in front of the host link's line
// taking, and switching the mode on and off.
#include "core/rs485.h"

#include <cstdio>

#include "board/board.h"
#include "core/host_link.h"
#include "core/settings_block.h"
#include "core/tick.h"

uint8_t binaryResponses;

static const Rs485PortOps *portOps;

static constexpr uint32_t DISCOVERY_BAUD = 115200;

void rs485SetPortOps(const Rs485PortOps *ops)
{
    portOps = ops;
}

// rxStopped is the receive handler's too (it sets it with its XOFF).
static void setRxStopped(uint8_t v)
{
    uint32_t s = board_irq_save();
    rxStopped = v;
    board_irq_restore(s);
}

void Init_485mode(void)
{
    if (eepromData.rs485Mode != SETTING_Z) {
        hostLinkSetAddressed(nullptr);
        setRxStopped(0);
        return;
    }
    // Held as if this side had sent XOFF: no flow control byte ever goes on
    // the bus.
    setRxStopped(1);
    rs485prefix[0] = (char)eepromData.rs485Sof;
    rs485prefix[1] = 'F';
    rs485prefix[2] = 'F';
    rs485prefix[3] = 0;
    hostLinkSetAddressed(rs485FrameFilter);
    if (portOps != nullptr)
        portOps->makePort1Host();
}

void rs485Off(void)
{
    eepromData.rs485Mode = 0;
    hostLinkSetAddressed(nullptr);
    setRxStopped(0);
}

uint32_t rs485SlotDelay(uint8_t adr, uint32_t baud0)
{
    uint32_t step = baud0 != 0 ? DISCOVERY_BAUD / baud0 : 0;
    return step * (adr & 0x0F);
}

static char hexDigit(uint32_t v)
{
    return "0123456789ABCDEF"[v & 0x0F];
}

// The frame filter reads only bytes of complete lines, so a frame still
// arriving behind them is never cut. Returns 0 when no complete line is
// left to read from.
static int takeInLine(uint8_t *c)
{
    if (rxLinesPending() == 0 || rxWaiting() == 0)
        return 0;
    *c = getChar();
    return 1;
}

// Bytes up to, not including, the next start-of-frame character.
static void discardRestOfFrame(uint8_t sof)
{
    while (rxLinesPending() != 0 && rxWaiting() != 0 && peekChar() != sof)
        getChar();
}

static void discoveryAnswer(void)
{
    uint32_t baud0 = portOps != nullptr ? *portOps->port0Baud : DISCOVERY_BAUD;
    ZN_Delay(rs485SlotDelay(eepromData.rs485Adr, baud0));
    char line[16];
    snprintf(line, sizeof line, "SOF%02XADR%02X\r", eepromData.rs485Sof, eepromData.rs485Adr);
    txString(line);
}

// A frame from the master: start-of-frame, two upper-case hexadecimal digits
// of the address, the command, CR; or start-of-frame, '?', the digit of a
// high nibble, CR: a discovery frame. Frames for other addresses, frames too
// short for an address and discovery frames for other nibbles go unanswered.
// Each frame read is gone; the first one addressed here leaves its command
// text for rxString.
int rs485FrameFilter(void)
{
    uint8_t sof = eepromData.rs485Sof;
    char hi = hexDigit(eepromData.rs485Adr >> 4);
    char lo = hexDigit(eepromData.rs485Adr);
    for (;;) {
        uint8_t c = 0;
        do {
            if (!takeInLine(&c))
                return LINE_NONE;
        } while (c != sof);
        // The header must lie inside the line: a line end in it ends a
        // frame too short to carry an address.
        uint32_t lines = rxLinesPending();
        uint8_t a = 0;
        uint8_t b = 0;
        if (!takeInLine(&a) || rxLinesPending() != lines || !takeInLine(&b))
            continue;
        bool lineOver = rxLinesPending() != lines;
        if (a == '?') {
            if (!lineOver)
                discardRestOfFrame(sof);
            if (b == (uint8_t)hi)
                discoveryAnswer();
            continue;
        }
        if (!lineOver && a == (uint8_t)hi && b == (uint8_t)lo)
            return LINE_READY;
        if (!lineOver)
            discardRestOfFrame(sof);
    }
}
