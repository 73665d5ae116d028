// The register window of the diagnostic register commands: a few 32-bit
// peripheral registers at word offsets from the peripheral base. Anything
// else, unaligned offsets included, is outside: it reads 0 and ignores
// writes, so the host can never reach the simulator's own memory.
//
//   0x00  ID       read-only  0x56584135, identifies the simulated board
//   0x04  COUNT    read-only  peripheral clocks (16,666,666 Hz) since the
//                             simulator started, low 32 bits
//   0x08  STATUS   read-only  bit 0 tone running, bit 1 contrast PWM on,
//                             bit 2 contrast PWM on the pixel clock,
//                             bits 8-15 contrast duty, bits 16-23 volume duty
//   0x0C  reserved, reads 0
//   0x10  SCRATCH0 .. 0x1C SCRATCH3   read/write, 0 at power-on
//
// Writes to the read-only registers are taken and ignored, as on the chip.
#pragma once

#include <array>
#include <cstdint>

#include "ports/sim/beeper.h"
#include "ports/sim/contrast.h"
#include "ports/sim/devices.h"

namespace sim {

class RegisterWindow {
public:
    enum : uint32_t {
        ID = 0x00,
        COUNT = 0x04,
        STATUS = 0x08,
        SCRATCH0 = 0x10,
        SCRATCHES = 4,
        SIZE = 0x20,
        ID_VALUE = 0x56584135,
    };

    RegisterWindow(const Beeper &beeper, const ContrastPwm &contrast)
        : beeper_(beeper), contrast_(contrast)
    {}

    void power_on()
    {
        scratch_.fill(0);
    }
    static bool inside(uint32_t offset)
    {
        return offset < SIZE && offset % 4 == 0;
    }
    // False, with *value 0, outside the window.
    bool read(uint32_t offset, uint32_t *value, Time now) const;
    bool write(uint32_t offset, uint32_t value);

private:
    const Beeper &beeper_;
    const ContrastPwm &contrast_;
    std::array<uint32_t, SCRATCHES> scratch_{};
};

}   // namespace sim
