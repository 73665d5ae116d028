// The LCD controller's contrast PWM, which sets the backlight brightness:
// an 8-bit duty, an enable and a clock source. Changes are traced.
#pragma once

#include <cstdint>

#include "ports/sim/devices.h"
#include "ports/sim/trace.h"

namespace sim {

class ContrastPwm {
public:
    enum Clock { LINE_PULSE, PIXEL };

    explicit ContrastPwm(Trace &trace) : trace_(trace) {}

    void power_on();
    void set(uint8_t duty, bool enable, Time now);
    void set_clock(Clock clock, Time now);

    uint8_t duty() const
    {
        return duty_;
    }
    bool enabled() const
    {
        return enable_;
    }
    Clock clock() const
    {
        return clock_;
    }
    // Light that reaches the glass, 0 to 1: the duty while the PWM runs.
    double level() const
    {
        return enable_ ? duty_ / 255.0 : 0.0;
    }

private:
    void traced(Time now);

    Trace &trace_;
    uint8_t duty_ = 0;
    bool enable_ = false;
    Clock clock_ = LINE_PULSE;
};

}   // namespace sim
