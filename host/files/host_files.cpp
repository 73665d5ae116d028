/*
 * Puts files in place under a temporary name first, reads regular files whole, and holds flock
 * locks on files in use. write_whole and create_whole share write_temporary, which fills and syncs
 * the temporary; the first then renames it over the target, while the second locks it and links it
 * to a name that must still be free. Error texts come from errno through why(), so each is built
 * before the clean-up calls that could change errno. A lock lives as long as its open descriptor:
 * create_whole hands that descriptor to the caller, HeldLock closes its own.
 */
#include "host/files/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace hostfiles {

const char *const kInUse = "another voxa-sim is using it";

namespace {

constexpr const char *kTemporary = ".voxa-tmp.";

std::string why()
{
    return strerror(errno);
}

// A bare name such as "card.img" has no parent part and gives ".", because an empty string cannot
// be opened as a folder.
std::string folder_of(const std::string &path)
{
    std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

bool write_all(int fd, const uint8_t *data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno, so ENOSPC is filled in to give why() something
        // to report. Going round again instead could loop forever.
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        data += w;
        n -= (size_t)w;
    }
    return true;
}

// The rename is only on the disk once the folder is synced too.
void sync_folder(const std::string &dir)
{
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        close(d);
    }
}

// A temporary file beside `path` holding `data`, synced; its name in `tmp`.
std::string write_temporary(const std::string &path, std::span<const uint8_t> data, mode_t mode,
                            std::string &tmp, int &fd, const char *verb = "write")
{
    // The temporary sits in the target's folder because rename() and link() cannot cross file
    // systems. mkostemp overwrites the six X in place, which is the 6 that is_temporary counts.
    tmp = path + kTemporary + "XXXXXX";
    fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot ") + verb + " " + path + ": cannot create a file in " +
               folder_of(path) + ": " + why();
    std::string e;
    // mkostemp creates the file readable by its owner only, so the wanted mode is set explicitly;
    // fchmod is not subject to the umask. The chain stops at the first failure, which leaves that
    // call's errno for the message.
    if (fchmod(fd, mode) != 0 || !write_all(fd, data.data(), data.size()) || fsync(fd) != 0)
        e = std::string("cannot ") + verb + " " + path + ": " + why() +
            (verb[0] == 'w' ? " (the file is left as it was)" : " (no file is left)");
    if (!e.empty()) {
        close(fd);
        fd = -1;
        unlink(tmp.c_str());
    }
    return e;
}

mode_t new_file_mode()
{
    // The umask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}   // namespace

bool is_temporary(const std::string &name)
{
    // "card.img.voxa-tmp.a1B2c3" has the tag at 8, and 8 + 10 + 6 is its length of 24. A name with
    // more or fewer characters after the tag is not a temporary.
    size_t at = name.rfind(kTemporary);
    return at != std::string::npos && name.size() == at + std::strlen(kTemporary) + 6;
}

std::string write_whole(const std::string &given, std::span<const uint8_t> data)
{
    std::string path = given;
    struct stat st {};
    mode_t mode = new_file_mode();
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "cannot write " + path + ": it is a folder";
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO (/dev/null, a pipe to a viewer) is written
            // into; renaming over it would replace the device itself.
            int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return "cannot write " + path + ": " + why();
            bool ok = write_all(fd, data.data(), data.size());
            std::string e = ok ? std::string() : "cannot write " + path + ": " + why();
            close(fd);
            return e;
        }
        mode = st.st_mode & 07777;
        // Through a symbolic link: the file it names is replaced, the link
        // stays.
        std::error_code ec;
        std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec)
            path = real.string();
    }
    std::string tmp;
    int fd = -1;
    std::string e = write_temporary(path, data, mode, tmp, fd);
    if (!e.empty())
        return e;
    // The target has not been touched yet, so a failed close only costs the temporary.
    if (close(fd) != 0) {
        e = "cannot write " + path + ": " + why() + " (the file is left as it was)";
        unlink(tmp.c_str());
        return e;
    }
    // rename() swaps the name in one step: another program opening the path gets the old contents
    // or the new, never a part.
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        e = "cannot write " + path + ": " + why() + " (the file is left as it was)";
        unlink(tmp.c_str());
        return e;
    }
    sync_folder(folder_of(path));
    return {};
}

