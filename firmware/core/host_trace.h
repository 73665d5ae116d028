// The diagnostic receive trace read by *sht.
#pragma once

#include <cstdint>

// Diagnostic trace: 2048 records of (type, value) in a 4096-byte ring.
enum {
    TRACE_TX = 0,   // transmit interrupt sent a byte
    TRACE_RX = 1,   // port 0 receive interrupt got a byte
    TRACE_XOFF = 2,   // this side sent XOFF
    TRACE_RXSTRING = 3,   // a line was taken; value = its length
    TRACE_TXSTRING = 4,   // a transmission started; value = its first character
    TRACE_BYTES = 4096,
};
void traceRecord(uint8_t type, uint8_t value);   // interrupt handlers
void traceRecordMain(uint8_t type, uint8_t value);   // the main loop: masked
// Copies the ring oldest record first into out (TRACE_BYTES bytes); returns
// the number of records copied.
int traceSnapshot(uint8_t *out);
