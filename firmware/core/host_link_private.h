// What the host link's receive and transmit sides share with each other and
// with nobody else.
#pragma once

#include <cstdint>

// Set by the main loop (masked) when a transmission starts, cleared by the
// transmit interrupt when it has ended; the receive interrupt holds its XOFF
// back while it is set.
extern volatile uint8_t txBusy;

// The receive side's XOFF when more than RX_XOFF_LEVEL bytes wait and no
// transmission is in progress; also from the transmit interrupt, once a
// transmission has ended.
void xoffIfFilling(int port);

// Before a send: the host's XOFF honoured for at most 100 ms.
void waitHostXon(void);

// The transmit side back to empty (port set-up), with interrupts masked.
void txLinkReset(void);
