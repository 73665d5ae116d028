/*
 * Holds the contrast PWM's duty, enable and clock source, and traces a setter call only when it
 * changes something. Power-on restores the defaults without a trace line; the header turns the
 * fields into a light level.
 */
#include "ports/sim/contrast.h"

namespace sim {

void ContrastPwm::power_on()
{
    duty_ = 0;
    enable_ = false;
    clock_ = LINE_PULSE;
}

void ContrastPwm::set(uint8_t duty, bool enable, Time now)
{
    if (duty == duty_ && enable == enable_)
        return;
    duty_ = duty;
    enable_ = enable;
    traced(now);
}

void ContrastPwm::set_clock(Clock clock, Time now)
{
    if (clock == clock_)
        return;
    clock_ = clock;
    traced(now);
}

void ContrastPwm::traced(Time now)
{
    trace_.event(now, "lcd", "contrast duty %u/255 %s, %s clock", duty_, enable_ ? "on" : "off",
                 clock_ == PIXEL ? "pixel" : "line-pulse");
}

}   // namespace sim
