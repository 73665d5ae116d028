// Host serial link: the receive ring with its line taking and flow control,
// the send operations, the line CRC and the diagnostic receive trace.
#pragma once

#include <cstdint>

enum {
    RX_BUF_SIZE = 512,
    TX_BUF_SIZE = 129,       // byte 128 always 0: at most 128 characters per transmission
    CMD_LINE_MAX = 128,          // characters before the CR
    RX_XOFF_LEVEL = 384,     // send XOFF above this many waiting bytes
    RX_XON_LEVEL = 128,      // send XON again at or below this
    XON = 0x11,
    XOFF = 0x13,
};

// Line states returned by isLineAvail().
enum {
    LINE_NONE = 0,
    LINE_READY = 1,
    LINE_OVERFLOW = 2,
    LINE_BAD_BINARY = 3,
    LINE_RX_ERROR = 4,
};

// Receive state (one instance, for whichever port is the host port).
extern uint8_t rxBuf[RX_BUF_SIZE];
extern volatile uint8_t *rxHead;
extern volatile uint8_t *rxTail;
extern volatile uint32_t rxCount;
extern volatile uint32_t rxGotLine;
extern volatile uint8_t binaryMode;
extern volatile uint8_t startCmd;
extern volatile uint8_t binaryEnable;
extern volatile uint8_t xoff;
extern volatile uint8_t rxStopped;
extern volatile uint8_t bufferOverflow;
extern volatile uint8_t rxError;

// Transmit state.
extern char txBuf[TX_BUF_SIZE];
extern volatile const char *txPtr;
extern volatile uint8_t txBusy;
extern volatile uint8_t stringSent;

// RS-485 addressed-mode prefix (start-of-frame, 'F', 'F') and whether the
// mode is active; the RS-485 module sets both.
extern char rs485prefix[4];
bool rs485Active(void);

// Receive side, main loop only.
int isLineAvail(void);
void rxString(char *buf, int max);
uint8_t getChar(void);
uint8_t peekChar(void);
uint8_t waitChar(void);
int checkEscape(void);
void rxReset(void);
int anythingToTx(void);

// Transmit side, main loop and commands; never from an interrupt handler.
void txString(const char *s);
void txNotify(const char *s);
void perr(const char *format, ...) __attribute__((format(printf, 1, 2)));
void pout(const char *format, ...) __attribute__((format(printf, 1, 2)));
void txChar(char c);
void txSavedBuf(void);
void txBinary(const uint8_t *buf, int n);

// CRC-16/MODBUS; CalcCRC(data, 0) is 0xFFFF.
uint16_t CalcCRC(const uint8_t *data, uint32_t length);

// Host-port interrupt handlers (installed by the port set-up).
void ZN_ISR_rx_main(int port);
void ZN_ISR_tx_main(int port);

// Reset the receive and transmit state (port set-up).
void hostLinkReset(void);

// Diagnostic trace: 2048 records of (type, value) in a 4096-byte ring.
enum {
    TRACE_TX = 0,        // transmit interrupt sent a byte
    TRACE_RX = 1,        // port 0 receive interrupt got a byte
    TRACE_XOFF = 2,      // this side sent XOFF
    TRACE_RXSTRING = 3,  // a line was taken; value = its length
    TRACE_TXSTRING = 4,  // a transmission started; value = its first character
    TRACE_BYTES = 4096,
};
void traceRecord(uint8_t type, uint8_t value);
// Copies the ring oldest record first into out (TRACE_BYTES bytes); returns
// the number of records copied.
int traceSnapshot(uint8_t *out);
