#include "ports/sim/touch_chip.h"

#include <algorithm>
#include <cmath>

#include "ports/sim/machine.h"

namespace sim {

namespace {

// Channel select, control byte bits 6-4.
constexpr int CH_TEMP0 = 0;
constexpr int CH_YPLATE = 1;
constexpr int CH_Z1 = 3;
constexpr int CH_Z2 = 4;
constexpr int CH_XPLATE = 5;
constexpr int CH_TEMP1 = 7;
constexpr uint8_t CTRL_START = 0x80;
constexpr uint8_t CTRL_8BIT = 0x08;
constexpr uint8_t CTRL_PD = 0x03;

constexpr double VREF = 2.5;   // internal reference, volts
constexpr double FULL_SCALE = 4095;

// The module's default calibration points (screen pixel, 10-bit reading):
// the horizontal axis reads 20 at x = 15 and 235 at x = 304; the vertical
// axis 235 at y = 224 and 20 at y = 15. The sensor follows those lines.
constexpr double H_PIX0 = 15, H_RAW0 = 20, H_PIX1 = 304, H_RAW1 = 235;
constexpr double V_PIX0 = 224, V_RAW0 = 235, V_PIX1 = 15, V_RAW1 = 20;
constexpr int LAST_X = 799, LAST_Y = 479;

uint32_t to_counts(double volts)
{
    double c = std::lround(volts / VREF * FULL_SCALE);
    return c < 0 ? 0 : c > FULL_SCALE ? 4095 : (uint32_t)c;
}

uint32_t clamp12(double counts)
{
    long c = std::lround(counts);
    return (uint32_t)std::clamp(c, 0L, 4095L);
}

}   // namespace

void TouchChip::power_on()
{
    state_ = IDLE;
    pen_irq_ = true;
}

void TouchChip::configure(const TouchSensor &s)
{
    sensor_ = s;
    rng_ = s.seed;
}

// splitmix64: cheap, and the same sequence for the same seed everywhere.
uint32_t TouchChip::next_random()
{
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (uint32_t)((z ^ (z >> 31)) >> 32);
}

void TouchChip::plates(int x, int y, double &xplate, double &yplate) const
{
    // The finger is at the pixel's centre.
    double px = (sensor_.mirror_h ? LAST_X - x : x) + 0.5;
    double py = (sensor_.mirror_v ? LAST_Y - y : y) + 0.5;
    double h = H_RAW0 + (H_RAW1 - H_RAW0) * (px - H_PIX0) / (H_PIX1 - H_PIX0);
    double v = V_RAW0 + (V_RAW1 - V_RAW0) * (py - V_PIX0) / (V_PIX1 - V_PIX0);
    h = h * sensor_.scale_h + sensor_.offset_h;
    v = v * sensor_.scale_v + sensor_.offset_v;
    xplate = sensor_.swap ? h : v;
    yplate = sensor_.swap ? v : h;
}

double TouchChip::touch_ohms() const
{
    return std::max(sensor_.pressure, 0.0) / 256.0 * sensor_.x_plate_ohms;
}

void TouchChip::pressure_divider(double xfrac, double yfrac, double &z1, double &z2) const
{
    // Y+ at the reference, through the Y plate from Y+ down to the contact,
    // the contact, and the X plate from the contact to X- at ground. X+ and
    // Y- carry no current, so each reads the voltage of its plate's contact
    // point.
    xfrac = std::clamp(xfrac, 0.0, 1.0);
    yfrac = std::clamp(yfrac, 0.0, 1.0);
    double r_y = sensor_.y_plate_ohms * (1.0 - yfrac);
    double r_t = touch_ohms();
    double r_x = sensor_.x_plate_ohms * xfrac;
    double total = r_y + r_t + r_x;
    if (total <= 0) {
        z1 = z2 = 0;
        return;
    }
    z1 = r_x / total;
    z2 = (r_t + r_x) / total;
}

// TEMP0 is a diode voltage of about 600 mV at 25 C falling 2.1 mV per degree;
// TEMP1 is measured at 91 times the current, and the difference of the two is
// proportional to the absolute temperature: 1 mV for every 2.573 kelvin.
uint32_t TouchChip::convert(int channel, const Finger &finger) const
{
    double v0 = 0.600 - 0.0021 * (temperature - 25.0);
    double xp = 0, yp = 0;
    if (finger.down)
        plates(finger.x, finger.y, xp, yp);
    switch (channel) {
    case CH_TEMP0:
        return to_counts(v0);
    case CH_TEMP1:
        return to_counts(v0) + to_counts((temperature + 273.15) / 2573.0);
    case CH_XPLATE:
        return clamp12(xp * 4);
    case CH_YPLATE:
        return clamp12(yp * 4);
    case CH_Z1:
    case CH_Z2: {
        if (!finger.down)
            return channel == CH_Z1 ? 0 : 4095;
        // Where the contact lies along each plate is what the plate
        // readings measure, as fractions of the 10-bit full scale.
        double z1 = 0, z2 = 0;
        pressure_divider(clamp12(xp * 4) / FULL_SCALE, clamp12(yp * 4) / FULL_SCALE, z1, z2);
        return to_counts((channel == CH_Z1 ? z1 : z2) * VREF);
    }
    default:
        return 0;
    }
}

int TouchChip::pen_line(const Finger &finger) const
{
    return finger.down && pen_irq_ ? 0 : 1;
}

uint8_t TouchChip::exchange(uint8_t out, const Finger &finger)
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
    // A control byte may overlap the last result byte of the conversion
    // before, as in the chip's 15-clocks-per-conversion mode.
    if (state_ == IDLE && (out & CTRL_START)) {
        int channel = (out >> 4) & 7;
        double v = convert(channel, finger);
        bool plate = channel == CH_XPLATE || channel == CH_YPLATE;
        if (plate && finger.down && sensor_.noise > 0) {
            double r = next_random() / 4294967296.0 * 2 - 1;
            v = clamp12(v + r * sensor_.noise * 4);
        }
        value_ = (uint32_t)v & 0xFFF;
        if (out & CTRL_8BIT)
            value_ &= 0xFF0;
        // Power-down modes 01 and 11 keep the ADC on and turn the pen
        // interrupt off.
        uint8_t pd = out & CTRL_PD;
        pen_irq_ = pd == 0 || pd == 2;
        state_ = HIGH_BYTE;
    }
    return in;
}

}   // namespace sim
