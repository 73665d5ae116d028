// The serial NOR data flash on the flash SPI port, modelled at the level of
// its command bytes.
//
// Commands: read identification (0x9F), read status (0x05), write enable
// (0x06) and disable (0x04), page program (0x02), read (0x03), fast read
// (0x0B, one dummy byte after the address), sector erase (0xD8) and bulk
// erase (0xC7). As on the chip:
//  - a command counts only if chip select goes high at the right byte: write
//    enable/disable and bulk erase after the command byte, sector erase after
//    the third address byte, page program after at least one data byte;
//  - while a program or erase is in progress every command but read status
//    is ignored, and a program or erase without the write enable latch too;
//  - page program latches up to 256 bytes; an address that runs past the end
//    of the page wraps to its start (of more than 256 bytes the last 256
//    count), and programming only clears bits: programmed over unerased data
//    the cells end up as the AND of both;
//  - erasing sets the bits of a sector, or of the whole chip, back to 1;
//  - the write-in-progress bit (status bit 0) is set for the operation's
//    time; the write enable latch (bit 1) clears when the operation ends.
// Block protection and the status register write are not modelled: the
// status register's other bits read 0.
//
// Each page program, sector erase and bulk erase counts as one write to a
// persistent device as it starts (power_cut.h). When the power fails at that
// write, the chip is left as a NOR part interrupted at an unknown moment
// (pessimistic, and the same for the same write at the same time):
//  - a page program has cleared some of the bits it was to clear and not the
//    others: each byte of the page is between its old value and the AND with
//    the new one, and the page as a whole is neither;
//  - an erase has set some of the bits of its sector (or chip) and not the
//    others: each byte is between its old value and 0xFF, and the sector as a
//    whole is neither erased nor as it was.
// A power cut that ends an operation already under way for other reasons
// (a reset step while the chip is busy) leaves it partly done in proportion
// to the time it ran (see power_cut()).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/sim/devices.h"
#include "ports/sim/power_cut.h"
#include "ports/sim/trace.h"

namespace sim {

struct FlashPart {
    const char *name;
    uint32_t id;   // manufacturer, memory type, capacity code
    uint32_t size;   // bytes
    uint32_t sector_size;   // bytes erased by a sector erase
    Time page_program;   // typical times
    Time sector_erase;
    Time bulk_erase;
};

// The parts the module is built with; the first is the default.
extern const std::array<FlashPart, 3> FLASH_PARTS;
const FlashPart *find_flash_part(const std::string &name);

class FlashChip {
public:
    static constexpr uint32_t PAGE = 256;
    // The SPI bit clock is a quarter of the 16,666,666 Hz peripheral clock;
    // a byte is 8 of its bits.
    static constexpr uint64_t SPI_HZ = 16666666 / 4;
    static constexpr Time BYTE_TIME = 8 * NS_PER_S / SPI_HZ;

    enum : uint8_t {
        STATUS_WIP = 0x01,
        STATUS_WEL = 0x02,
    };
    enum : uint8_t {
        CMD_WRITE_ENABLE = 0x06,
        CMD_WRITE_DISABLE = 0x04,
        CMD_READ_ID = 0x9F,
        CMD_READ_STATUS = 0x05,
        CMD_READ = 0x03,
        CMD_FAST_READ = 0x0B,
        CMD_PAGE_PROGRAM = 0x02,
        CMD_SECTOR_ERASE = 0xD8,
        CMD_BULK_ERASE = 0xC7,
    };

    // `writes` (optional) counts each program and erase as it starts and may
    // cut the power in the middle of one.
    explicit FlashChip(Trace &trace, PersistentWrites *writes = nullptr);
    ~FlashChip();
    FlashChip(const FlashChip &) = delete;
    FlashChip &operator=(const FlashChip &) = delete;

    // An erased chip of the part, in memory, no file.
    void use_part(const FlashPart &part);
    // Contents from FILE, written through as each operation completes; a
    // missing FILE is an erased chip and is created at the first write. The
    // file must hold exactly the part's size. The file is locked against
    // other simulators. Returns an error text, empty on success.
    std::string use_file(const std::string &path);
    // Test access: the whole chip, replaced or read (no file involved).
    void load(const std::vector<uint8_t> &contents);
    const std::vector<uint8_t> &contents() const
    {
        return mem_;
    }
    uint8_t peek(uint32_t address) const
    {
        return mem_[address % part_.size];
    }
    const FlashPart &part() const
    {
        return part_;
    }

    // The firmware's side: chip select (true = selected) and one byte
    // exchanged, each at the time it happens.
    void select(bool on, Time now);
    uint8_t exchange(uint8_t out, Time now);

    bool busy(Time now) const
    {
        return op_.kind != NONE && now < op_.end;
    }
    uint8_t status() const;
    Time next_event() const
    {
        return op_.kind != NONE ? op_.end : NEVER;
    }
    void advance(Time now);

    // The board loses power at `now`: a program or erase under way stops
    // half-done. A page program has programmed the first bytes of its page
    // latch in proportion to the time it ran; an erase has set the first part
    // of its sector (or chip) to 0xFF in proportion to the time it ran, at
    // least one byte and never all of it. The status register comes back 0.
    void power_cut(Time now);

    // The first failure to write the file since the last call, or "".
    std::string take_file_error();
    bool file_error_pending() const { return !file_error_.empty(); }

private:
    enum Kind { NONE, PROGRAM, SECTOR, BULK };
    struct Op {
        Kind kind = NONE;
        uint32_t address = 0;   // program: page start; erase: first byte
        uint32_t length = 0;   // bytes erased
        Time start = 0, end = 0;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;   // program: address, value
    };

    void end_command(Time now);
    void flush_polls(Time now);
    void start_op(Op op, Time now);
    void cut_off(Op op, Time now);
    // Bytes that may no longer be 0xFF: marked as they are written, erased
    // whole by use_part().
    void written(uint32_t address, uint32_t length);
    void erase_written();
    void write_through(uint32_t address, uint32_t length);
    void close_file();

    Trace &trace_;
    PersistentWrites *writes_;
    FlashPart part_{};
    std::vector<uint8_t> mem_;
    uint32_t written_from_ = 0, written_to_ = 0;   // what written() marked
    bool wel_ = false;
    Op op_;

    // The command being received.
    bool selected_ = false;
    bool ignored_ = false;   // the chip does not decode this command
    uint8_t cmd_ = 0;
    uint64_t count_ = 0;   // bytes exchanged since chip select went low
    uint32_t address_ = 0;
    uint32_t start_address_ = 0;   // where the data starts, inside the part
    uint32_t sent_address_ = 0;   // the 24 bits as sent, for the trace
    std::array<int16_t, PAGE> latch_{};   // page program: byte per page offset, -1 = none
    // Status polls that read the same value, traced as one line and a count.
    uint64_t polls_ = 0;
    uint8_t polled_status_ = 0;

    std::string path_;
    int fd_ = -1;
    bool file_exists_ = false;
    std::string file_error_;
};

}   // namespace sim