std::string create_whole(const std::string &path, std::span<const uint8_t> data, int &fd)
{
    fd = -1;
    std::string tmp;
    int f = -1;
    std::string e = write_temporary(path, data, new_file_mode(), tmp, f, "create");
    if (!e.empty())
        return e;
    // The lock goes with the file: taken before it has its name, nobody can
    // get it in between.
    e = lock(f);
    // link() puts the file in place only where there is none.
    if (e.empty() && link(tmp.c_str(), path.c_str()) != 0)
        e = errno == EEXIST ? "another program created it meanwhile" : why();
    // After a successful link the file has two names and this removes the spare one; after a
    // failure it removes the only one.
    unlink(tmp.c_str());
    if (!e.empty()) {
        close(f);
        return "cannot create " + path + ": " + e;
    }
    sync_folder(folder_of(path));
    fd = f;
    return {};
}

std::string read_regular(const std::string &path, uint64_t limit, std::vector<uint8_t> &out,
                         const char *what)
{
    out.clear();
    // Not blocking: a FIFO opens at once, and is then refused as one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot read ") + what + " " + path + ": " + why();
    // The checks use the open descriptor, so they apply to the very file that is read even if the
    // path is renamed meanwhile.
    struct stat st {};
    std::string e;
    if (fstat(fd, &st) != 0)
        e = why();
    else if (S_ISDIR(st.st_mode))
        e = "it is a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        e = "not a regular file (a device, FIFO or socket)";
    else if ((uint64_t)st.st_size > limit)
        e = std::to_string(st.st_size) + " bytes, more than the " + std::to_string(limit) +
            " any such file can need";
    if (!e.empty()) {
        close(fd);
        return std::string("cannot read ") + what + " " + path + ": " + e;
    }
    out.resize((size_t)st.st_size);
    size_t got = 0;
    // One byte past the size finds a file that grew meanwhile.
    uint8_t extra;
    while (true) {
        uint8_t *at = got < out.size() ? out.data() + got : &extra;
        size_t want = got < out.size() ? out.size() - got : 1;
        ssize_t n = read(fd, at, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            e = why();
            break;
        }
        if (n == 0)
            break;
        if (got >= out.size()) {
            e = "it grew while it was read";
            break;
        }
        got += (size_t)n;
    }
    close(fd);
    // A file that shrank meanwhile ends early; the result is cut to the bytes really read and is
    // not an error.
    out.resize(got);
    if (!e.empty()) {
        out.clear();
        return std::string("cannot read ") + what + " " + path + ": " + e;
    }
    return {};
}

std::string lock(int fd)
{
    // flock belongs to the open file, not to the process, so a second open of the same file in
    // this process is refused too.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return {};
    return errno == EWOULDBLOCK ? kInUse : why();
}

HeldLock::~HeldLock()
{
    if (fd_ >= 0)
        close(fd_);
}

HeldLock &HeldLock::operator=(HeldLock &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string HeldLock::take(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Nothing at the path counts as success with nothing locked; a lock this object already held
    // stays held.
    if (fd < 0)
        return errno == ENOENT ? std::string() : "cannot use " + path + ": " + why();
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string e = errno == EWOULDBLOCK
                            ? "a running voxa-sim is using it (stop it, or take the card out)"
                            : why();
        close(fd);
        return "cannot replace " + path + ": " + e;
    }
    // The earlier lock is given up only once the new one is taken, so a failed call changes
    // nothing.
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return {};
}

}   // namespace hostfiles
