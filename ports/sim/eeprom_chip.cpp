#include "ports/sim/eeprom_chip.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/files/host_files.h"
#include "ports/sim/backing_file.h"

namespace sim {

// ---------------------------------------------------------------------------
// The chip

EepromChip::EepromChip(Trace &trace, PersistentWrites *writes) : trace_(trace), writes_(writes)
{
    mem_.fill(0xFF);
}

EepromChip::~EepromChip()
{
    close_file();
}

void EepromChip::close_file()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    path_.clear();
    file_size_ = 0;
}

void EepromChip::blank()
{
    close_file();
    mem_.fill(0xFF);
    state_ = IDLE;
    latch_.clear();
    cycle_bytes_.clear();
    cycle_ = false;
    pointer_ = 0;
}

static std::string why()
{
    return strerror(errno);
}

std::string EepromChip::use_file(const std::string &path)
{
    blank();
    BackingFile f;
    std::string e = open_backing_file(
        "EEPROM file", path,
        [](uint64_t size) -> std::string {
            if (size >= MIN_FILE)
                return {};
            return "it needs at least " + std::to_string(MIN_FILE) + " (the chip holds " +
                   std::to_string(SIZE) + ")";
        },
        mem_.data(), SIZE, f);
    if (!e.empty()) {
        mem_.fill(0xFF);
        return e;
    }
    fd_ = f.fd;
    path_ = path;
    file_size_ = f.size;
    return {};
}

// One byte's write cycle is over: the file gets it now, so a simulator that
// is killed loses nothing the chip has taken.
void EepromChip::write_through(size_t address)
{
    if (path_.empty())
        return;
    std::string failure;
    bool ok = true;
    if (fd_ < 0) {
        // The first write makes the file, whole (a full disk leaves none);
        // one that appeared meanwhile belongs to someone else.
        failure = hostfiles::create_whole(path_, mem_, fd_);
        ok = failure.empty();
        if (ok)
            file_size_ = SIZE;
    } else if (address >= file_size_) {
        // A write past the end of a short file: from then on the file holds
        // the whole chip.
        ok = write_backing(fd_, mem_.data() + file_size_, SIZE - file_size_, file_size_);
        if (ok)
            file_size_ = SIZE;
    } else {
        ok = write_backing(fd_, &mem_[address], 1, address);
    }
    if (!ok) {
        if (file_error_.empty())
            file_error_ = failure.empty() ? "cannot write EEPROM file " + path_ + ": " + why()
                                          : failure;
        close_file();
    }
}

std::string EepromChip::take_file_error()
{
    std::string e;
    e.swap(file_error_);
    return e;
}

void EepromChip::advance(Time t)
{
    if (!cycle_ || t < cycle_end_)
        return;
    cycle_ = false;
    for (auto [address, value] : cycle_bytes_) {
        mem_[address] = value;
        trace_.event(cycle_end_, "eeprom", "write 0x%03zx 0x%02x", address, value);
        write_through(address);
    }
    cycle_bytes_.clear();
}

bool EepromChip::address(uint8_t byte, Time t)
{
    advance(t);
    // A start before the stop abandons a write being received.
    latch_.clear();
    if ((byte & 0xFE) != DEVICE || in_write_cycle(t)) {
        state_ = IDLE;
        return false;
    }
    state_ = (byte & 1) ? READING : ADDRESS_HIGH;
    return true;
}

bool EepromChip::write(uint8_t byte, Time t)
{
    advance(t);
    switch (state_) {
    case ADDRESS_HIGH:
        address_high_ = byte;
        state_ = ADDRESS_LOW;
        return true;
    case ADDRESS_LOW:
        pointer_ = (((size_t)address_high_ << 8) | byte) % SIZE;
        state_ = WRITING;
        return true;
    case WRITING: {
        auto same = std::find_if(latch_.begin(), latch_.end(),
                                 [this](const auto &b) { return b.first == pointer_; });
        if (same != latch_.end())
            same->second = byte;
        else
            latch_.emplace_back(pointer_, byte);
        size_t page = pointer_ - pointer_ % PAGE;
        pointer_ = page + (pointer_ + 1) % PAGE;
        return true;
    }
    default:
        return false;
    }
}

uint8_t EepromChip::read(bool master_ack, Time t)
{
    advance(t);
    if (state_ != READING)
        return 0xFF;
    uint8_t v = mem_[pointer_];
    pointer_ = (pointer_ + 1) % SIZE;
    // The master's NAK ends the read: the chip lets go of the data line.
    if (!master_ack)
        state_ = IDLE;
    return v;
}

void EepromChip::stop(Time t)
{
    advance(t);
    if (state_ == WRITING && !latch_.empty()) {
        cycle_bytes_.swap(latch_);
        latch_.clear();
        cycle_ = true;
        cycle_end_ = t + WRITE_CYCLE;
        for (size_t i = 0; writes_ && i < cycle_bytes_.size(); i++) {
            if (writes_->begun("eeprom", t)) {
                interrupt_cycle(t);
                break;
            }
        }
    }
    state_ = IDLE;
}

void EepromChip::interrupt_cycle(Time t)
{
    for (auto [address, value] : cycle_bytes_) {
        uint8_t old = mem_[address];
        // Some cells took the new bit and some did not; which, is a
        // repeatable pseudo-random pick. Pessimistic: never the new value
        // when it differs from the old one.
        uint32_t h = (uint32_t)(address * 2654435761u) ^ (uint32_t)(t >> 10);
        h ^= h >> 15;
        uint8_t pick = (uint8_t)(h * 0x2C1B3C6Du >> 24);
        uint8_t mixed = (uint8_t)((old & ~pick) | (value & pick));
        if (mixed == value && old != value)
            mixed = (old & value) != value ? (uint8_t)(old & value) : old;
        mem_[address] = mixed;
        trace_.event(t, "eeprom", "write 0x%03zx 0x%02x cut off by the power failure: 0x%02x",
                     address, value, mixed);
        write_through(address);
    }
    cycle_bytes_.clear();
    cycle_ = false;
}

void EepromChip::power_on()
{
    state_ = IDLE;
    latch_.clear();
}

// ---------------------------------------------------------------------------
// The bus master

void I2cBus::power_on()
{
    op_ = NONE;
    end_ = NEVER;
    acked_ = false;
    data_ = 0xFF;
    chip_.power_on();
}

bool I2cBus::begin(Op op, uint8_t arg, Time now, Time duration)
{
    if (op_ != NONE)
        return false;
    op_ = op;
    arg_ = arg;
    end_ = now + duration;
    return true;
}

Time I2cBus::next_event() const
{
    return std::min(op_ != NONE ? end_ : NEVER, chip_.next_event());
}

void I2cBus::advance(Time now)
{
    chip_.advance(now);
    if (op_ == NONE || now < end_)
        return;
    Op op = op_;
    Time t = end_;
    op_ = NONE;
    end_ = NEVER;
    switch (op) {
    case START:
        acked_ = connected_ && chip_.address(arg_, t);
        break;
    case WRITE:
        acked_ = connected_ && chip_.write(arg_, t);
        break;
    case READ:
        // Nobody drives the data line: it reads high.
        data_ = connected_ ? chip_.read(arg_ != 0, t) : 0xFF;
        break;
    case STOP:
        if (connected_)
            chip_.stop(t);
        break;
    case NONE:
        break;
    }
}

}   // namespace sim
