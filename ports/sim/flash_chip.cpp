/*
 * Models a serial NOR flash at command level: select() opens a command, exchange() collects its
 * bytes and answers reads on the spot, and raising chip select lets end_command() act on the
 * whole. A program or erase then waits as op_, and mem_ changes only when advance() is called at
 * or after its end time, or partly through power_cut() or cut_off(). Those three pass the changed
 * range to write_through(), which keeps the backing file in step with memory. select(), exchange()
 * and power_cut() call advance() first, so callers should give times that do not run backwards.
 */
#include "ports/sim/flash_chip.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/files/host_files.h"
#include "ports/sim/backing_file.h"

namespace sim {

// Time counts nanoseconds, so in the table below 1400000 is 1.4 ms and 23000 * MS is 23 s.
constexpr Time MS = 1000000;

// Typical program and erase times of the parts' datasheets.
const std::array<FlashPart, 3> FLASH_PARTS = {{
    {"m25p32", 0x202016, 0x400000, 0x10000, 1400000, 1000 * MS, 23000 * MS},
    {"m25p64", 0x202017, 0x800000, 0x10000, 1400000, 1000 * MS, 68000 * MS},
    {"m25p128", 0x202018, 0x1000000, 0x40000, 2500000, 2000 * MS, 105000 * MS},
}};

// The name must match exactly, case included. An unknown name gives null, which the caller has to
// check; otherwise the pointer is into the static table and stays valid.
const FlashPart *find_flash_part(const std::string &name)
{
    for (const FlashPart &p : FLASH_PARTS)
        if (name == p.name)
            return &p;
    return nullptr;
}

// Describes errno as it stands, so it has to run before another call overwrites it;
// write_through() builds its message before close_file().
static std::string why()
{
    return strerror(errno);
}

FlashChip::FlashChip(Trace &trace, PersistentWrites *writes) : trace_(trace), writes_(writes)
{
    // mem_ is still empty here, so use_part() fills it anew at the part's full size.
    use_part(FLASH_PARTS[0]);
}

FlashChip::~FlashChip()
{
    close_file();
}

// Harmless to repeat. Clearing path_ turns write_through() into a no-op, so the chip carries on in
// memory alone; a stored file_error_ stays for take_file_error().
void FlashChip::close_file()
{
    if (fd_ >= 0)
        close(fd_);   // also releases the lock
    fd_ = -1;
    path_.clear();
    file_exists_ = false;
}

void FlashChip::use_part(const FlashPart &part)
{
    // The old file is let go first, so nothing done to the chip from here on reaches it.
    close_file();
    // The same size again (every fuzz run starts so): only what was written
    // since the chip was last all erased needs erasing, not the megabytes.
    if (mem_.size() == part.size && part_.size == part.size)
        erase_written();
    else
        mem_.assign(part.size, 0xFF);
    // An empty range, with the start above the end, so the next written() takes its own bounds:
    // 0x100 and length 256 give 0x100 to 0x200. It may be reset only after erase_written() has
    // used the old bounds.
    written_from_ = part.size;
    written_to_ = 0;
    part_ = part;
    wel_ = false;
    op_ = Op{};
    selected_ = false;
}

void FlashChip::erase_written()
{
    if (written_to_ > written_from_)
        std::fill(mem_.begin() + written_from_, mem_.begin() + written_to_, 0xFF);
}

// Keeps one span, not a list: writes at both ends of the chip mark everything between them too.
// That costs time in erase_written() but loses nothing.
void FlashChip::written(uint32_t address, uint32_t length)
{
    written_from_ = std::min(written_from_, address);
    written_to_ = std::max(written_to_, address + length);
}

void FlashChip::load(const std::vector<uint8_t> &contents)
{
    use_part(part_);
    // Contents longer than the part are cut off; shorter ones leave the rest at 0xFF from
    // use_part().
    size_t n = std::min<size_t>(contents.size(), part_.size);
    std::copy_n(contents.begin(), n, mem_.begin());
    written(0, (uint32_t)n);
    wel_ = false;
    op_ = Op{};
}

std::string FlashChip::use_file(const std::string &path)
{
    use_part(part_);
    BackingFile f;
    std::string e = open_backing_file(
        "flash file", path,
        [this](uint64_t size) -> std::string {
            // An empty text accepts the file; any other size is refused with a message naming the
            // size wanted.
            if (size == part_.size)
                return {};
            return "the " + std::string(part_.name) + " holds " + std::to_string(part_.size) +
                   " (pick the part with --flash-part)";
        },
        mem_.data(), part_.size, f);
    if (!e.empty()) {
        // Whatever the failed attempt left in mem_ was not marked by written(), so a later
        // erase_written() would miss it. The whole chip is therefore blanked here, and path_ is
        // still empty, so it runs without a file.
        mem_.assign(part_.size, 0xFF);
        return e;
    }
    path_ = path;
    // No error and no descriptor means the file is missing: path_ is set but file_exists_ stays
    // false, and the first write_through() creates it. With a file, its contents may be anything,
    // so the whole chip is marked.
    if (f.fd >= 0) {
        written(0, part_.size);
        fd_ = f.fd;
        file_exists_ = true;
    }
    return {};
}

// An operation has completed: the file gets what it changed now, so a
// simulator that is killed loses nothing the chip had finished.
void FlashChip::write_through(uint32_t address, uint32_t length)
{
    // True for a memory chip and also after a failed write, since close_file() clears path_: one
    // failure ends all further attempts.
    if (path_.empty())
        return;
    bool ok = true;
    std::string failure;
    if (!file_exists_) {
        // The first write makes the file, whole (a full disk leaves none),
        // with its lock taken.
        failure = hostfiles::create_whole(path_, mem_, fd_);
        // mem_ already holds the finished operation, so creating the file whole covers the given
        // range as well.
        ok = file_exists_ = failure.empty();
    } else {
        ok = write_backing(fd_, mem_.data() + address, length, address);
    }
    if (!ok) {
        // Only the first failure is kept until it is collected.
        if (file_error_.empty())
            file_error_ =
                failure.empty() ? "cannot write flash file " + path_ + ": " + why() : failure;
        close_file();
    }
}

std::string FlashChip::take_file_error()
{
    std::string e;
    e.swap(file_error_);
    return e;
}

// Busy is judged by op_ alone, not by the time, so advance() must have run for the current moment.
// The write enable latch stays set while an operation runs, so a poll then reads 0x03.
uint8_t FlashChip::status() const
{
    return (op_.kind != NONE ? STATUS_WIP : 0) | (wel_ ? STATUS_WEL : 0);
}

void FlashChip::select(bool on, Time now)
{
    advance(now);
    // Only a change of level counts; a repeated call neither restarts a command nor ends it twice.
    if (on == selected_)
        return;
    selected_ = on;
    if (on) {
        count_ = 0;
        ignored_ = false;
        address_ = 0;
        sent_address_ = 0;
        // -1 marks an offset that was not sent, which 0xFF could not, as it is a valid data byte.
        latch_.fill(-1);
    } else {
        end_command(now);
    }
}

uint8_t FlashChip::exchange(uint8_t out, Time now)
{
    advance(now);
    if (!selected_)
        return 0xFF;   // the data-out line floats high
    // Index of this byte within the command: 0 is the command, 1 to 3 the address where there is
    // one, 4 onwards what follows.
    uint64_t i = count_++;
    if (i == 0) {
        cmd_ = out;
        // Decided once, at the command byte: a command begun while the chip is busy stays ignored
        // even if the operation ends before chip select rises.
        ignored_ = busy(now) && out != CMD_READ_STATUS;
        return 0xFF;
    }
    if (ignored_)
        return 0xFF;
    bool address_byte = i <= 3;
    if (address_byte)
        sent_address_ = ((sent_address_ << 8) | out) & 0xFFFFFF;
    switch (cmd_) {
    case CMD_READ_STATUS:
        // Worked out afresh for each byte, so one long status read sees the busy bit drop.
        return status();
    case CMD_READ_ID:
        // Past the three identification bytes this model sends zeros.
        return i <= 3 ? (uint8_t)(part_.id >> (8 * (3 - i))) : 0x00;
    case CMD_READ:
    case CMD_FAST_READ:
        if (address_byte) {
            address_ = (address_ << 8) | out;
            if (i == 3) {
                address_ %= part_.size;   // high address bits beyond the part are ignored
                start_address_ = address_;
            }
            return 0xFF;
        }
        if (cmd_ == CMD_FAST_READ && i == 4)
            return 0xFF;   // the dummy byte
        {
            uint8_t v = mem_[address_];
            address_ = (address_ + 1) % part_.size;   // a read runs on through the whole chip
            return v;
        }
    case CMD_PAGE_PROGRAM:
        if (address_byte) {
            address_ = (address_ << 8) | out;
            if (i == 3) {
                address_ %= part_.size;
                start_address_ = address_;
            }
            return 0xFF;
        }
        // Wraps inside the page: from 0x1FE the data bytes land at offsets 0xFE, 0xFF, 0x00 and so
        // on, a later byte replacing an earlier one at the same offset.
        latch_[(start_address_ + (uint32_t)(i - 4)) % PAGE] = out;
        return 0xFF;
    case CMD_SECTOR_ERASE:
        if (address_byte) {
            address_ = (address_ << 8) | out;
            if (i == 3)
                address_ %= part_.size;
        }
        return 0xFF;
    default:
        return 0xFF;
    }
}

// Chip select went high: a command that needs it acts now.
void FlashChip::end_command(Time now)
{
    // Without a command byte, cmd_ still holds the previous command, which must not run again.
    if (count_ == 0)
        return;
    // Both the reason for the trace and the gate for acting. The lambda captures it by reference,
    // so reasons set further down show up in the line too.
    const char *why_not = ignored_ ? "busy" : nullptr;
    auto line = [&](const char *what) {
        if (why_not)
            trace_.event(now, "flash", "%s ignored: %s", what, why_not);
        else
            trace_.event(now, "flash", "%s", what);
    };
    char text[96];
    if (cmd_ == CMD_READ_STATUS) {
        // A poll that reads what the last one read adds nothing to the
        // trace but a count, given when something else happens.
        uint8_t s = status();
        if (polls_ > 0 && s == polled_status_) {
            polls_++;
            return;
        }
        flush_polls(now);
        polled_status_ = s;
        polls_ = 1;
        snprintf(text, sizeof text, "read status 0x%02x", s);
        line(text);
        return;
    }
    flush_polls(now);
    switch (cmd_) {
    case CMD_READ_ID:
        snprintf(text, sizeof text, "read identification %06x", part_.id);
        line(text);
        return;
    case CMD_WRITE_ENABLE:
    case CMD_WRITE_DISABLE: {
        bool en = cmd_ == CMD_WRITE_ENABLE;
        if (!why_not && count_ != 1)
            why_not = "chip select not raised after the command byte";
        if (!why_not)
            wel_ = en;
        line(en ? "write enable" : "write disable");
        return;
    }
    case CMD_READ:
    case CMD_FAST_READ: {
        // Command and address bytes, plus the dummy byte of a fast read, are not data: 21 bytes
        // exchanged in a fast read are 16 read.
        uint64_t skip = cmd_ == CMD_READ ? 4 : 5;
        snprintf(text, sizeof text, "%s 0x%06x %llu bytes", cmd_ == CMD_READ ? "read" : "fast read",
                 sent_address_, (unsigned long long)(count_ > skip ? count_ - skip : 0));
        line(text);
        return;
    }
    case CMD_PAGE_PROGRAM: {
        snprintf(text, sizeof text, "page program 0x%06x %llu bytes", sent_address_,
                 (unsigned long long)(count_ > 4 ? count_ - 4 : 0));
        // Five bytes are the command, the address and one data byte; from the fourth on,
        // start_address_ belongs to this command.
        if (!why_not && count_ < 5)
            why_not = "no data byte";
        if (!why_not && !wel_)
            why_not = "write not enabled";
        line(text);
        if (why_not)
            return;
        Op op;
        op.kind = PROGRAM;
        op.address = start_address_ - start_address_ % PAGE;
        op.length = PAGE;
        // In the order the bytes went out, from the start address on.
        for (uint32_t k = 0; k < PAGE; k++) {
            // power_cut() programs a prefix of this list, so its order decides which bytes are
            // done first. From 0x1FE the offsets run 0xFE, 0xFF, 0x00.
            uint32_t off = (start_address_ + k) % PAGE;
            if (latch_[off] >= 0)
                op.bytes.emplace_back(op.address + off, (uint8_t)latch_[off]);
        }
        op.end = now + part_.page_program;
        start_op(std::move(op), now);
        return;
    }
    case CMD_SECTOR_ERASE:
    case CMD_BULK_ERASE: {
        bool sector = cmd_ == CMD_SECTOR_ERASE;
        if (sector)
            snprintf(text, sizeof text, "sector erase 0x%06x", sent_address_);
        else
            snprintf(text, sizeof text, "bulk erase");
        if (!why_not && count_ != (sector ? 4u : 1u))
            why_not = sector ? "chip select not raised after the third address byte"
                             : "chip select not raised after the command byte";
        if (!why_not && !wel_)
            why_not = "write not enabled";
        line(text);
        if (why_not)
            return;
        Op op;
        op.kind = sector ? SECTOR : BULK;
        // Any address inside a sector selects it: 0x012345 with 64 KiB sectors erases from
        // 0x010000.
        op.address = sector ? address_ - address_ % part_.sector_size : 0;
        op.length = sector ? part_.sector_size : part_.size;
        op.end = now + (sector ? part_.sector_erase : part_.bulk_erase);
        start_op(std::move(op), now);
        return;
    }
    default:
        snprintf(text, sizeof text, "command 0x%02x ignored: not modelled", cmd_);
        trace_.event(now, "flash", "%s", text);
        return;
    }
}

// The first poll was traced when it happened, so five equal polls end as "4 times more" and a
// single one adds no line.
void FlashChip::flush_polls(Time now)
{
    if (polls_ > 1)
        trace_.event(now, "flash", "read status 0x%02x %llu times more", polled_status_,
                     (unsigned long long)(polls_ - 1));
    polls_ = 0;
}

void FlashChip::start_op(Op op, Time now)
{
    op.start = now;
    // Tested before begun(), so an operation tried without power is not counted as a write.
    if (writes_ && !writes_->powered()) {
        // The supply has already failed: the chip no longer programs.
        wel_ = false;
        trace_.event(now, "flash", "0x%06x: no power, nothing changes", op.address);
        return;
    }
    if (writes_ && writes_->begun("flash", now)) {
        cut_off(std::move(op), now);
        return;
    }
    // op_ is free here, because a command begun while it was occupied is ignored and does not get
    // this far. The cells keep their old values until advance() finishes the operation.
    op_ = std::move(op);
}

// A repeatable pick of bits for one byte of an interrupted operation.
static uint8_t cut_bits(uint32_t address, Time now)
{
    // Only address and time go in, so a rerun leaves the same cells. The shift drops the low ten
    // bits, so moments within the same 1024 ns step give the same pick.
    uint64_t h = ((uint64_t)address << 32) ^ (now >> 10) ^ 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return (uint8_t)(h >> 56);
}

// The power fails as the operation starts: see the header for what the
// cells are left holding.
void FlashChip::cut_off(Op op, Time now)
{
    wel_ = false;
    if (op.kind == PROGRAM) {
        // Bits the program would clear: some are, some are not.
        size_t cleared = 0, left = 0;
        uint32_t first = UINT32_MAX, last = UINT32_MAX;
        uint8_t first_todo = 0, last_todo = 0;
        for (auto [a, v] : op.bytes) {
            // Bits now 1 that the new value wants 0: a cell of 0xF0 programmed with 0x3C has 0xC0
            // to clear.
            uint8_t todo = (uint8_t)(mem_[a] & ~v);
            if (todo == 0)
                continue;
            uint8_t take = todo & cut_bits(a, now);
            mem_[a] &= (uint8_t)~take;
            cleared += (size_t)std::popcount(take);
            left += (size_t)std::popcount((uint8_t)(todo & ~take));
            if (first == UINT32_MAX) {
                first = a;
                first_todo = todo;
            }
            last = a;
            last_todo = todo;
        }
        // Neither the old page nor the new one where two bits or more were
        // to change: one bit more cleared, or one left set.
        auto lowest = [](uint8_t bits) { return (uint8_t)(bits & (uint8_t)-bits); };
        // Nothing cleared means one bit is cleared in the first byte due to change; everything
        // cleared means one bit is set again in the last. lowest() isolates the bit: 0x0C gives
        // 0x04. With a single bit to change there is no state between, so it stays as picked.
        if (cleared + left >= 2 && cleared == 0)
            mem_[first] &= (uint8_t)~lowest(first_todo);
        else if (cleared + left >= 2 && left == 0)
            mem_[last] |= lowest(last_todo);
        written(op.address, op.length);
        trace_.event(now, "flash", "power cut: page program 0x%06x left with some bits cleared",
                     op.address);
    } else {
        uint32_t end = op.address + op.length, first_set = UINT32_MAX;
        bool changed = false, erased = true;
        uint8_t first_old = 0;
        for (uint32_t a = op.address; a < end; a++) {
            uint8_t old = mem_[a];
            // The OR can only set bits, so each cell ends between its old value and 0xFF.
            mem_[a] = old | cut_bits(a, now);
            changed = changed || mem_[a] != old;
            erased = erased && mem_[a] == 0xFF;
            if (old != 0xFF && first_set == UINT32_MAX) {
                first_set = a;
                first_old = old;
            }
        }
        // A range that was already blank leaves first_set at UINT32_MAX and needs no correction.
        if (first_set != UINT32_MAX && erased)
            mem_[first_set] = first_old;   // not quite erased
        else if (first_set != UINT32_MAX && !changed)
            mem_[first_set] = 0xFF;   // not quite as it was
        written(op.address, op.length);
        trace_.event(now, "flash", "power cut: %s erase 0x%06x left with some bits set",
                     op.kind == SECTOR ? "sector" : "bulk", op.address);
    }
    write_through(op.address, op.length);
}

void FlashChip::advance(Time now)
{
    if (op_.kind == NONE || now < op_.end)
        return;
    // Stamped with the operation's end, not with now, because the call may come much later and the
    // trace should show when the chip finished.
    flush_polls(op_.end);
    Op op = std::move(op_);
    // Moving from op_ leaves its kind set, so without this the chip would stay busy and finish
    // again.
    op_ = Op{};
    wel_ = false;
    if (op.kind == PROGRAM) {
        for (auto [a, v] : op.bytes)
            mem_[a] &= v;
        written(op.address, op.length);
        trace_.event(op.end, "flash", "page program 0x%06x done", op.address);
    } else {
        std::fill_n(mem_.begin() + op.address, op.length, 0xFF);
        if (op.kind == SECTOR)
            trace_.event(op.end, "flash", "sector erase 0x%06x done", op.address);
        else
            trace_.event(op.end, "flash", "bulk erase done");
    }
    write_through(op.address, op.length);
}

void FlashChip::power_cut(Time now)
{
    // An operation whose time is up completes in full first; what is left has run for less than
    // its whole time.
    advance(now);
    // A command half received is dropped without end_command(), so it has no effect.
    selected_ = false;
    wel_ = false;
    if (op_.kind == NONE)
        return;
    Op op = std::move(op_);
    op_ = Op{};
    unsigned __int128 ran = now - op.start, whole = op.end - op.start;
    if (op.kind == PROGRAM) {
        // Rounds down: 0.7 ms of a 1.4 ms program of 256 bytes leaves the first 128 programmed.
        size_t k = (size_t)(op.bytes.size() * ran / whole);
        for (size_t j = 0; j < k; j++)
            mem_[op.bytes[j].first] &= op.bytes[j].second;
        written(op.address, op.length);
        trace_.event(now, "flash", "power cut: page program 0x%06x stopped after %zu of %zu bytes",
                     op.address, k, op.bytes.size());
    } else {
        uint32_t m = (uint32_t)(op.length * ran / whole);
        // A 64 KiB sector erase stopped after 250 ms of 1 s has 16384 bytes blank; stopped after
        // 10 us it would round down to 0, and the clamp makes that 1.
        m = std::clamp<uint32_t>(m, 1, op.length - 1);
        std::fill_n(mem_.begin() + op.address, m, 0xFF);
        trace_.event(now, "flash", "power cut: %s erase 0x%06x stopped after %u of %u bytes",
                     op.kind == SECTOR ? "sector" : "bulk", op.address, m, op.length);
    }
    write_through(op.address, op.length);
}

}   // namespace sim
