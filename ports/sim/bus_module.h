// One module on the bus, in a process of its own (see bus.h).
#pragma once

#include <string>

#include "ports/sim/bus.h"

namespace sim {

// Gives module `index` (1, 2, ...) its settings EEPROM: the file `path`
// (empty: one for this run only), with the RS-485 address `opt` asks for.
// A module whose settings do not hold that address yet is set up once
// through its port 0, as a technician would, in a throw-away power-on of its
// own before the bus starts (the settings block with the module's defaults,
// then addressed mode on port 1 with that address and start-of-frame
// character). Returns an error text; `what` tells the trace what was done.
std::string prepare_module_eeprom(Machine &m, int index, const std::string &path,
                                  const BusOptions &opt, std::string &what);

// Runs the module on the bus through socket `fd` until the bus stops it,
// then exits the process with the module's status.
[[noreturn]] void run_module_process(Machine &m, int index, int fd);

}   // namespace sim
