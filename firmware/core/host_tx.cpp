// Host serial link, transmit side: the send operations, the transmit
// interrupt and, in RS-485 addressed mode, the prefix and the saved buffer in
// which notifications wait for the next reply.
//
// Every send blocks until its last character has been handed to the port,
// waiting on flags kept by the transmit interrupt.
#include "core/host_link.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/host_link_private.h"
#include "core/host_trace.h"
#include "core/uart.h"

static char txBuf[TX_BUF_SIZE];
static volatile const char *txPtr = txBuf;
volatile uint8_t txBusy;
volatile uint8_t stringSent;
// Addressed mode: bytes held in txBuf, and whether a binary report among
// them may hold a 0 byte (then the buffer goes out polled, by its length).
static uint32_t txSavedLen;
static uint8_t txSavedBinary;

// An XOFF the receive side had to hold back during a transmission goes out
// as soon as the transmission has ended: with long answers back to back no
// later byte might come before the ring overflows.
void ZN_ISR_tx_main(int port)
{
    ZN_TxInterrupt(port, txPtr, txBusy);
    if (!txBusy)
        xoffIfFilling(port);
}

int anythingToTx(void)
{
    return txSavedLen != 0;
}

void txLinkReset(void)
{
    txBuf[0] = 0;
    txBuf[TX_BUF_SIZE - 1] = 0;
    txSavedLen = 0;
    txSavedBinary = 0;
    txPtr = txBuf;
    txBusy = 0;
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
// The receive interrupt may put an XOFF straight into the transmitter; the
// test for room and the write are one masked step, so that an XOFF can never
// take the last free place between them and push this byte out.
static void pollOut(int port, uint8_t c)
{
    for (;;) {
        uint32_t s = board_irq_save();
        if (board_uart_tx_ready(port)) {
            board_uart_write(port, c);
            board_irq_restore(s);
            return;
        }
        board_irq_restore(s);
        board_wfi();
    }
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
