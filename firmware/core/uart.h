// The two serial ports' roles and the transmit step both roles share. Which
// port is the host port is set by the port set-up (ports.h); the host link
// and the aux port only ask.
#pragma once

#include <cstdint>

extern volatile uint8_t mainIsUart0;   // 1: port 0 is the host port

int hostPort(void);   // 0 or 1
int auxPort(void);

// One transmit interrupt step for the buffer at ptr; clears busy at its end.
void ZN_TxInterrupt(int port, volatile const char *&ptr, volatile uint8_t &busy);

// Port 1's RS-485 line driver.
void Uart2SetRTS(void);
void Uart2ClrRTS(void);
