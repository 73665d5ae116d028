// The simulated touch sensor's pressure channels as a 4-wire resistive panel
// gives them: Z1 and Z2 are the two voltage dividers of the plates and the
// contact, so the contact resistance can be measured back from the
// conversions, and a firmer press reads as a lower resistance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "firmware/touch/touch.h"
#include "ports/sim/machine.h"
#include "ports/sim/touch_chip.h"

namespace {

// Control bytes: start, channel, 12-bit, no power-down.
constexpr uint8_t CTRL_XPLATE = 0xD0, CTRL_YPLATE = 0x90, CTRL_Z1 = 0xB0, CTRL_Z2 = 0xC0;
// The same channels as 8-bit conversions, as the firmware's sampler reads them.
constexpr uint8_t CTRL_Z1_8 = 0xB8, CTRL_Z2_8 = 0xC8;

// One conversion clocked out as the firmware does: control byte, two bytes
// back; the 12-bit result.
uint32_t convert(sim::TouchChip &chip, uint8_t control, const sim::Finger &f)
{
    chip.select(true);
    chip.exchange(control, f);
    uint32_t hi = chip.exchange(0, f);
    uint32_t lo = chip.exchange(0, f);
    chip.select(false);
    return ((hi << 8 | lo) >> 3) & 0xFFF;
}

TEST(SimTouchSensor, ContactResistanceMeasuresBackFromTheDividers)
{
    // With X+ and Y- carrying no current, Z1 and Z2 are the voltages of the
    // two contact points, and R_touch = R_x * (X / 4096) * (Z2 / Z1 - 1)
    // holds for any position and plate resistances. 12-bit conversions keep
    // the quantisation small away from the X- edge.
    struct Case {
        double pressure, x_ohms, y_ohms;
    } cases[] = {{400, 600, 300}, {250, 600, 300}, {700, 900, 250}, {100, 350, 500}};
    for (const Case &c : cases) {
        sim::TouchChip chip;
        chip.configure(
            {.pressure = c.pressure, .x_plate_ohms = c.x_ohms, .y_plate_ohms = c.y_ohms});
        for (int x = 150; x < 800; x += 160) {
            for (int y = 120; y < 480; y += 110) {
                sim::Finger f{true, x, y};
                double xp = convert(chip, CTRL_XPLATE, f);
                double z1 = convert(chip, CTRL_Z1, f), z2 = convert(chip, CTRL_Z2, f);
                ASSERT_GT(z1, 0) << x << "," << y;
                double r = c.x_ohms * (xp / 4096) * (z2 / z1 - 1);
                EXPECT_NEAR(r, chip.touch_ohms(), chip.touch_ohms() * 0.06)
                    << "pressure " << c.pressure << " at " << x << "," << y;
            }
        }
        EXPECT_DOUBLE_EQ(chip.touch_ohms(), c.pressure / 256 * c.x_ohms);
    }
}

TEST(SimTouchSensor, FirmerPressLowersZ2AndRaisesZ1)
{
    // The pressure setting is the contact resistance (in 1/256ths of the X
    // plate's): falling values are a firmer and firmer press.
    sim::Finger f{true, 500, 300};
    uint32_t last_z1 = 0, last_z2 = 4096;
    for (double p : {900.0, 600.0, 400.0, 200.0, 50.0}) {
        sim::TouchChip chip;
        chip.configure({.pressure = p});
        uint32_t z1 = convert(chip, CTRL_Z1, f), z2 = convert(chip, CTRL_Z2, f);
        EXPECT_GT(z1, last_z1) << p;
        EXPECT_LT(z2, last_z2) << p;
        EXPECT_GE(z2, z1) << p;   // Y- sits above X+ on the divider
        last_z1 = z1;
        last_z2 = z2;
    }
    // No finger: no contact, X+ pulled to ground, Y- at the reference.
    sim::TouchChip chip;
    sim::Finger up{false, 500, 300};
    EXPECT_EQ(convert(chip, CTRL_Z1, up), 0u);
    EXPECT_EQ(convert(chip, CTRL_Z2, up), 4095u);
}

TEST(SimTouchSensor, FirmwareFigureTracksThePressureOverTheScreen)
{
    // What the firmware makes of the 8-bit readings is its own affair; the
    // sensor only has to make its figure grow with the contact resistance
    // everywhere, and the default touch land inside the default pressure
    // window (250-700) over the screen, away from the X- edge where an 8-bit
    // Z1 is only a few counts.
    auto ten = [](uint32_t v) { return (v + 2) >> 2; };
    for (int x = 60; x < 800; x += 120) {
        for (int y = 140; y < 480; y += 80) {
            sim::Finger f{true, x, y};
            uint32_t last = 0;
            for (double p : {260.0, 400.0, 650.0}) {
                sim::TouchChip chip;
                chip.configure({.pressure = p});
                uint32_t xp = ten(convert(chip, CTRL_XPLATE, f));
                uint32_t yp = ten(convert(chip, CTRL_YPLATE, f));
                uint32_t z1 = ten(convert(chip, CTRL_Z1_8, f));
                uint32_t z2 = ten(convert(chip, CTRL_Z2_8, f));
                uint32_t fig = ZN_Touch_Pressure(xp, yp, z1, z2);
                EXPECT_GT(fig, last) << "pressure " << p << " at " << x << "," << y;
                if (p == 400.0) {
                    EXPECT_GE(fig, 250u) << x << "," << y;
                    EXPECT_LE(fig, 700u) << x << "," << y;
                }
                last = fig;
            }
        }
    }
}

}   // namespace
