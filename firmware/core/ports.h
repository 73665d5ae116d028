// Port roles and the aux port. One of the two serial ports is the host port
// (commands, replies, reports); the other is the aux pass-through port.
#pragma once

#include <cstdint>

enum { AUX_BUF_SIZE = 129 };

extern volatile uint8_t mainIsUart0;     // 1: port 0 is the host port
extern uint8_t prevMain;                 // host port before the last change
extern uint32_t baudrate0;
extern uint32_t baudrate1;
extern volatile uint8_t auxEscCnt;       // consecutive aux escape characters
extern volatile uint32_t aRxCount;

int hostPort(void);                      // 0 or 1
int auxPort(void);

void ZN_COM_Init0(void);
void ZN_COM_Init1(void);
void makeUart0Main(void);
void makeUart1Main(void);
void ZN_SwapHostPort(void);              // the aux escape's role swap

void txWait(void);                       // host port: last bit has left
uint32_t anyAuxRx(void);
void getAuxRx(char *buf, int max);
void aFlushRx(void);
void aTxString(const char *s);

// One transmit interrupt step for the buffer at ptr; clears busy at its end.
void ZN_TxInterrupt(int port, volatile const char *&ptr, volatile uint8_t &busy);

// Port 1's RS-485 line driver.
void Uart2SetRTS(void);
void Uart2ClrRTS(void);
