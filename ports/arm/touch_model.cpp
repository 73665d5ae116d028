// The resistive touch controller on the touch SPI port, as a model inside the
// port (the board has no SPI controller and no touch sensor). It answers the
// controller's command bytes like the chip: a control byte selects the
// channel, the resolution and the power-down mode, the next two bytes clock
// the conversion out, and a control byte may overlap the last result byte.
//
// The finger comes from the event port. Its plate readings follow the
// module's default calibration, so a fresh module maps a touch onto the
// pixel under the finger; Z1 and Z2 give a pressure near 400. The die is at
// 25 degrees.
#include <cstdint>

#include "ports/arm/board_arm.h"

namespace {

enum { CH_TEMP0 = 0, CH_YPLATE = 1, CH_Z1 = 3, CH_Z2 = 4, CH_XPLATE = 5, CH_TEMP1 = 7 };
constexpr uint8_t CTRL_START = 0x80, CTRL_8BIT = 0x08, CTRL_PD = 0x03;

// Full-scale counts of a voltage against the 2.5 V reference.
constexpr uint32_t counts(double volts) { return (uint32_t)(volts / 2.5 * 4095 + 0.5); }

// A diode of about 600 mV at 25 C; the second temperature channel adds a
// voltage proportional to the absolute temperature (1 mV per 2.573 K).
constexpr uint32_t TEMP0_COUNTS = counts(0.600);
constexpr uint32_t TEMP1_COUNTS = TEMP0_COUNTS + counts(298.15 / 2573.0);

constexpr int PRESSURE = 400;

enum { IDLE, HIGH_BYTE, LOW_BYTE } state = IDLE;
bool selected;
bool penIrq = true;
uint32_t value;

// 10-bit plate readings through the default calibration lines: horizontal
// 20 at x = 15 and 235 at x = 304, vertical 235 at y = 224 and 20 at y = 15;
// the Y plate runs along the horizontal axis. Times 4: the chip's 12 bits.
uint32_t clamp12(int32_t v) { return v < 0 ? 0u : v > 4095 ? 4095u : (uint32_t)v; }

void plates(int x, int y, uint32_t &xplate, uint32_t &yplate)
{
    // (2x + 1) / 2 is the pixel's centre; in quarter counts.
    int32_t h = 4 * 20 + (int32_t)(4 * (235 - 20) * (2 * x + 1 - 2 * 15)) / (2 * (304 - 15));
    int32_t v = 4 * 235 + (int32_t)(4 * (20 - 235) * (2 * y + 1 - 2 * 224)) / (2 * (15 - 224));
    xplate = clamp12(v);
    yplate = clamp12(h);
}

// The firmware's pressure figure from 10-bit plates and 10-bit Z readings:
// (y * 130 >> 10) + (x * ((z2 << 8) / z1 - 256) >> 10). Z1 is fixed and Z2
// chosen to meet PRESSURE.
void pressure_pair(uint32_t xplate10, uint32_t yplate10, uint32_t &z1, uint32_t &z2)
{
    z1 = 128;   // 8-bit conversions
    int32_t want = PRESSURE - (int32_t)((yplate10 * 130) >> 10);
    uint32_t q = 256 + (xplate10 ? (uint32_t)(want < 0 ? 0 : want) * 1024 / xplate10 : 0);
    uint32_t b = z1 * q / 256;
    z2 = b > 255 ? 255 : b;
}

uint32_t convert(int channel)
{
    ArmFinger f = {armFinger.down, armFinger.x, armFinger.y};
    uint32_t xp = 0, yp = 0;
    if (f.down)
        plates(f.x, f.y, xp, yp);
    switch (channel) {
    case CH_TEMP0: return TEMP0_COUNTS;
    case CH_TEMP1: return TEMP1_COUNTS;
    case CH_XPLATE: return xp;
    case CH_YPLATE: return yp;
    case CH_Z1:
    case CH_Z2: {
        if (!f.down)
            return channel == CH_Z1 ? 0 : 4095;
        uint32_t z1 = 0, z2 = 0;
        pressure_pair((xp + 2) >> 2, (yp + 2) >> 2, z1, z2);
        return (channel == CH_Z1 ? z1 : z2) << 4;
    }
    default: return 0;
    }
}

} // namespace

void arm_touch_select(bool low)
{
    selected = low;
    if (!low)
        state = IDLE;
}

int arm_touch_pen_line(void) { return armFinger.down && penIrq ? 0 : 1; }

uint8_t arm_touch_exchange(uint8_t out)
{
    if (!selected)
        return 0xFF;   // data out floats while the chip is not selected
    uint8_t in = 0;
    if (state == HIGH_BYTE) {
        in = (uint8_t)(value >> 5);
        state = LOW_BYTE;
    } else if (state == LOW_BYTE) {
        in = (uint8_t)((value << 3) & 0xFF);
        state = IDLE;
    }
    if (state == IDLE && (out & CTRL_START)) {
        value = convert((out >> 4) & 7) & 0xFFF;
        if (out & CTRL_8BIT)
            value &= 0xFF0;
        // Power-down modes 01 and 11 keep the converter on and the pen
        // interrupt off.
        uint8_t pd = out & CTRL_PD;
        penIrq = pd == 0 || pd == 2;
        state = HIGH_BYTE;
    }
    return in;
}
