// Files on the PC that belong to a user: written whole or not at all, read
// only when they are plain files of a sensible size, and locked while a
// simulator has them in use.
//
// Every function returns an error text that names the file ("" = done), so
// that the simulator (which reports strings) and the tools (which throw)
// can both use them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace hostfiles {

// Writes `data` as the whole of `path`: a temporary file in the same folder
// is written, every error checked, synced to the disk and renamed over
// `path`. On any failure the temporary is removed and `path` is as it was
// (absent, or its old contents). An existing file keeps its permissions.
std::string write_whole(const std::string &path, std::span<const uint8_t> data);

// Whether a file name is one of write_whole's temporaries (left behind only
// by a process killed while it wrote).
bool is_temporary(const std::string &name);

// Makes a new file `path` holding `data`, the same way, and leaves it open
// for writing through with its lock already taken (`fd`, to be closed by the
// caller). Refused when `path` exists by the time the file is put in place:
// nobody else's file is replaced.
std::string create_whole(const std::string &path, std::span<const uint8_t> data, int &fd);

// Reads a plain file of at most `limit` bytes. A folder, a FIFO, a device or
// anything else that is not a regular file is refused without waiting on
// it, and so is a larger file (`what` names the file's role in the message).
std::string read_regular(const std::string &path, uint64_t limit, std::vector<uint8_t> &out,
                         const char *what = "file");

// The one lock a simulator holds on a card image, card folder, flash file
// or EEPROM file while it uses it, and that the tools respect before they
// replace such a file: an exclusive flock(2) on the open file, not waited
// for. "" when taken; else why not.
std::string lock(int fd);

// A lock held on a path for the life of this object: taken on an existing
// file or folder, nothing to take when `path` does not exist yet.
class HeldLock {
public:
    HeldLock() = default;
    ~HeldLock();
    HeldLock(HeldLock &&other) noexcept : fd_(other.fd_)
    {
        other.fd_ = -1;
    }
    HeldLock &operator=(HeldLock &&other) noexcept;
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    // Takes the lock on `path` (a file or a folder); "" when taken or when
    // there is nothing there.
    std::string take(const std::string &path);

private:
    int fd_ = -1;
};

// The text of lock()'s refusal.
extern const char *const kInUse;

}   // namespace hostfiles
