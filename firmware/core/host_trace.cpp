// The diagnostic receive trace (*sht): a ring of (type, value) records
// written by the port 0 receive interrupt and by the line functions.
#include "core/host_trace.h"

#include "board/board.h"

// Diagnostic trace ring. The slot after the newest record holds a 0 type
// byte: it marks where the next record goes and is not itself a record.
static uint8_t traceBuf[TRACE_BYTES];
static uint32_t tracePos;
static uint8_t traceUsed;   // 1 once the ring has wrapped

void traceRecord(uint8_t type, uint8_t value)
{
    traceBuf[tracePos] = type;
    traceBuf[tracePos + 1] = value;
    tracePos += 2;
    if (tracePos >= TRACE_BYTES) {
        tracePos = 0;
        traceUsed = 1;
    }
    traceBuf[tracePos] = 0;
}

// Trace writes from the main loop must not interleave with the receive
// interrupt's.
void traceRecordMain(uint8_t type, uint8_t value)
{
    uint32_t s = board_irq_save();
    traceRecord(type, value);
    board_irq_restore(s);
}

int traceSnapshot(uint8_t *out)
{
    uint32_t s = board_irq_save();
    uint32_t start = traceUsed ? (tracePos + 2) % TRACE_BYTES : 0;
    uint32_t end = tracePos;
    int n = 0;
    for (uint32_t p = start; p != end; p = (p + 2) % TRACE_BYTES) {
        out[2 * n] = traceBuf[p];
        out[2 * n + 1] = traceBuf[p + 1];
        n++;
    }
    board_irq_restore(s);
    return n;
}
