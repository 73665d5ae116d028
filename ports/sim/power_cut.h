// Writes to the board's persistent devices (the settings EEPROM, the data
// flash, the SD card), counted in the order they begin, and a power failure
// armed to strike right after a chosen one has begun.
//
// A device calls begun() when one unit of writing starts on the chip (an
// EEPROM byte's write cycle, a flash page program or sector or bulk erase, a
// card block). When it returns true the power fails at once: the device
// leaves that write unfinished as the chip would, and the machine
// power-cycles the board at its next chance. Until it has, the power is off:
// powered() is false, a device starts no further write, and begun() answers
// true for any that is tried anyway (the firmware may run a few more
// instructions before the machine notices, as a CPU runs on a draining
// supply, but nothing it writes then is kept).
#pragma once

#include <cstdint>

#include "ports/sim/trace.h"

namespace sim {

class PersistentWrites {
public:
    explicit PersistentWrites(Trace &trace) : trace_(trace) {}

    // A write has begun on `device` at virtual time `now`; true: the power
    // fails now, in the middle of it.
    bool begun(const char *device, uint64_t now)
    {
        count_++;
        if (cut_pending_)
            return true;
        if (cut_at_ == 0 || count_ != cut_at_)
            return false;
        cut_at_ = 0;
        cut_pending_ = true;
        trace_.event(now, "machine", "power fails during write %llu (%s)",
                     (unsigned long long)count_, device);
        return true;
    }

    // False from the cut until the machine has taken it (take_cut()).
    bool powered() const
    {
        return !cut_pending_;
    }

    // Writes begun since the simulator started.
    uint64_t count() const
    {
        return count_;
    }

    // The power fails right after the n-th write from now has begun
    // (n >= 1; 0 disarms).
    void cut_after(uint64_t n)
    {
        cut_at_ = n ? count_ + n : 0;
    }
    bool armed() const
    {
        return cut_at_ != 0;
    }

    // For the machine: a cut happened and the board is to be power-cycled.
    bool take_cut()
    {
        bool c = cut_pending_;
        cut_pending_ = false;
        return c;
    }

private:
    Trace &trace_;
    uint64_t count_ = 0;
    uint64_t cut_at_ = 0;
    bool cut_pending_ = false;
};

}   // namespace sim
