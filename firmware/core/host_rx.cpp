// Host serial link, receive side: the ring the receive interrupt fills, line
// taking, the flow control in both directions and the addressed-mode hooks.
//
// The receive interrupt fills rxBuf and counts complete lines; the main loop
// takes them out.
#include "core/host_link.h"

#include <cstring>

#include "board/board.h"
#include "core/host_link_private.h"
#include "core/host_trace.h"
#include "core/tick.h"

static uint8_t rxBuf[RX_BUF_SIZE];
static volatile uint8_t *rxHead = rxBuf;
static volatile uint8_t *rxTail = rxBuf;
static volatile uint32_t rxCount;
static volatile uint32_t rxGotLine;
static volatile uint8_t binaryMode;
static volatile uint8_t startCmd = 1;
static volatile uint8_t binaryEnable = 1;
// The host's XOFF: the receive interrupt alone sets and clears xoff and
// counts the XOFFs; the main loop, which gives up waiting after a while,
// notes how many it has let pass instead of clearing the flag.
static volatile uint8_t xoff;
static volatile uint32_t xoffCount;
static uint32_t xoffDismissed;
volatile uint8_t rxStopped;
static volatile uint8_t bufferOverflow;
static volatile uint8_t rxError;   // UART_ERR_* bits of the download receiver
static volatile uint8_t rawReceive;   // binary reception: main loop writes, masked
uint8_t binaryDisable;

static void noPollHook(void) {}
static void (*pollHook)(void) = noPollHook;
static int (*frameFilter)(void);
char rs485prefix[4];
// Addressed mode's start-of-frame character when it is BINARY_CMD_FIRST or
// above: at the start of a command it opens a frame, not a binary command.
// 0 otherwise.
static volatile uint8_t frameStart;
// Addressed mode: a flow control byte on the bus is ignored. The master cannot
// stop a half-duplex answer, and an XOFF among other modules' answers or in
// the garbage of a collision would otherwise hold this module's answers back.
static volatile uint8_t onBus;

// The host's XOFFs so far no longer hold anything back.
static void dismissHostXoff(void)
{
    xoffDismissed = xoffCount;
}

static bool hostXoffHolds(void)
{
    return xoff && xoffCount != xoffDismissed;
}

enum { HOST_TX_WAITS = 20, HOST_TX_WAIT_MS = 5 };

// Honour the host's XOFF for at most 100 ms, then send anyway.
void waitHostXon(void)
{
    for (int i = 0; i < HOST_TX_WAITS && hostXoffHolds(); i++)
        ZN_Delay(HOST_TX_WAIT_MS);
    dismissHostXoff();
}

void hostLinkSetPollHook(void (*hook)(void))
{
    pollHook = hook != nullptr ? hook : noPollHook;
}

void hostLinkSetAddressed(int (*filter)(void))
{
    frameFilter = filter;
    frameStart = filter != nullptr ? (uint8_t)rs485prefix[0] : 0;
    uint32_t irq = board_irq_save();
    onBus = filter != nullptr;
    board_irq_restore(irq);
    if (onBus)
        dismissHostXoff();
}

bool rs485Active(void)
{
    return frameFilter != nullptr;
}

// The receive handler's view of lines, replayed where the main loop reads:
// the frame filter drops bytes anywhere in a line, so every byte taken out
// is classified as the handler classified it on the way in, and a line
// counts as gone when its last byte has been taken.
static uint8_t tailBinaryLeft;   // payload bytes of a binary command still due
static uint8_t tailAtStart = 1;   // the next byte is the first of a command

static inline volatile uint8_t *ringNext(volatile uint8_t *p)
{
    return (p + 1 == rxBuf + RX_BUF_SIZE) ? rxBuf : p + 1;
}

void hostLinkReset(void)
{
    rxReset();
    dismissHostXoff();
    uint32_t s = board_irq_save();
    rxStopped = 0;
    bufferOverflow = 0;
    rxError = 0;
    txLinkReset();
    board_irq_restore(s);
}

// ---------------------------------------------------------------------------
// Receive interrupt: one byte per call, constant work.

static inline void rxStore(uint8_t c)
{
    *rxHead = c;
    rxHead = ringNext(rxHead);
    rxCount = rxCount + 1;
}

// More than RX_XOFF_LEVEL bytes waiting: XOFF, once, straight to the port.
// Called only when no transmission is in progress, so that it never lands
// in the middle of one.
void xoffIfFilling(int port)
{
    if (rxCount > RX_XOFF_LEVEL && !rxStopped) {
        rxStopped = 1;
        board_uart_write(port, XOFF);
        traceRecord(TRACE_XOFF, XOFF);
    }
}

