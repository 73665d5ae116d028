// Port roles and the aux port. One of the two serial ports is the host port
// (commands, replies, reports); the other is the aux pass-through port.
#pragma once

#include <cstdint>

#include "core/uart.h"

enum {
    AUX_BUF_SIZE = 129,
    AUX_ESCAPES = 3,   // escape characters in a row that swap the port roles
};

constexpr uint32_t BAUD_DEFAULT_RATE = 115200;   // also what a rate below BAUD_MIN_RATE becomes
constexpr uint32_t BAUD_MIN_RATE = 1200;

extern uint8_t prevMain;   // host port before the last change of roles
extern uint32_t baudrate0;
extern uint32_t baudrate1;
extern volatile uint8_t auxEscCnt;   // consecutive aux escape characters
extern volatile uint32_t aRxCount;

// Start-up: port 0 as the host port, port 1 as the aux port, each at the
// rate its code in a valid settings block gives (else 115200).
void ZN_COM_Init0(void);
void ZN_COM_Init1(void);

// Role changes, with the port interrupts off while the handlers change. The
// receive rings keep their contents. prevMain takes the old host port only
// when the roles really change.
void makeUart0Main(void);
void makeUart1Main(void);
void ZN_SwapHostPort(void);   // the aux escape's role swap
// Three escape characters in a row on the aux port swap the roles: the host
// link's first step whenever it looks for a line (installed by start-up).
void auxEscapeCheck(void);

// A port's rate, whatever its role: the port runs at `rate` (below 1200:
// 115200) once it has sent its last bit; nothing is saved (settings/eeprom.h
// sets a rate for good). Returns the rate used.
uint32_t ZN_ProgramBaudRate(int port, uint32_t rate);
uint32_t ZN_PortBaudRate(int port);   // the rate the port runs at
uint32_t ZN_UsableBaudRate(uint32_t rate);   // below 1200: 115200

void txWait(void);   // host port: last bit has left
uint32_t anyAuxRx(void);
// Moves at most max - 1 waiting aux bytes into buf and ends the text there;
// NUL bytes are dropped on the way (they would end the text early).
void getAuxRx(char *buf, int max);
void aFlushRx(void);
// Sends s out of the aux port and waits until the last character is with
// the port (no prefix, no flow control).
void aTxString(const char *s);
