// The beeper: a tone timer in toggle mode on the 16,666,666 Hz peripheral
// clock drives the pin, a PWM output with its own period sets the loudness.
// Every change is traced and kept in a history that tests and the live sound
// output read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "ports/sim/devices.h"
#include "ports/sim/trace.h"

namespace sim {

// The beeper's audible state from `time` on.
struct BeeperChange {
    Time time = 0;
    bool tone = false;   // the timer toggles the pin
    uint32_t compare = 0;   // toggle every compare + 1 clocks
    uint32_t duty = 0;   // volume PWM high counts ...
    uint32_t period = 0;   // ... of this many
    double hz() const;   // frequency the pin produces, 0 when silent
    double loudness() const;   // 0 to 1: the volume PWM's duty cycle
};

class Beeper {
public:
    static constexpr uint64_t CLOCK_HZ = 16666666;
    static constexpr size_t HISTORY_MAX = 1 << 20;

    explicit Beeper(Trace &trace) : trace_(trace) {}

    // Reset state: timer stopped, pin low, volume PWM off. A restart while
    // the tone sounds silences it.
    void power_on(Time now);

    void tone(uint32_t compare, Time now);
    void tone_off(Time now);
    void volume(uint32_t duty, uint32_t period, Time now);

    const BeeperChange &state() const
    {
        return state_;
    }
    // Every change, oldest first (the oldest are dropped beyond HISTORY_MAX).
    const std::deque<BeeperChange> &history() const
    {
        return history_;
    }

    // Called on every change (live sound).
    std::function<void(const BeeperChange &)> on_change;

private:
    void changed(Time now);

    Trace &trace_;
    BeeperChange state_;
    std::deque<BeeperChange> history_;
};

}   // namespace sim