static void rxMainByte(int port, uint8_t c)
{
    if (c == XOFF) {
        if (!onBus) {
            xoff = 1;
            xoffCount = xoffCount + 1;
        }
        return;
    }
    if (c == XON) {
        xoff = 0;
        return;
    }
    if (!txBusy)
        xoffIfFilling(port);
    if (rxCount == RX_BUF_SIZE) {
        bufferOverflow = 1;
        return;
    }
    if (binaryMode == 0 && binaryEnable && startCmd && c >= BINARY_CMD_FIRST && c != frameStart) {
        rxStore(c);
        binaryMode = c - BINARY_LENGTH_BASE;
    } else if (binaryMode != 0) {
        rxStore(c);
        binaryMode = binaryMode - 1;
        if (binaryMode == 0) {
            rxGotLine = rxGotLine + 1;
            startCmd = 1;
        }
    } else {
        rxStore(c);
        if (c == '\r') {
            rxGotLine = rxGotLine + 1;
            startCmd = 1;
        } else {
            startCmd = 0;
        }
    }
}

// One byte per interrupt; the receive interrupt stays asserted while the
// FIFO holds more.
// Binary reception: no line ends, no flow control characters, no binary
// commands; a receive error is kept for the download and the receiver
// restarted.
static void rxRawByte(int port, uint8_t c)
{
    if (!txBusy)
        xoffIfFilling(port);
    if (rxCount == RX_BUF_SIZE) {
        bufferOverflow = 1;
        return;
    }
    rxStore(c);
}

void ZN_ISR_rx_main(int port)
{
    if (rawReceive) {
        uint32_t errors = board_uart_errors(port);
        if (errors != 0) {
            rxError = (uint8_t)(rxError | errors);
            board_uart_restart_rx(port);
            return;
        }
    }
    if (!board_uart_rx_ready(port))
        return;
    uint8_t c = board_uart_read(port);
    if (port == 0)
        traceRecord(TRACE_RX, c);
    if (rawReceive)
        rxRawByte(port, c);
    else
        rxMainByte(port, c);
}

// ---------------------------------------------------------------------------
// Receive side, main loop.

static uint8_t takeByte(void)
{
    uint8_t c = *rxTail;
    rxTail = ringNext(rxTail);
    bool lineEnd;
    if (tailBinaryLeft != 0) {
        tailBinaryLeft = (uint8_t)(tailBinaryLeft - 1);
        lineEnd = tailBinaryLeft == 0;
    } else if (tailAtStart && binaryEnable && c >= BINARY_CMD_FIRST && c != frameStart) {
        tailBinaryLeft = (uint8_t)(c - BINARY_LENGTH_BASE);
        lineEnd = false;
    } else {
        lineEnd = c == '\r';
    }
    tailAtStart = lineEnd ? 1 : 0;
    uint32_t s = board_irq_save();
    rxCount = rxCount - 1;
    if (lineEnd && rxGotLine != 0)
        rxGotLine = rxGotLine - 1;
    board_irq_restore(s);
    return c;
}

// The ring and both sides' view of lines back to empty; called masked.
static void emptyRing(void)
{
    rxHead = rxBuf;
    rxTail = rxBuf;
    rxCount = 0;
    rxGotLine = 0;
    binaryMode = 0;
    startCmd = 1;
    tailBinaryLeft = 0;
    tailAtStart = 1;
}

void rxReset(void)
{
    uint32_t s = board_irq_save();
    emptyRing();
    board_irq_restore(s);
}

// XON when the host is held back and the ring has drained to the XON level;
// never on the bus, where no flow control byte goes out (rxStopped stays
// held there, so the receive handler sends no XOFF either).
static void xonIfHeld(bool held)
{
    if (onBus || !held || rxCount > RX_XON_LEVEL)
        return;
    txChar(XON);
    uint32_t s = board_irq_save();
    rxStopped = 0;
    board_irq_restore(s);
}

// As soon as the ring has drained, whether or not a complete line is
// waiting: a host that honours XOFF may have stopped in the middle of a line,
// and that line completes only once the host may send again.
void xonIfDrained(void)
{
    xonIfHeld(rxStopped);
}

void xonInvite(void)
{
    xonIfHeld(true);
}

int isLineAvail(void)
{
    pollHook();
    if (board_take_flag(&rxError)) {
        rxReset();
        dismissHostXoff();
        return LINE_RX_ERROR;
    }
    if (board_take_flag(&bufferOverflow)) {
        rxReset();
        dismissHostXoff();
        return LINE_OVERFLOW;
    }
    xonIfDrained();
    if (rxGotLine == 0) {
        // Binary commands carry at most 2 payload bytes.
        if (binaryMode > 2) {
            rxReset();
            return LINE_BAD_BINARY;
        }
        return LINE_NONE;
    }
    if (frameFilter != nullptr)
        return frameFilter();
    return LINE_READY;
}

