// A fuzz input as the targets read it: a fixed-size prefix that a target
// uses for its own set-up (EEPROM contents, sensor mounting), then a list of
// steps for the host and the finger. Any byte string is a valid input: a
// short prefix is padded, a truncated step is cut where the data ends, an
// operation byte is taken modulo the number of operations.
//
// Step encoding: one operation byte, one length byte, then that many
// payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

enum Op : uint8_t {
    OP_LINE,   // bytes into the host port, one line at a time: each line is
    // answered before the next goes, and its reply is checked
    OP_BURST,   // bytes into the host port back to back, unchecked
    OP_PORT1,   // bytes into the other port (port 1 when port 0 is the host port)
    OP_WAIT,   // payload bytes 0-1: milliseconds to let pass (modulo 4000)
    OP_TOUCH,   // payload bytes 0-1 x, 2-3 y (modulo the screen): finger down or moved there
    OP_RELEASE,   // the finger is lifted
    OP_PRESSURE,   // payload bytes 0-1: the sensor's pressure figure from now on (modulo 4096)
    OP_COUNT
};

struct Step {
    Op op = OP_LINE;
    std::string data;
};

struct Program {
    std::string prefix;   // exactly the target's prefix size
    std::vector<Step> steps;
};

// Payloads are at most this long; a longer one is split into several steps.
constexpr size_t MAX_PAYLOAD = 255;

Program parse_program(const uint8_t *data, size_t size, size_t prefix_size);
std::string serialize_program(const Program &p);

// Little-endian 16-bit value of payload bytes i, i + 1 (missing bytes are 0).
unsigned payload_u16(const std::string &s, size_t i);

}   // namespace fuzz
