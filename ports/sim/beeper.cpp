/*
 * Each setter drops a setting that changes nothing, otherwise updates the one shared state, traces
 * it and calls changed(), which timestamps, records and passes it on.
 */
#include "ports/sim/beeper.h"

namespace sim {

double BeeperChange::hz() const
{
    // Two toggles make one period, hence the 2: compare 8332 gives 16666666 / 16666, about 1000.04
    // Hz.
    return tone ? (double)Beeper::CLOCK_HZ / (2.0 * ((double)compare + 1.0)) : 0.0;
}

double BeeperChange::loudness() const
{
    if (period == 0)
        return 0.0;
    return duty >= period ? 1.0 : (double)duty / (double)period;
}

void Beeper::power_on(Time now)
{
    // Must be worked out before the fields are cleared; a compare left over by tone_off() does not
    // count, being inaudible.
    bool was_reset = !state_.tone && state_.duty == 0 && state_.period == 0;
    state_.tone = false;
    state_.compare = 0;
    state_.duty = 0;
    state_.period = 0;
    if (!was_reset) {
        trace_.event(now, "beeper", "reset: tone off, volume off");
        changed(now);
    }
}

void Beeper::tone(uint32_t compare, Time now)
{
    if (state_.tone && state_.compare == compare)
        return;
    state_.tone = true;
    state_.compare = compare;
    trace_.event(now, "beeper", "tone %.2f Hz (compare %u)", state_.hz(), compare);
    changed(now);
}

void Beeper::tone_off(Time now)
{
    if (!state_.tone)
        return;
    state_.tone = false;
    trace_.event(now, "beeper", "tone off");
    changed(now);
}

void Beeper::volume(uint32_t duty, uint32_t period, Time now)
{
    if (state_.duty == duty && state_.period == period)
        return;
    state_.duty = duty;
    state_.period = period;
    trace_.event(now, "beeper", "volume %u/%u", duty, period);
    changed(now);
}

void Beeper::changed(Time now)
{
    // Stamped before the copy, so the history entry and the listener carry the same time.
    state_.time = now;
    history_.push_back(state_);
    if (history_.size() > HISTORY_MAX)
        history_.pop_front();
    if (on_change)
        on_change(state_);
}

}   // namespace sim
