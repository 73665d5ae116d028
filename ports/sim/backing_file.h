// The file behind a simulated EEPROM or data flash: the chip's contents,
// kept on the PC between runs, locked while a simulator uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

struct BackingFile {
    int fd = -1;   // open for reading and writing, locked; -1: not there yet
    uint64_t size = 0;   // of the file as found
};

// Opens the file at `path` for a chip (`what` is "EEPROM file", "flash
// file"): a regular file whose size `size_ok` accepts (it returns why not,
// or ""), locked against other simulators, and reads its first `bytes` (or
// as many as it has) into `into`. A file that does not exist is fine when it
// could be created (the chip makes it at its first write, whole: see
// hostfiles::create_whole); `out.fd` stays -1 then. Returns an error text.
std::string open_backing_file(const std::string &what, const std::string &path,
                              const std::function<std::string(uint64_t size)> &size_ok,
                              uint8_t *into, size_t bytes, BackingFile &out);

// Writes `n` bytes at `offset` of the open file; false on any failure.
bool write_backing(int fd, const uint8_t *data, size_t n, uint64_t offset);

}   // namespace sim
