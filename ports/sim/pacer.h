// Live runs: the virtual clock held to the wall clock, and the stop signals
// that end them.
#pragma once

#include <cstdint>

#include "ports/sim/sim_time.h"

namespace sim {

// Set by SIGINT/SIGTERM; the live loops stop the run when they see it.
void install_stop_signals();
// A stop signal has come since install_stop_signals().
bool stop_signalled();
// The computer's monotonic clock, in nanoseconds.
int64_t wall_clock_ns();

// Virtual time paced to the wall clock: from start(), the virtual time a
// live run may have reached is the virtual start plus the wall time since.
class Pacer {
public:
    bool started() const
    {
        return wall_start_ns_ >= 0;
    }
    void start(Time virtual_now)
    {
        wall_start_ns_ = wall_clock_ns();
        virtual_start_ = virtual_now;
    }
    // The virtual time the wall clock has reached.
    Time now() const
    {
        return (Time)(wall_clock_ns() - wall_start_ns_) + virtual_start_;
    }
    // How many milliseconds to wait, from virtual time `from`, until
    // `target` is due on the wall clock: 0 when it is, never more than
    // `longest`.
    static int wait_ms(Time from, Time target, int longest)
    {
        if (target <= from)
            return 0;
        Time ms = (target - from + NS_PER_MS - 1) / NS_PER_MS;
        return ms < (Time)longest ? (int)ms : longest;
    }

private:
    int64_t wall_start_ns_ = -1;
    Time virtual_start_ = 0;
};

}   // namespace sim
