// The resistive touch controller on the touch SPI port, at the level the
// firmware talks to it: a control byte selects a channel, the next two bytes
// clock the 12-bit conversion out (top 7 bits after a busy bit, then the low
// 5 bits followed by zeros). Only the two temperature channels convert yet;
// the plate channels read 0 until the sensor is modelled.
#pragma once

#include <cstdint>

namespace sim {

class TouchChip {
public:
    void power_on() { state_ = IDLE; }
    void select(bool low) { selected_ = low; if (!low) state_ = IDLE; }
    uint8_t exchange(uint8_t out);

    // Die temperature, degrees Celsius (--temperature).
    double temperature = 25.0;

    // The conversion a channel (control bits 6-4) gives now.
    uint32_t convert(int channel) const;

private:
    enum { IDLE, HIGH_BYTE, LOW_BYTE } state_ = IDLE;
    bool selected_ = false;
    uint32_t value_ = 0;
};

} // namespace sim
