// The bench every run starts from. The simulated board is one per process
// and its chips, like real ones, keep what was written; a test, a benchmark
// or a fuzz input that must not inherit an earlier run's EEPROM, flash, card
// or finger puts the board back here first.
#pragma once

#include "ports/sim/machine.h"

#include <new>

namespace sim {

// A blank settings EEPROM on the bus, an erased data flash of the default
// part (no backing file), an empty card slot, no power cut armed, interrupts
// taken as `strict_irq` says (give the mode the process started in), the
// default touch sensor at 25 degrees, no finger, the clock at zero, and the
// firmware's RAM at its power-on values. The next run starts the firmware from power-on.
inline void fresh_bench(Machine &m, bool strict_irq)
{
    // A new board in the old one's place: its clock back at zero and no
    // device keeping times, counts or wires of an earlier run (a bus run,
    // for one, starts its modules' clocks where this one stands).
    m.~Machine();
    new (&m) Machine();
    m.eeprom.blank();
    m.i2c.connect(true);
    m.card.discard();
    m.flash.use_part(FLASH_PARTS[0]);
    m.writes.cut_after(0);
    m.set_strict_irq(strict_irq);
    m.touch.configure(TouchSensor{});
    m.touch.temperature = 25.0;
    m.finger = Finger{};
    fw_ram_restore();
}

}   // namespace sim
