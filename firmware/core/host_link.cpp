// Host serial link.
//
// The receive interrupt fills rxBuf and counts complete lines; the main loop
// takes them out. Every send blocks until its last character has been handed
// to the port, waiting on flags kept by the transmit interrupt.
#include "core/host_link.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/tick.h"
#include "core/uart.h"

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
// Addressed mode's start-of-frame character when it is 0x81 or above: at the
// start of a command it opens a frame, not a binary command. 0 otherwise.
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

static char txBuf[TX_BUF_SIZE];
static volatile const char *txPtr = txBuf;
static volatile uint8_t txBusy;
volatile uint8_t stringSent;
// Addressed mode: bytes held in txBuf, and whether a binary report among
// them may hold a 0 byte (then the buffer goes out polled, by its length).
static uint32_t txSavedLen;
static uint8_t txSavedBinary;

// The receive handler's view of lines, replayed where the main loop reads:
// the frame filter drops bytes anywhere in a line, so every byte taken out
// is classified as the handler classified it on the way in, and a line
// counts as gone when its last byte has been taken.
static uint8_t tailBinaryLeft;   // payload bytes of a binary command still due
static uint8_t tailAtStart = 1;   // the next byte is the first of a command

// Diagnostic trace ring. The slot after the newest record holds a 0 type
// byte: it marks where the next record goes and is not itself a record.
static uint8_t traceBuf[TRACE_BYTES];
static uint32_t tracePos;
static uint8_t traceUsed;   // 1 once the ring has wrapped

enum { HOST_TX_WAITS = 20, HOST_TX_WAIT_MS = 5 };

static inline volatile uint8_t *ringNext(volatile uint8_t *p)
{
    return (p + 1 == rxBuf + RX_BUF_SIZE) ? rxBuf : p + 1;
}

void traceRecord(uint8_t type, uint8_t value)
{
    traceBuf[tracePos] = type;
    traceBuf[tracePos + 1] = value;
    tracePos += 2;
    if (tracePos >= TRACE_BYTES) {
        tracePos = 0;
        traceUsed = 1;
    }
    traceBuf[tracePos] = 0;
}

// Trace writes from the main loop must not interleave with the receive
// interrupt's.
static void traceRecordMain(uint8_t type, uint8_t value)
{
    uint32_t s = board_irq_save();
    traceRecord(type, value);
    board_irq_restore(s);
}

int traceSnapshot(uint8_t *out)
{
    uint32_t s = board_irq_save();
    uint32_t start = traceUsed ? (tracePos + 2) % TRACE_BYTES : 0;
    uint32_t end = tracePos;
    int n = 0;
    for (uint32_t p = start; p != end; p = (p + 2) % TRACE_BYTES) {
        out[2 * n] = traceBuf[p];
        out[2 * n + 1] = traceBuf[p + 1];
        n++;
    }
    board_irq_restore(s);
    return n;
}

