#include "ports/sim/touch_chip.h"

#include <cmath>

namespace sim {

namespace {

constexpr int CH_TEMP0 = 0;
constexpr int CH_TEMP1 = 7;
constexpr double VREF = 2.5;          // internal reference, volts
constexpr double FULL_SCALE = 4095;

uint32_t to_counts(double volts)
{
    double c = std::lround(volts / VREF * FULL_SCALE);
    return c < 0 ? 0 : c > FULL_SCALE ? 4095 : (uint32_t)c;
}

} // namespace

// TEMP0 is a diode voltage of about 600 mV at 25 C falling 2.1 mV per degree;
// TEMP1 is measured at 91 times the current, and the difference of the two is
// proportional to the absolute temperature: 1 mV for every 2.573 kelvin.
uint32_t TouchChip::convert(int channel) const
{
    double v0 = 0.600 - 0.0021 * (temperature - 25.0);
    switch (channel) {
    case CH_TEMP0:
        return to_counts(v0);
    case CH_TEMP1:
        return to_counts(v0) + to_counts((temperature + 273.15) / 2573.0);
    default:
        return 0;
    }
}

uint8_t TouchChip::exchange(uint8_t out)
{
    if (!selected_)
        return 0xFF;   // data out floats while the chip is not selected
    uint8_t in = 0;
    switch (state_) {
    case IDLE:
        break;
    case HIGH_BYTE:
        in = (uint8_t)(value_ >> 5);
        state_ = LOW_BYTE;
        break;
    case LOW_BYTE:
        in = (uint8_t)((value_ << 3) & 0xFF);
        state_ = IDLE;
        break;
    }
    if (state_ == IDLE && (out & 0x80)) {
        value_ = convert((out >> 4) & 7) & 0xFFF;
        state_ = HIGH_BYTE;
    }
    return in;
}

} // namespace sim
