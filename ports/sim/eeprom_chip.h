// The settings EEPROM on the I2C bus, and the bus master that reaches it.
//
// The chip is a 4 KiB serial EEPROM with two address bytes: it answers at
// 0xA0 (write) / 0xA1 (read), takes written bytes into its cells in a 5 ms
// write cycle that starts at the stop condition, and does not acknowledge
// its address until that cycle is over. The bus master clocks at 100 kHz:
// a start or stop condition takes one bit time, an address or data byte
// nine (eight bits and the acknowledge).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ports/sim/devices.h"
#include "ports/sim/power_cut.h"
#include "ports/sim/trace.h"

namespace sim {

class EepromChip {
public:
    static constexpr size_t SIZE = 4096;
    static constexpr size_t PAGE = 32;   // a write wraps inside its 32-byte page
    static constexpr size_t MIN_FILE = 256;   // the part of the chip the firmware uses
    static constexpr uint8_t DEVICE = 0xA0;   // write address; read is DEVICE | 1
    static constexpr Time WRITE_CYCLE = 5000000;   // 5 ms

    // `writes` (optional) counts each byte's write cycle as it begins and
    // may cut the power in the middle of one.
    explicit EepromChip(Trace &trace, PersistentWrites *writes = nullptr);
    ~EepromChip();
    EepromChip(const EepromChip &) = delete;
    EepromChip &operator=(const EepromChip &) = delete;

    // Contents from FILE, written through as each write cycle completes.
    // The file is locked while it is used: a second simulator on it is
    // refused. A missing FILE is a blank chip and is created (the whole
    // chip) by the first write. A file of MIN_FILE bytes or more holds the chip from
    // address 0; the chip past its end reads blank until a write there
    // grows the file to the whole chip. Bytes past SIZE are left alone.
    // Returns an error text, empty on success.
    std::string use_file(const std::string &path);

    // A blank chip in memory, no file.
    void blank();

    // The bus as the chip sees it, each at the time of its acknowledge bit.
    bool address(uint8_t byte, Time t);   // (repeated) start and address byte: acknowledged?
    bool write(uint8_t byte, Time t);   // a byte from the master: acknowledged?
    uint8_t read(bool master_ack, Time t);   // a byte to the master (0xFF when not driving)
    void stop(Time t);

    // Power-on of the board: a transfer under way is lost; the contents and a
    // write cycle already started are not.
    void power_on();

    bool in_write_cycle(Time t) const
    {
        return cycle_ && t < cycle_end_;
    }
    Time next_event() const
    {
        return cycle_ ? cycle_end_ : NEVER;
    }
    void advance(Time t);

    uint8_t peek(size_t address) const
    {
        return mem_[address % SIZE];
    }

    // The first failure to write the file through since the last call, or "".
    std::string take_file_error();
    bool file_error_pending() const { return !file_error_.empty(); }

private:
    enum State { IDLE, ADDRESS_HIGH, ADDRESS_LOW, WRITING, READING };

    void write_through(size_t address);
    void close_file();
    // The power failed during the write cycle: its bytes are left neither
    // old nor new.
    void interrupt_cycle(Time t);

    Trace &trace_;
    PersistentWrites *writes_;
    std::array<uint8_t, SIZE> mem_;
    State state_ = IDLE;
    uint8_t address_high_ = 0;
    size_t pointer_ = 0;   // the chip's address counter
    std::vector<std::pair<size_t, uint8_t>> latch_;   // bytes of the write being received
    std::vector<std::pair<size_t, uint8_t>> cycle_bytes_;
    bool cycle_ = false;
    Time cycle_end_ = 0;

    std::string path_;
    int fd_ = -1;
    uint64_t file_size_ = 0;
    std::string file_error_;
};

// The I2C bus master. Each operation starts now and ends a fixed bus time
// later; the chip sees it, and its result is there, at that end.
class I2cBus {
public:
    static constexpr Time BIT = 10000;   // 100 kHz

    explicit I2cBus(EepromChip &chip) : chip_(chip) {}

    void power_on();

    // Each returns false, doing nothing, while an operation is under way.
    bool start(uint8_t address_byte, Time now)
    {
        return begin(START, address_byte, now, 10 * BIT);
    }
    bool write(uint8_t byte, Time now)
    {
        return begin(WRITE, byte, now, 9 * BIT);
    }
    bool read(bool ack, Time now)
    {
        return begin(READ, ack, now, 9 * BIT);
    }
    bool stop(Time now)
    {
        return begin(STOP, 0, now, BIT);
    }

    bool busy() const
    {
        return op_ != NONE;
    }
    bool acked() const
    {
        return acked_;
    }
    uint8_t data() const
    {
        return data_;
    }

    // Takes the chip off the bus (or puts it back): nothing acknowledges and
    // reads float high, as with a missing chip.
    void connect(bool on)
    {
        connected_ = on;
    }

    Time next_event() const;
    void advance(Time now);

private:
    enum Op { NONE, START, WRITE, READ, STOP };
    bool begin(Op op, uint8_t arg, Time now, Time duration);

    EepromChip &chip_;
    bool connected_ = true;
    Op op_ = NONE;
    uint8_t arg_ = 0;
    Time end_ = NEVER;
    bool acked_ = false;
    uint8_t data_ = 0xFF;
};

}   // namespace sim