void hostLinkReset(void)
{
    rxReset();
    dismissHostXoff();
    uint32_t s = board_irq_save();
    rxStopped = 0;
    bufferOverflow = 0;
    rxError = 0;
    txBuf[0] = 0;
    txBuf[TX_BUF_SIZE - 1] = 0;
    txSavedLen = 0;
    txSavedBinary = 0;
    txPtr = txBuf;
    txBusy = 0;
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
static void xoffIfFilling(int port)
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
    if (binaryMode == 0 && binaryEnable && startCmd && c >= 0x81 && c != frameStart) {
        rxStore(c);
        binaryMode = c - 0x80;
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

// An XOFF the receive side had to hold back during a transmission goes out
// as soon as the transmission has ended: with long answers back to back no
// later byte might come before the ring overflows.
void ZN_ISR_tx_main(int port)
{
    ZN_TxInterrupt(port, txPtr, txBusy);
    if (!txBusy)
        xoffIfFilling(port);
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
    } else if (tailAtStart && binaryEnable && c >= 0x81 && c != frameStart) {
        tailBinaryLeft = (uint8_t)(c - 0x80);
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

static void tailAtLineStart(void)
{
    tailBinaryLeft = 0;
    tailAtStart = 1;
}

void rxReset(void)
{
    uint32_t s = board_irq_save();
    rxHead = rxBuf;
    rxTail = rxBuf;
    rxCount = 0;
    rxGotLine = 0;
    binaryMode = 0;
    startCmd = 1;
    tailAtLineStart();
    board_irq_restore(s);
}

// XON as soon as the ring has drained, whether or not a complete line is
// waiting: a host that honours XOFF may have stopped in the middle of a line,
// and that line completes only once the host may send again.
// Never on the bus, where no flow control byte goes out.
static void xonIfDrained(void)
{
    if (onBus || !rxStopped || rxCount > RX_XON_LEVEL)
        return;
    txChar(XON);
    uint32_t s = board_irq_save();
    rxStopped = 0;
    board_irq_restore(s);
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
    if (c >= 0x81 && binaryEnable) {
        int n = c - 0x80;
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
    rxHead = rxBuf;
    rxTail = rxBuf;
    rxCount = 0;
    rxGotLine = 0;
    binaryMode = 0;
    startCmd = 1;
    tailAtLineStart();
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

int anythingToTx(void)
{
    return txSavedLen != 0;
}

// ---------------------------------------------------------------------------
// Transmit side.

// Honour the host's XOFF for at most 100 ms, then send anyway.
static void waitHostXon(void)
{
    for (int i = 0; i < HOST_TX_WAITS && hostXoffHolds(); i++)
        ZN_Delay(HOST_TX_WAIT_MS);
    dismissHostXoff();
}

// Hands `text` to the transmit interrupt and waits until the last character
// has gone to the port.
static void transmit(const char *text)
{
    int port = hostPort();
    if (port == 1)
        Uart2SetRTS();
    uint32_t s = board_irq_save();
    txPtr = text;
    txBusy = 1;
    board_uart_irq_enable(port, UART_IRQ_TXRDY);
    board_irq_restore(s);
    while (txBusy)
        board_wfi();
}

static void txBufSend(void)
{
    if (txBuf[0] != 0)
        traceRecordMain(TRACE_TXSTRING, (uint8_t)txBuf[0]);
    transmit(txBuf);
    txBuf[0] = 0;
    txSavedLen = 0;
    txSavedBinary = 0;
    stringSent = stringSent + 1;
}

static void pollOut(int port, uint8_t c);
static void pollEnd(int port);

void txSavedBuf(void)
{
    if (txSavedLen == 0)
        return;
    if (!txSavedBinary) {
        txBufSend();
        return;
    }
    // A binary report may hold 0 bytes, which would end the interrupt's
    // string early: the buffer goes out polled, by its length.
    traceRecordMain(TRACE_TXSTRING, (uint8_t)txBuf[0]);
    int port = hostPort();
    if (port == 1)
        Uart2SetRTS();
    for (uint32_t i = 0; i < txSavedLen; i++)
        pollOut(port, (uint8_t)txBuf[i]);
    pollEnd(port);
    txBuf[0] = 0;
    txSavedLen = 0;
    txSavedBinary = 0;
    stringSent = stringSent + 1;
}

// Appends the prefix and n bytes to the saved buffer if all of it fits.
static void txSave(const uint8_t *data, uint32_t n, bool binary)
{
    uint32_t p = (uint32_t)strlen(rs485prefix);
    if (txSavedLen + p + n > CMD_LINE_MAX)
        return;
    memcpy(txBuf + txSavedLen, rs485prefix, p);
    memcpy(txBuf + txSavedLen + p, data, n);
    txSavedLen += p + n;
    txBuf[txSavedLen] = 0;
    if (binary)
        txSavedBinary = 1;
}

void txString(const char *s)
{
    if (rs485Active()) {
        if (anythingToTx())
            txSavedBuf();
        waitHostXon();
        size_t p = strlen(rs485prefix);
        memcpy(txBuf, rs485prefix, p);
        strncpy(txBuf + p, s, CMD_LINE_MAX - p);
        txBuf[CMD_LINE_MAX] = 0;
        txBufSend();
        return;
    }
    waitHostXon();
    strncpy(txBuf, s, CMD_LINE_MAX);
    txBuf[CMD_LINE_MAX] = 0;
    txBufSend();
}

void txNotify(const char *s)
{
    if (rs485Active()) {
        txSave(reinterpret_cast<const uint8_t *>(s), (uint32_t)strlen(s), false);
        return;
    }
    txString(s);
}

void txNotifyBinary(const uint8_t *buf, int n)
{
    if (rs485Active()) {
        if (n >= 0)
            txSave(buf, (uint32_t)n, true);
        return;
    }
    txBinary(buf, n);
}

enum { FORMAT_MAX = 126 };

// A message formatted into one transmission (longer ones are cut).
static void sendFormatted(void (*send)(const char *), const char *format, va_list ap)
{
    char line[FORMAT_MAX + 1];
    vsnprintf(line, sizeof line, format, ap);
    send(line);
}

void perr(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    sendFormatted(txString, format, ap);
    va_end(ap);
}

void pout(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    sendFormatted(txNotify, format, ap);
    va_end(ap);
}

// Polled byte out of the host port, with the line driver around it on port 1.
static void pollOut(int port, uint8_t c)
{
    while (!board_uart_tx_ready(port))
        board_wfi();
    board_uart_write(port, c);
}

static void pollEnd(int port)
{
    if (port != 1)
        return;
    while (!board_uart_tx_empty(port))
        board_wfi();
    Uart2ClrRTS();
}

void txChar(char c)
{
    int port = hostPort();
    if (port == 1)
        Uart2SetRTS();
    pollOut(port, (uint8_t)c);
    pollEnd(port);
}

void txBinary(const uint8_t *buf, int n)
{
    if (n > TX_BUF_SIZE) {
        txString(":internal error txBinary()\r");
        return;
    }
    waitHostXon();
    int port = hostPort();
    if (port == 1)
        Uart2SetRTS();
    for (int i = 0; i < n; i++)
        pollOut(port, buf[i]);
    pollEnd(port);
    stringSent = stringSent + 1;
}

// ---------------------------------------------------------------------------
// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF), table driven
// with the usual high-byte and low-byte tables.

struct CrcTables {
    uint8_t hi[256];
    uint8_t lo[256];
};

static constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (int i = 0; i < 256; i++) {
        uint16_t crc = (uint16_t)i;
        for (int b = 0; b < 8; b++)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
        t.lo[i] = (uint8_t)(crc & 0xFF);
        t.hi[i] = (uint8_t)(crc >> 8);
    }
    return t;
}

static constexpr CrcTables crcTables = makeCrcTables();

uint16_t CalcCRC(const uint8_t *data, uint32_t length)
{
    return CalcCRCMore(0xFFFF, data, length);
}

uint16_t CalcCRCMore(uint16_t crc, const uint8_t *data, uint32_t length)
{
    uint8_t lo = (uint8_t)crc;
    uint8_t hi = (uint8_t)(crc >> 8);
    for (uint32_t i = 0; i < length; i++) {
        uint8_t idx = lo ^ data[i];
        lo = hi ^ crcTables.lo[idx];
        hi = crcTables.hi[idx];
    }
    return (uint16_t)((hi << 8) | lo);
}
