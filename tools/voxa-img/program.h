// voxa-img program: an image into a module's data flash over its host port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voxaimg {

struct ProgramOptions {
    std::string port;   // a serial device path, or tcp:HOST:PORT
    uint32_t baud = 115200;
    std::string method = "bdld";
    double replyTimeout = 5.0;   // seconds for an answer to a command
};

// The module's line encoding of xmp: data bytes as characters with the
// space escapes, at most 128 bytes per line.
std::string encodeXmpLine(const uint8_t *data, size_t count);
// CRC-16/MODBUS, as the module's checksum commands compute it.
uint16_t crc16(const uint8_t *data, size_t count);

// Erases, programs and verifies; 0 on success, else prints the reason to
// standard error and returns 1.
int runProgram(const std::string &imagePath, const ProgramOptions &options);

}   // namespace voxaimg
