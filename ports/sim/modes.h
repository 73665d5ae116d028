// The ways voxa-sim runs, and which command-line options each one honours.
// An option a mode cannot honour is refused (exit status 2), never ignored.
#pragma once

#include <string>
#include <vector>

namespace sim {

enum Mode : unsigned {
    SCRIPT_MODE = 1,   // --script: one module in virtual time
    LIVE_MODE = 2,   // the ports on this computer, paced to the wall clock
    BUS_SCRIPT_MODE = 4,   // --bus N --script: the script is the bus master
    BUS_LIVE_MODE = 8,   // --bus N: the master is a connection on this computer
};

Mode mode_of(bool script, bool bus);
// "script mode", "live mode", "bus script mode (--bus with --script)", ...
const char *mode_name(Mode mode);

struct OptionModes {
    const char *name;   // "--tear-check"
    unsigned modes;   // the modes that honour it
    bool arm;   // voxa-arm-run takes it too (on the emulated board)
};

// Every option voxa-sim has, with the modes that honour it.
const std::vector<OptionModes> &option_modes();

// The refusal for the first of `given` (option names as "--control") that
// `mode` cannot honour; empty when it honours them all. An option missing
// from the table is refused as well, so a new option must be entered there.
std::string refuse_options(Mode mode, const std::vector<std::string> &given);

}   // namespace sim
