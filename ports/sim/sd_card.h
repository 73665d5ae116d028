// The SD card slot and the card in it, behind the board's 512-byte block
// interface.
//
// The card is a run of 512-byte blocks: in memory (tests, a folder turned
// into a volume), or an image file that every written block goes through to
// at once, so a simulator that is killed loses nothing the card took. The
// slot's card-detect switch follows the card; a card that was put in (or
// powered up again) must be initialised before it answers block commands.
//
// Timing, on a 4-bit SD bus at the default speed of 25 MHz:
//  - a command with its response: 48 + 8 + 48 clocks = 4.16 us;
//  - a block on the data lines: start bit, 1024 nibbles, 16 CRC clocks, end
//    bit = 1042 clocks = 41.68 us;
//  - reading a block: the command, 100 us until the card has the block from
//    its flash (read access time), then the data: 145.84 us;
//  - writing a block: the command, the data and the CRC status token
//    (8 clocks), then 500 us of programming busy time: 546.16 us;
//  - initialisation (power-up clocks, the reset and interface commands at
//    400 kHz, then polling until the card leaves its power-up state): 20 ms.
// A command the card refuses (a block outside it, no initialisation) costs
// only the command time.
//
// Each block write the card accepts counts as one write to a persistent
// device (power_cut.h). When the power fails at that write, the block keeps
// its old contents: the card had the data but had not finished programming
// it, and a card that places a new block before it lets go of the old one
// keeps the old one. (The block written whole is what a cut at the next
// write leaves, so a sweep over every write sees both.) The firmware hears
// that the write failed, though it no longer runs long enough to act on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/sim/devices.h"
#include "ports/sim/power_cut.h"
#include "ports/sim/trace.h"

namespace sim {

class SdCard {
public:
    static constexpr size_t BLOCK = 512;
    static constexpr uint64_t BUS_HZ = 25000000;
    static constexpr uint64_t COMMAND_CLOCKS = 48 + 8 + 48;
    static constexpr uint64_t DATA_CLOCKS = 1 + 1024 + 16 + 1;
    static constexpr uint64_t CRC_STATUS_CLOCKS = 8;
    static constexpr Time COMMAND_TIME = COMMAND_CLOCKS * NS_PER_S / BUS_HZ;
    static constexpr Time DATA_TIME = DATA_CLOCKS * NS_PER_S / BUS_HZ;
    static constexpr Time READ_ACCESS = 100000;   // 100 us
    static constexpr Time WRITE_BUSY = 500000;   // 500 us
    static constexpr Time INIT_TIME = 20000000;   // 20 ms
    // What one whole operation takes, command included.
    static constexpr Time READ_TIME = COMMAND_TIME + READ_ACCESS + DATA_TIME;
    static constexpr Time WRITE_TIME =
        COMMAND_TIME + DATA_TIME + CRC_STATUS_CLOCKS * NS_PER_S / BUS_HZ + WRITE_BUSY;

    // `clock` is the machine's virtual time, for the trace of slot events;
    // `writes` (optional) counts block writes and may cut the power in one.
    SdCard(Trace &trace, const Time &clock, PersistentWrites *writes = nullptr)
        : trace_(trace), clock_(clock), writes_(writes)
    {
    }
    ~SdCard();
    SdCard(const SdCard &) = delete;
    SdCard &operator=(const SdCard &) = delete;

    // Putting a card in. Each replaces the card in the slot (the old one is
    // taken out first). `image` must be a non-empty whole number of blocks.
    // Returns an error text, empty on success.
    std::string insert_image(std::vector<uint8_t> image);
    // An image file, locked against other simulators and written through.
    std::string insert_file(const std::string &path);
    // The card last taken out goes back in; false when there was none.
    bool reinsert();
    // Takes the card out; a card from a folder is written back to it first
    // (see FolderSync). Returns an error text, empty on success.
    std::string remove();

    // Empties the slot and forgets the card (nothing to reinsert).
    void discard()
    {
        close_card();
    }

    bool present() const
    {
        return present_;
    }
    uint64_t blocks() const
    {
        return present_ ? blocks_ : 0;
    }
    // The whole card as bytes (empty slot: nothing).
    std::vector<uint8_t> contents() const;
    // One block of the card, for tests; false outside the card.
    bool peek(uint64_t block, uint8_t *data, uint64_t count = 1) const;
    const std::string &path() const
    {
        return path_;
    }

    // A card kept in memory that stands for a folder: whenever the firmware
    // writes one of the volume's folder or FAT blocks, when the card is taken
    // out and when the run ends, `write_back` gets the card's contents (it
    // writes what changed into the folder) and returns an error text.
    struct FolderSync {
        std::string folder;
        std::function<std::string(const std::vector<uint8_t> &image)> write_back;
    };
    // `lock_fd` (closed with the card) holds the folder's lock.
    std::string insert_folder_image(std::vector<uint8_t> image, FolderSync sync, int lock_fd);
    // Writes a folder card back now (end of the run); the card stays in.
    std::string sync_folder();

    // The firmware's side; each at the time its operation ends. Results as
    // the board interface: 0 done, non-zero failed.
    int init(Time now);
    bool accepts(uint64_t block) const
    {
        return present_ && ready_ && block < blocks_;
    }
    // `count` (1 or more) consecutive blocks.
    int read_blocks(uint64_t block, uint64_t count, uint8_t *data, Time now);
    int write_block(uint64_t block, const uint8_t *data, Time now);
    // The block count the card reported at initialisation (0 before).
    uint64_t reported_blocks() const
    {
        return present_ && ready_ ? blocks_ : 0;
    }
    // A refused command, for the trace.
    void refused(const char *what, uint64_t block, Time now);

    // Power-on of the board: the card loses its initialisation.
    void power_on()
    {
        ready_ = false;
    }

    // The first failure to write the image file since the last call, or "".
    std::string take_file_error();
    bool file_error_pending() const { return !file_error_.empty(); }

private:
    void close_card();

    Trace &trace_;
    const Time &clock_;
    PersistentWrites *writes_;
    bool present_ = false;
    bool ready_ = false;
    uint64_t blocks_ = 0;
    std::vector<uint8_t> mem_;   // a card in memory
    int fd_ = -1;   // a card in an image file (locked)
    std::string path_;
    FolderSync sync_{};
    std::vector<bool> meta_;   // a folder card's folder and FAT blocks
    bool unsynced_ = false;   // written since the folder last got the card's files
    int folder_lock_ = -1;
    bool removed_ = false;   // the card is out, kept for reinsert()
    std::string file_error_;
};

// Opens and locks an image file for a card; returns an error text, empty on
// success, with the open descriptor and its block count.
std::string open_card_image(const std::string &path, int &fd, uint64_t &blocks);

// Puts the card at PATH into the slot: a FAT volume image (a whole disk with
// a partition table, or a bare volume), or a folder, which becomes a FAT
// volume in memory and gets back what the firmware wrote when the card is
// taken out or the run ends. Returns an error text, empty on success.
std::string insert_card(SdCard &card, const std::string &path);

}   // namespace sim
