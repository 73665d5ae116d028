/*
 * Passes reads and writes to hostfiles and turns the error text it returns, empty on success, into
 * a ContentError.
 */
#include "input_files.h"

#include "host/files/host_files.h"
#include "image_format.h"

namespace voxaimg {

std::vector<uint8_t> readInput(const std::string &path, const char *what)
{
    std::vector<uint8_t> bytes;
    std::string e = hostfiles::read_regular(path, kMaxInputBytes, bytes, what);
    if (!e.empty())
        throw ContentError(e);
    return bytes;
}

void writeOutput(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Declared at function scope, so the lock object lives until after write_whole.
    hostfiles::HeldLock lock;
    std::string e = lock.take(path);
    if (e.empty())
        e = hostfiles::write_whole(path, bytes);
    if (!e.empty())
        throw ContentError(e);
}

}   // namespace voxaimg
