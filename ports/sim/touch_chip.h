// The resistive touch controller on the touch SPI port and the sensor behind
// it, at the level the firmware talks to them: a control byte selects a
// channel, resolution and power-down mode; the next two bytes clock the
// conversion out (a busy bit and the top 7 bits, then the low 5 bits followed
// by zeros; an 8-bit conversion leaves the last 4 result bits 0).
//
// The sensor turns a finger at screen pixel (x, y) into plate voltages. By
// default its readings follow the line through the module's default
// calibration points, so a fresh module maps a touch onto the pixel under the
// finger (within a pixel: the 10-bit readings are coarser than the screen).
//
// Pressure is measured as a 4-wire controller does: the Y+ terminal is driven
// to the reference and X- grounded, so a current flows through the Y plate,
// the contact under the finger and the X plate. Z1 is the voltage at X+ (the
// X plate's contact point), Z2 the voltage at Y- (the Y plate's contact
// point). The contact's resistance falls the harder the finger presses.
#pragma once

#include <cstdint>

namespace sim {

struct Finger;

// How the sensor is mounted and how good it is (voxa-sim --touch-* options).
struct TouchSensor {
    // Readings are in 10-bit counts, the firmware's unit; the chip converts
    // four times finer. Horizontal = along the screen's x axis.
    double offset_h = 0, offset_v = 0;   // added after scaling
    double scale_h = 1, scale_v = 1;   // multiplies the reading
    bool mirror_h = false, mirror_v = false;   // the axis runs the other way
    // false: the Y plate runs along the horizontal axis (the module's sensor);
    // true: the X plate does (firmware setting touchSwap 1).
    bool swap = false;
    double noise = 0;   // each plate conversion off by up to +-noise counts
    uint32_t seed = 1;   // of the noise sequence
    // How the finger presses, as the contact resistance it makes between the
    // plates: pressure / 256 times the X plate's resistance, so a lighter
    // touch is a larger value. The module's pressure figure measures that
    // ratio (scaled by 256) and adds a term of its own.
    double pressure = 400;
    double x_plate_ohms = 600;   // end to end
    double y_plate_ohms = 300;
};

class TouchChip {
public:
    void power_on();
    void select(bool low)
    {
        selected_ = low;
        if (!low)
            state_ = IDLE;
    }
    uint8_t exchange(uint8_t out, const Finger &finger);

    // The pen-interrupt line: low while touched, unless the last control
    // byte's power-down bits turned the pen interrupt off.
    int pen_line(const Finger &finger) const;

    // Sets the sensor and restarts its noise sequence.
    void configure(const TouchSensor &s);
    const TouchSensor &sensor() const
    {
        return sensor_;
    }

    // Die temperature, degrees Celsius (--temperature).
    double temperature = 25.0;

    // The 12-bit conversion a channel (control bits 6-4) gives now, without
    // noise; with the finger off the screen the plates read 0 and Z2 full scale.
    uint32_t convert(int channel, const Finger &finger) const;

    // The plate readings, 10-bit counts before clamping, of a finger at
    // pixel (x, y): X plate and Y plate.
    void plates(int x, int y, double &xplate, double &yplate) const;

    // The contact's resistance between the plates, ohms.
    double touch_ohms() const;

    // The voltages, as fractions of the reference, that Z1 and Z2 measure
    // with the contact at `xfrac` of the X plate from X- and `yfrac` of the
    // Y plate from Y- (both 0-1).
    void pressure_divider(double xfrac, double yfrac, double &z1, double &z2) const;

private:
    uint32_t next_random();

    enum { IDLE, HIGH_BYTE, LOW_BYTE } state_ = IDLE;
    bool selected_ = false;
    bool pen_irq_ = true;
    uint32_t value_ = 0;
    TouchSensor sensor_;
    uint64_t rng_ = 1;
};

}   // namespace sim
