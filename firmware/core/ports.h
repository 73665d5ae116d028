// Port roles and the aux port. One of the two serial ports is the host port
// (commands, replies, reports); the other is the aux pass-through port.
#pragma once

#include <cstdint>

#include "core/uart.h"

enum {
    AUX_BUF_SIZE = 129,
    AUX_ESCAPES = 3,   // escape characters in a row that swap the port roles
};

extern uint8_t prevMain;   // host port before the last change
extern uint32_t baudrate0;
extern uint32_t baudrate1;
extern volatile uint8_t auxEscCnt;   // consecutive aux escape characters
extern volatile uint32_t aRxCount;

void ZN_COM_Init0(void);
void ZN_COM_Init1(void);
void makeUart0Main(void);
void makeUart1Main(void);
void ZN_SwapHostPort(void);   // the aux escape's role swap

void txWait(void);   // host port: last bit has left
uint32_t anyAuxRx(void);
void getAuxRx(char *buf, int max);
void aFlushRx(void);
void aTxString(const char *s);
