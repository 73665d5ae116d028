// Host serial link: the receive ring with its line taking and flow control
// (host_rx.cpp), the send operations (host_tx.cpp). The line CRC is in
// crc16.h, the diagnostic receive trace in host_trace.h.
#pragma once

#include <cstdint>

enum {
    RX_BUF_SIZE = 512,
    TX_BUF_SIZE = 129,   // byte 128 always 0: at most 128 characters per transmission
    CMD_LINE_MAX = 128,   // characters before the CR
    RX_XOFF_LEVEL = 384,   // send XOFF above this many waiting bytes
    RX_XON_LEVEL = 128,   // send XON again at or below this
    XON = 0x11,
    XOFF = 0x13,
    // A binary command starts with 0x80 + the number of its payload bytes,
    // so with a byte of BINARY_CMD_FIRST or above, and has no CR.
    BINARY_LENGTH_BASE = 0x80,
    BINARY_CMD_FIRST = 0x81,
};

// Line states returned by isLineAvail().
enum {
    LINE_NONE = 0,
    LINE_READY = 1,
    LINE_OVERFLOW = 2,
    LINE_BAD_BINARY = 3,
    LINE_RX_ERROR = 4,
};

// The receive ring and the transmit buffer are the host link's own; the
// rest of the firmware sees them through the functions below. Shared with
// the RS-485 module and the main loop:
extern volatile uint8_t rxStopped;   // this side has sent XOFF
extern volatile uint8_t stringSent;   // something was sent since the last reply

// RS-485 addressed mode, switched by the RS-485 module: while a frame filter
// is set, it decides what a pending line is (isLineAvail hands over to it),
// and everything sent carries the prefix (start-of-frame, 'F', 'F'), which
// is set before the filter.
extern char rs485prefix[4];
void hostLinkSetAddressed(int (*filter)(void));   // nullptr: point-to-point
bool rs485Active(void);
// Called first whenever the main loop looks for a line (the port roles' aux
// escape check).
void hostLinkSetPollHook(void (*hook)(void));

// Receive side, main loop only.
int isLineAvail(void);
void rxString(char *buf, int max);
uint8_t getChar(void);
uint8_t peekChar(void);
uint8_t waitChar(void);
// A text line of any characters up to its CR (none of the command line's
// editing or length limit), for the programming commands' data lines. At
// most max - 1 characters are kept, the CR included; the rest of a longer
// line is dropped. Returns the characters stored, 0 when no line was there.
int rxDataLine(char *buf, int max);
int checkEscape(void);   // ESC CR anywhere in the ring
int escapeLinePending(void);   // the first complete line starts with ESC
void rxReset(void);
int anythingToTx(void);
// Complete lines in the ring not yet taken (the frame filter reads only
// within them, never into a frame still arriving).
uint32_t rxLinesPending(void);

// Transmit side, main loop and commands; never from an interrupt handler.
void txString(const char *s);
void txNotify(const char *s);
void perr(const char *format, ...) __attribute__((format(printf, 1, 2)));
void pout(const char *format, ...) __attribute__((format(printf, 1, 2)));
void txChar(char c);
void txSavedBuf(void);
void txBinary(const uint8_t *buf, int n);
// A binary report: txBinary, or in addressed mode held with its prefix in the
// saved buffer like a notification (a bus module speaks only when asked).
void txNotifyBinary(const uint8_t *buf, int n);

// Binary commands (first byte BINARY_CMD_FIRST and above): on from power-on;
// off while a download
// runs, and for good once binaryDisable is set.
void setBinaryEnable(int on);
extern uint8_t binaryDisable;

// Binary reception for downloads: the receive handler stores every byte
// unexamined (XOFF still sent above RX_XOFF_LEVEL) and the ring starts empty,
// so whole blocks of 128 bytes sit at 128-byte offsets of the ring. The
// download reads them in place and releases them.
void makeUartBinMain(void);
void restoreUartBinMain(void);
uint32_t rxWaiting(void);
const uint8_t *rxOldest(uint32_t n);   // n contiguous waiting bytes, or nullptr
void rxRelease(uint32_t n);
int rxFaulted(void);   // overflow or receive error recorded

// Flow control towards the host, never on the RS-485 bus: XON once this side
// has held the host back and the ring has drained to RX_XON_LEVEL; and an XON
// whatever was held, which opens a download.
void xonIfDrained(void);
void xonInvite(void);

// Host-port interrupt handlers (installed by the port set-up).
void ZN_ISR_rx_main(int port);
void ZN_ISR_tx_main(int port);

// Reset the receive and transmit state (port set-up).
void hostLinkReset(void);
