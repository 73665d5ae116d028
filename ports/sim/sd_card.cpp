#include "ports/sim/sd_card.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/files/host_files.h"
#include "tools/cardimage/card_image.h"

namespace sim {

// Reads errno at the moment of the call, so call it before anything else can change errno.
static std::string why()
{
    return strerror(errno);
}

SdCard::~SdCard()
{
    close_card();
}

void SdCard::close_card()
{
    if (fd_ >= 0)
        close(fd_);   // also releases the lock
    if (folder_lock_ >= 0)
        close(folder_lock_);
    fd_ = -1;
    folder_lock_ = -1;
    mem_.clear();
    mem_.shrink_to_fit();
    path_.clear();
    sync_ = {};
    meta_.clear();
    unsynced_ = false;
    present_ = false;
    ready_ = false;
    removed_ = false;
    blocks_ = 0;
}

std::string open_card_image(const std::string &path, int &fd, uint64_t &blocks)
{
    fd = -1;
    blocks = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "cannot use card " + path + ": " + why();
    if (!S_ISREG(st.st_mode))
        return "card " + path + " is neither a FAT volume image nor a folder";
    if (st.st_size == 0 || st.st_size % SdCard::BLOCK != 0)
        return "card image " + path + " has " + std::to_string(st.st_size) +
               " bytes, not a whole number of " + std::to_string(SdCard::BLOCK) + "-byte blocks";
    int f = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (f < 0)
        return "cannot open card image " + path + " for reading and writing: " + why();
    // Both a partitioned disk and a bare FAT volume end their first block
    // with the boot signature.
    uint8_t first[SdCard::BLOCK];
    if (pread(f, first, sizeof first, 0) != (ssize_t)sizeof first) {
        close(f);
        return "cannot read card image " + path + ": " + why();
    }
    if (first[510] != 0x55 || first[511] != 0xAA) {
        close(f);
        return "card " + path +
               " is neither a FAT volume image nor a folder (its first block has no boot "
               "signature 55 AA)";
    }
    std::string locked = hostfiles::lock(f);
    if (!locked.empty()) {
        close(f);
        return "cannot use card image " + path + ": " + locked;
    }
    fd = f;
    blocks = (uint64_t)st.st_size / SdCard::BLOCK;
    return {};
}

std::string SdCard::insert_image(std::vector<uint8_t> image)
{
    if (image.empty() || image.size() % BLOCK != 0)
        return "a card image must be a non-empty whole number of 512-byte blocks";
    // A bad image has returned by now with the old card untouched. The old state must go before
    // the new fields are set, because close_card() resets them all.
    close_card();
    blocks_ = image.size() / BLOCK;
    mem_ = std::move(image);
    present_ = true;
    trace_.event(clock_, "sd", "card in: %llu blocks in memory", (unsigned long long)blocks_);
    return {};
}

std::string SdCard::insert_folder_image(std::vector<uint8_t> image, FolderSync sync, int lock_fd)
{
    std::string e = insert_image(std::move(image));
    if (!e.empty()) {
        if (lock_fd >= 0)
            close(lock_fd);
        return e;
    }
    sync_ = std::move(sync);
    folder_lock_ = lock_fd;
    try {
        meta_ = cardimage::metadata_blocks(mem_);
    } catch (const std::exception &) {
        meta_.clear();
    }
    path_ = sync_.folder;
    trace_.event(clock_, "sd", "card in: the volume built from folder %s", path_.c_str());
    return {};
}

std::string SdCard::insert_file(const std::string &path)
{
    int fd = -1;
    uint64_t blocks = 0;
    // The card in the slot may be this very file: let it go first, so it is
    // not refused as locked by ourselves.
    if (fd_ >= 0 && path_ == path)
        close_card();
    std::string e = open_card_image(path, fd, blocks);
    if (!e.empty())
        return e;
    // The new file is already open and locked, so a failure above leaves a different card in
    // place. A non-empty result from here is the old card's write-back error; the new card is in
    // the slot all the same.
    std::string w = remove();
    close_card();
    fd_ = fd;
    blocks_ = blocks;
    path_ = path;
    present_ = true;
    trace_.event(clock_, "sd", "card in: %s, %llu blocks", path.c_str(),
                 (unsigned long long)blocks);
    return w;
}

bool SdCard::reinsert()
{
    // With no card taken out, this reports whether one is in the slot and leaves its
    // initialisation as it was.
    if (!removed_)
        return present_;
    removed_ = false;
    present_ = true;
    ready_ = false;
    trace_.event(clock_, "sd", "card in again");
    return true;
}

std::string SdCard::remove()
{
    if (!present_)
        return {};
    // Must run while present_ is still true, or sync_folder() would return without writing. If the
    // write-back fails, the card still comes out and the error is passed on.
    std::string e = sync_folder();
    present_ = false;
    ready_ = false;
    removed_ = true;
    trace_.event(clock_, "sd", "card out");
    return e;
}

std::string SdCard::sync_folder()
{
    // Nothing written since the folder last matched the card: nothing to do.
    if (!present_ || !sync_.write_back || !unsynced_)
        return {};
    unsynced_ = false;
    std::string e = sync_.write_back(mem_);
    // A new folder brings new folder blocks.
    try {
        meta_ = cardimage::metadata_blocks(mem_);
    } catch (const std::exception &) {
        // A volume the firmware left unreadable: the next write-back says so.
    }
    return e;
}

std::vector<uint8_t> SdCard::contents() const
{
    if (!present_)
        return {};
    if (fd_ < 0)
        return mem_;
    std::vector<uint8_t> all(blocks_ * BLOCK);
    // A failed read ends the copy but the result keeps its full size, with the blocks after the
    // failure left as zeros.
    for (uint64_t b = 0; b < blocks_; b++)
        if (!peek(b, &all[b * BLOCK]))
            break;
    return all;
}

bool SdCard::peek(uint64_t block, uint8_t *data, uint64_t count) const
{
    // Comparing count with the blocks left avoids overflow in block + count. With 8 blocks, block
    // 6 and count 3, 3 exceeds 2 and the call fails. Initialisation is not required here, unlike
    // in read_blocks().
    if (!present_ || block >= blocks_ || count > blocks_ - block)
        return false;
    size_t bytes = count * BLOCK;
    if (fd_ < 0) {
        memcpy(data, &mem_[block * BLOCK], bytes);
        return true;
    }
    return pread(fd_, data, bytes, (off_t)(block * BLOCK)) == (ssize_t)bytes;
}

int SdCard::init(Time now)
{
    if (!present_) {
        trace_.event(now, "sd", "init failed: no card");
        return 1;
    }
    ready_ = true;
    trace_.event(now, "sd", "init: %llu blocks (%.1f MiB)", (unsigned long long)blocks_,
                 (double)(blocks_ * BLOCK) / (1024.0 * 1024.0));
    return 0;
}

void SdCard::refused(const char *what, uint64_t block, Time now)
{
    const char *reason = !present_ ? "no card"
                         : !ready_ ? "card not initialised"
                                   : "outside the card";
    trace_.event(now, "sd", "%s block %llu refused: %s", what, (unsigned long long)block, reason);
}

int SdCard::read_blocks(uint64_t block, uint64_t count, uint8_t *data, Time now)
{
    // A count of 0 makes last wrap or fall below block, so it is refused. On a 100-block card,
    // reading 4 blocks from 98 gives last = 101; block 98 is accepted, so the trace names 101.
    uint64_t last = block + count - 1;
    if (!accepts(block) || !accepts(last) || last < block) {
        refused("read", accepts(block) ? last : block, now);
        return 1;
    }
    if (!peek(block, data, count)) {
        trace_.event(now, "sd", "read block %llu failed: %s", (unsigned long long)block,
                     why().c_str());
        return 1;
    }
    if (count == 1)
        trace_.event(now, "sd", "read block %llu", (unsigned long long)block);
    else
        trace_.event(now, "sd", "read blocks %llu-%llu", (unsigned long long)block,
                     (unsigned long long)last);
    return 0;
}

int SdCard::write_block(uint64_t block, const uint8_t *data, Time now)
{
    if (!accepts(block)) {
        refused("write", block, now);
        return 1;
    }
    if (writes_ && !writes_->powered()) {
        trace_.event(now, "sd", "write block %llu: no power, the block keeps its old contents",
                     (unsigned long long)block);
        return 1;
    }
    if (writes_ && writes_->begun("sd", now)) {
        trace_.event(now, "sd",
                     "write block %llu cut off by the power failure: the block keeps its old "
                     "contents",
                     (unsigned long long)block);
        return 1;
    }
    if (fd_ < 0) {
        memcpy(&mem_[block * BLOCK], data, BLOCK);
        unsynced_ = true;
    } else if (pwrite(fd_, data, BLOCK, (off_t)(block * BLOCK)) != (ssize_t)BLOCK) {
        if (file_error_.empty())
            file_error_ = "cannot write card image " + path_ + ": " + why();
        return 1;
    }
    trace_.event(now, "sd", "write block %llu", (unsigned long long)block);
    if (sync_.write_back && block < meta_.size() && meta_[block]) {
        // A folder or FAT block: a file was created, closed, renamed or
        // removed (or is on its way to it). The folder follows now, before
        // the firmware can acknowledge anything, so that a kill loses only
        // what it had not closed yet.
        // A volume caught between two writes of one change (a folder that
        // has just been given a cluster not yet cleared), or a folder that
        // cannot be written now, is tried again at the next such write; the
        // write-back when the card comes out or the run ends reports it.
        std::string e = sync_folder();
        if (!e.empty()) {
            unsynced_ = true;
            trace_.event(now, "sd", "folder not brought up to date yet: %s", e.c_str());
        }
    }
    return 0;
}

std::string SdCard::take_file_error()
{
    std::string e;
    e.swap(file_error_);
    return e;
}

// A folder card is sized to what the folder holds, with room for what a
// session writes (screen captures are about 1.1 MB each): twice the content
// plus 8 MiB, at least 8 MiB. Every byte of it is memory touched at start.
static cardimage::BuildOptions folder_card_options()
{
    cardimage::BuildOptions o;
    o.minBytes = 8 * cardimage::MiB;
    o.headroom = 8 * cardimage::MiB;
    return o;
}

// A folder card: a FAT volume built in memory from the folder, and what the
// firmware changed written back into it as the firmware writes its folders
// and FATs, when the card comes out and when the run ends. The folder is
// locked against other simulators meanwhile.
static std::string insert_folder(SdCard &card, const std::string &path)
{
    int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0)
        return "cannot use card folder " + path + ": " + why();
    std::string locked = hostfiles::lock(lock);
    if (!locked.empty()) {
        close(lock);
        return "cannot use card folder " + path + ": " + locked;
    }
    // What a simulator killed in the middle of writing a file back left:
    // ours, and never a whole file.
    std::error_code ec;
    for (const auto &e : std::filesystem::recursive_directory_iterator(path, ec))
        if (hostfiles::is_temporary(e.path().filename().string()))
            std::filesystem::remove(e.path(), ec);
    cardimage::Built built;
    try {
        built = cardimage::build_from_folder(path, folder_card_options());
    } catch (const std::exception &e) {
        close(lock);
        return "card folder " + path + ": " + e.what();
    }
    auto manifest = std::make_shared<cardimage::Manifest>(std::move(built.manifest));
    SdCard::FolderSync sync;
    sync.folder = path;
    sync.write_back = [path, manifest](const std::vector<uint8_t> &image) -> std::string {
        try {
            cardimage::WriteBack wb = cardimage::write_back(image, path, manifest.get());
            for (const std::string &s : wb.skipped)
                fprintf(stderr, "voxa-sim: card folder %s: left alone: %s\n", path.c_str(),
                        s.c_str());
            // The folder now matches the card: a later write-back (the card
            // put in again) compares with this state, not the first one.
            if (!wb.written.empty() || !wb.created.empty() || !wb.removed.empty())
                *manifest = cardimage::folder_manifest(path);
            return std::string();
        } catch (const std::exception &e) {
            return "cannot write the card back into folder " + path + ": " + e.what();
        }
    };
    return card.insert_folder_image(std::move(built.image), std::move(sync), lock);
}

std::string insert_card(SdCard &card, const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // The old card is written back and its lock released before the new folder is opened, so
        // the same folder can be inserted again and is rebuilt with the changes. If both steps
        // fail, the write-back error is the one returned.
        std::string e = card.remove();
        card.discard();
        std::string f = insert_folder(card, path);
        return e.empty() ? f : e;
    }
    return card.insert_file(path);
}

}   // namespace sim
