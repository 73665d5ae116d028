// The resistive touch controller on the touch SPI port, as a model inside the
// port (the board has no SPI controller and no touch sensor). It answers the
// controller's command bytes like the chip: a control byte selects the
// channel, the resolution and the power-down mode, the next two bytes clock
// the conversion out, and a control byte may overlap the last result byte.
//
// The finger comes from the event port. Its plate readings follow the
// module's default calibration, so a fresh module maps a touch onto the
// pixel under the finger; Z1 and Z2 are the pair that gives the firmware's
// pressure figure nearest 400. The event port may mount the sensor otherwise
// (offset, scale, mirrored or swapped axes, another pressure) and set the
// die temperature (25 degrees at power-on).
#include <cstdint>

#include "firmware/board/board.h"
#include "ports/arm/board_arm.h"

namespace {

enum { CH_TEMP0 = 0, CH_YPLATE = 1, CH_Z1 = 3, CH_Z2 = 4, CH_XPLATE = 5, CH_TEMP1 = 7 };
constexpr uint8_t CTRL_START = 0x80, CTRL_8BIT = 0x08, CTRL_PD = 0x03;

// Full-scale counts of a voltage against the 2.5 V reference.
uint32_t counts(double volts)
{
    double c = volts / 2.5 * 4095;
    long n = c < 0 ? -(long)(-c + 0.5) : (long)(c + 0.5);
    return n < 0 ? 0u : n > 4095 ? 4095u : (uint32_t)n;
}

// A diode of about 600 mV at 25 C, falling 2.1 mV per degree; the second
// temperature channel adds a voltage proportional to the absolute
// temperature (1 mV per 2.573 K).
uint32_t temp0_counts(void)
{
    return counts(0.600 - 0.0021 * (armDieCentiC / 100.0 - 25.0));
}
uint32_t temp1_counts(void)
{
    return temp0_counts() + counts((armDieCentiC / 100.0 + 273.15) / 2573.0);
}

enum { IDLE, HIGH_BYTE, LOW_BYTE } state = IDLE;
bool selected;
bool penIrq = true;
uint32_t value;

// The conversions of the finger last seen, worked out once per position.
struct Readings {
    bool valid, down;
    int x, y;
    uint32_t generation;
    uint32_t xplate, yplate, z1, z2;   // 12-bit plates; 8-bit Z conversions
};
Readings cached;

long round_half_away(double v)
{
    return v < 0 ? -(long)(-v + 0.5) : (long)(v + 0.5);
}

uint32_t clamp12(double counts)
{
    long c = round_half_away(counts);
    return c < 0 ? 0u : c > 4095 ? 4095u : (uint32_t)c;
}

// A 12-bit conversion of a 10-bit reading, as the firmware rounds it back.
uint32_t ten_bit(double reading)
{
    return (clamp12(reading * 4) + 2) >> 2;
}

// The firmware's pressure figure, unsigned 32-bit arithmetic as it computes it.
uint32_t firmware_pressure(uint32_t x, uint32_t y, uint32_t z1, uint32_t z2)
{
    uint32_t q = z1 ? (z2 << 8) / z1 : 0xFFFFFFFFu;
    return ((y * 130) >> 10) + ((x * (q - 256)) >> 10);
}

double absd(double v)
{
    return v < 0 ? -v : v;
}

// The 8-bit Z1 and Z2 pair whose pressure figure comes nearest `pressure`.
void pressure_pair(uint32_t xplate, uint32_t yplate, double pressure, uint32_t &z1, uint32_t &z2)
{
    double best_err = -1;
    uint32_t best_a = 255, best_b = 255;
    double want = pressure - (double)((yplate * 130) >> 10);
    for (uint32_t a = 255; a >= 1; a--) {
        double ratio = xplate ? 1.0 + want * 1024.0 / (256.0 * xplate) : 1.0;
        double b0 = (double)(long)(a * ratio);   // a * ratio is positive: truncation floors it
        for (int k = 0; k < 2; k++) {
            double bd = b0 + k;
            double c = bd < a ? a : bd > 255.0 ? 255.0 : bd;
            uint32_t b = (uint32_t)c;
            double err = absd((double)firmware_pressure(xplate, yplate, 4 * a, 4 * b) - pressure);
            if (best_err < 0 || err < best_err) {
                best_err = err;
                best_a = a;
                best_b = b;
            }
        }
        if (best_err == 0)
            break;
    }
    z1 = best_a;
    z2 = best_b;
}

// Plate readings, 10-bit counts, through the default calibration lines:
// horizontal 20 at x = 15 and 235 at x = 304, vertical 235 at y = 224 and
// 20 at y = 15, the finger at the pixel's centre; then the sensor's
// mounting. Without swap the Y plate runs along the horizontal axis.
const Readings &readings(void)
{
    ArmFinger f = {armFinger.down, armFinger.x, armFinger.y};
    const ArmSensor &m = armSensor;
    if (cached.valid && cached.generation == m.generation && cached.down == f.down &&
        (!f.down || (cached.x == f.x && cached.y == f.y)))
        return cached;
    cached = {true, f.down, f.x, f.y, m.generation, 0, 0, 0, 0};
    if (f.down) {
        double px = (m.mirror_h ? LCD_XSIZE - 1 - f.x : f.x) + 0.5;
        double py = (m.mirror_v ? LCD_YSIZE - 1 - f.y : f.y) + 0.5;
        double h = 20 + (235.0 - 20) * (px - 15) / (304.0 - 15);
        double v = 235 + (20.0 - 235) * (py - 224) / (15.0 - 224);
        h = h * m.scale_h + m.offset_h;
        v = v * m.scale_v + m.offset_v;
        double xp = m.swap ? h : v, yp = m.swap ? v : h;
        cached.xplate = clamp12(xp * 4);
        cached.yplate = clamp12(yp * 4);
        pressure_pair(ten_bit(xp), ten_bit(yp), m.pressure, cached.z1, cached.z2);
        arm_event("touch controller at %d %d: X plate %lu, Y plate %lu, Z1 %lu, Z2 %lu", f.x, f.y,
                  (unsigned long)cached.xplate, (unsigned long)cached.yplate,
                  (unsigned long)cached.z1, (unsigned long)cached.z2);
    }
    return cached;
}

uint32_t convert(int channel)
{
    const Readings &r = readings();
    switch (channel) {
    case CH_TEMP0:
        return temp0_counts();
    case CH_TEMP1:
        return temp1_counts();
    case CH_XPLATE:
        return r.xplate;
    case CH_YPLATE:
        return r.yplate;
    case CH_Z1:
        return r.down ? r.z1 << 4 : 0;
    case CH_Z2:
        return r.down ? r.z2 << 4 : 4095;
    default:
        return 0;
    }
}

}   // namespace

void arm_touch_select(bool low)
{
    selected = low;
    if (!low)
        state = IDLE;
}

int arm_touch_pen_line(void)
{
    return armFinger.down && penIrq ? 0 : 1;
}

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
