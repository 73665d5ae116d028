// RS-485 addressed mode and binary reports. In addressed mode the module
// shares a half-duplex bus with a master: it takes only the frames that carry
// its start-of-frame character and address, answers discovery frames in its
// time slot, prefixes everything it sends, holds reports until the master
// gives it the bus, and drives the bus transmitter only while port 1 sends.
#pragma once

#include <cstdint>

// Non-zero: touch reports and macro notifications go out in binary (*binr).
extern uint8_t binaryResponses;

// What addressed mode needs of the port roles, installed by start-up (the
// port roles call into this module, so it cannot call them by name).
struct Rs485PortOps {
    void (*makePort1Host)(void);   // port 1 becomes the host port
    const uint32_t *port0Baud;   // port 0's rate, which times the discovery slots
};
void rs485SetPortOps(const Rs485PortOps *ops);

void Init_485mode(void);   // from the stored rs485Mode: on ('Z') or off
void rs485Off(void);   // addressed mode off in RAM (the aux escape)
int rs485FrameFilter(void);   // line state for a pending frame

// Slot delay of the discovery answer: (115200 / port 0 rate) ms per step of
// the address's low nibble.
uint32_t rs485SlotDelay(uint8_t adr, uint32_t baud0);
