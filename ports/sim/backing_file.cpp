/*
 * Loads a chip's contents from a file on the PC and writes changed bytes back. Opening checks type
 * and size, then locks, then reads, and fills `out` only once all of that has worked. The caller
 * then passes `out.fd` to the write function; a missing file also counts as success, but leaves
 * the descriptor at -1 and the buffer untouched.
 */
#include "ports/sim/backing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/files/host_files.h"

namespace sim {

static std::string why()
{
    return strerror(errno);
}

std::string open_backing_file(const std::string &what, const std::string &path,
                              const std::function<std::string(uint64_t size)> &size_ok,
                              uint8_t *into, size_t bytes, BackingFile &out)
{
    out = BackingFile{};
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return "cannot use " + what + " " + path + ": " + why();
        // Made at the first write; find out now whether it can be.
        std::string dir = std::filesystem::path(path).parent_path().string();
        if (dir.empty())
            dir = ".";
        // Creating an entry needs both write and search permission on the directory.
        if (access(dir.c_str(), W_OK | X_OK) != 0)
            return "cannot create " + what + " " + path + ": " + why();
        return {};
    }
    if (!S_ISREG(st.st_mode))
        return what + " " + path + " is not a regular file";
    std::string bad = size_ok((uint64_t)st.st_size);
    if (!bad.empty())
        return what + " " + path + " has " + std::to_string(st.st_size) + " bytes; " + bad;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "cannot open " + what + " " + path + " for reading and writing: " + why();
    std::string locked = hostfiles::lock(fd);
    if (!locked.empty()) {
        close(fd);
        return "cannot use " + what + " " + path + ": " + locked;
    }
    // A 100-byte file with `bytes` at 256 reads 100; the rest of `into` keeps what the caller put
    // there.
    size_t want = std::min<uint64_t>((uint64_t)st.st_size, bytes);
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(fd, into + got, want - got, (off_t)got);
        if (n <= 0) {
            // The error text is taken before close(), which may overwrite errno. Zero bytes means
            // the end came before the size stat() reported.
            std::string e = n < 0 ? why() : "the file became shorter";
            close(fd);
            return "cannot read " + what + " " + path + ": " + e;
        }
        got += (size_t)n;
    }
    out.fd = fd;
    out.size = (uint64_t)st.st_size;
    return {};
}

bool write_backing(int fd, const uint8_t *data, size_t n, uint64_t offset)
{
    // pwrite() may accept only part, so the loop continues with the remainder. On failure, earlier
    // parts stay written.
    while (n > 0) {
        ssize_t w = pwrite(fd, data, n, (off_t)offset);
        if (w <= 0)
            return false;
        data += w;
        n -= (size_t)w;
        offset += (uint64_t)w;
    }
    return true;
}

}   // namespace sim