static void lineError(char *buf, int max, const char *text)
{
    rxReset();
    if (max > 0) {
        strncpy(buf, text, (size_t)max - 1);
        buf[max - 1] = 0;
    }
}

void rxString(char *buf, int max)
{
    if (max <= 0)
        return;
    buf[0] = 0;
    if (rxCount == 0) {
        lineError(buf, max, "*IERR");
        return;
    }
    uint8_t c = takeByte();
    if (c >= BINARY_CMD_FIRST && binaryEnable) {
        int n = c - BINARY_LENGTH_BASE;
        if (n >= max - 1 || (uint32_t)n > rxCount) {
            lineError(buf, max, "*SERR");
            return;
        }
        buf[0] = (char)c;
        for (int i = 1; i <= n; i++)
            buf[i] = (char)takeByte();
        buf[n + 1] = 0;
        traceRecordMain(TRACE_RXSTRING, (uint8_t)(n + 1));
        return;
    }
    if (c == '\n') {
        // The LF of a previous CR LF.
        if (rxCount == 0)
            return;
        c = takeByte();
    }
    int len = 0;
    for (;;) {
        if (c == '\r')
            break;
        if (c == 0x08) {
            if (len > 0)
                len--;
        } else {
            if (len >= CMD_LINE_MAX || len >= max - 2) {
                lineError(buf, max, "*SERR");
                return;
            }
            buf[len++] = (char)c;
        }
        if (rxCount == 0) {
            // Announced, but the CR is not there: the ring lost track.
            lineError(buf, max, "*IERR");
            return;
        }
        c = takeByte();
    }
    buf[len++] = '\r';
    buf[len] = 0;
    traceRecordMain(TRACE_RXSTRING, (uint8_t)(len - 1));
}

uint8_t getChar(void)
{
    return takeByte();
}

uint8_t peekChar(void)
{
    return *rxTail;
}

uint8_t waitChar(void)
{
    xonIfDrained();
    while (rxCount == 0)
        board_wfi();
    return takeByte();
}

int rxDataLine(char *buf, int max)
{
    if (max <= 0 || rxGotLine == 0)
        return 0;
    int len = 0;
    uint8_t c = takeByte();
    if (c == '\n' && rxCount != 0)
        c = takeByte();   // the LF of a previous CR LF
    for (;;) {
        if (len < max - 1)
            buf[len++] = (char)c;
        if (c == '\r' || rxCount == 0)
            break;
        c = takeByte();
    }
    buf[len] = 0;
    traceRecordMain(TRACE_RXSTRING, (uint8_t)(len > 255 ? 255 : len));
    return len;
}

void setBinaryEnable(int on)
{
    binaryEnable = on ? 1 : 0;
}

static void switchReceive(uint8_t raw)
{
    uint32_t s = board_irq_save();
    rawReceive = raw;
    emptyRing();
    bufferOverflow = 0;
    if (raw)
        rxError = 0;
    board_irq_restore(s);
}

void makeUartBinMain(void)
{
    switchReceive(1);
}

// A receive error of the download stays recorded: the next line state
// reports it.
void restoreUartBinMain(void)
{
    switchReceive(0);
}

uint32_t rxWaiting(void)
{
    return rxCount;
}

uint32_t rxLinesPending(void)
{
    return rxGotLine;
}

const uint8_t *rxOldest(uint32_t n)
{
    const uint8_t *tail = const_cast<const uint8_t *>(rxTail);
    if (n > rxCount || tail + n > rxBuf + RX_BUF_SIZE)
        return nullptr;
    return tail;
}

void rxRelease(uint32_t n)
{
    if (n > rxCount)
        n = rxCount;
    uint32_t pos = (uint32_t)(rxTail - rxBuf);
    rxTail = rxBuf + (pos + n) % RX_BUF_SIZE;
    uint32_t s = board_irq_save();
    rxCount = rxCount - n;
    board_irq_restore(s);
}

int rxFaulted(void)
{
    return bufferOverflow != 0 || rxError != 0;
}

int checkEscape(void)
{
    uint32_t n = rxCount;
    const volatile uint8_t *p = rxTail;
    for (uint32_t i = 0; i + 1 < n; i++) {
        const volatile uint8_t *q = ringNext(const_cast<volatile uint8_t *>(p));
        if (*p == 0x1B && *q == '\r')
            return 1;
        p = q;
    }
    return 0;
}

int escapeLinePending(void)
{
    return rxGotLine != 0 && peekChar() == 0x1B;
}
