// What the bus and a module process say to each other over their socket.
//
// The module speaks first and only from pace(): a report of how far it is,
// how far it wants to go, and what it drove since its last report. The bus
// answers with a grant: how far it may go, the characters its receiver has
// completed by then, and whether it is to stop or power-cycle. Once a module's
// run is over it sends a last report (FINAL) and exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ports/sim/line.h"

namespace sim::busproto {

enum Kind : uint32_t { REPORT = 1, FINAL = 2 };
enum Command : uint32_t { RUN = 0, STOP = 1, POWER_CYCLE = 2 };

struct Report {
    uint32_t kind = REPORT;
    int32_t status = 0;   // FINAL: the module's exit status
    Time now = 0;
    Time target = 0;   // the module's next event
    uint32_t baud = 0;   // port 1's programmed rate (its receiver's)
    uint8_t driver_on = 0;   // RS-485 driver enable at `now`
    uint8_t in_flight = 0;   // port 1's transmitter is sending a character
    uint8_t pad[2] = {0, 0};
    Time driver_since = 0;   // when the enable last went on
    uint32_t frames = 0;   // Frame records that follow
    uint32_t pad2 = 0;
};

struct Grant {
    Time until = 0;
    uint32_t command = RUN;
    int32_t status = 0;   // STOP: the status the run ends with
    uint32_t chars = 0;   // Char records that follow
    uint32_t pad = 0;
};

// A character port 1's receiver has complete at `at`, as the bus decoded it
// at the module's rate.
struct Char {
    Time start = 0;   // its start bit's falling edge
    Time at = 0;
    uint8_t byte = 0;
    uint8_t framing = 0;
    uint8_t pad[6] = {};
};

// Whole-buffer socket I/O; false when the other side has gone.
bool write_all(int fd, const void *data, size_t n);
bool read_all(int fd, void *data, size_t n);

}   // namespace sim::busproto
