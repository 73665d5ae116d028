#include "ports/sim/modes.h"

namespace sim {

namespace {

constexpr unsigned ALL = SCRIPT_MODE | LIVE_MODE | BUS_SCRIPT_MODE | BUS_LIVE_MODE;
constexpr unsigned ONE = SCRIPT_MODE | LIVE_MODE;   // one module, its board ours
constexpr unsigned SCRIPTS = SCRIPT_MODE | BUS_SCRIPT_MODE;
constexpr unsigned BUS = BUS_SCRIPT_MODE | BUS_LIVE_MODE;

const std::vector<OptionModes> TABLE = {
    {"--help", ALL, true},
    {"--version", ALL, false},
    {"--script", SCRIPTS, false},
    {"--crlf", SCRIPTS, false},
    // Nothing ever plays in the modes without a speaker of their own.
    {"--no-sound", ALL, false},
    // The board's own front-ends: one module's screen, finger and cards.
    {"--control", LIVE_MODE, false},
    {"--screen-every", LIVE_MODE, false},
    {"--window", LIVE_MODE, false},
    {"--window-scale", LIVE_MODE, false},
    {"--tear-check", ONE, false},
    {"--power-cut-after-writes", ONE, false},
    {"--port0", LIVE_MODE, false},
    {"--port1", LIVE_MODE, false},
    {"--port0-baud", ONE, false},
    // On a bus: the master's rate.
    {"--port1-baud", ALL, false},
    {"--line-noise", ONE, false},
    {"--line-drop", ONE, false},
    {"--line-seed", ONE, false},
    // Set before the modules start, so each of them has it.
    {"--strict-irq", ALL, false},
    {"--trace", ALL, true},
    {"--temperature", ALL, true},
    {"--touch-offset", ALL, true},
    {"--touch-scale", ALL, true},
    {"--touch-mirror", ALL, true},
    {"--touch-swap", ALL, true},
    {"--touch-noise", ALL, false},
    {"--touch-seed", ALL, false},
    {"--touch-pressure", ALL, true},
    // On a bus: a pattern with %d for each module's file.
    {"--eeprom", ALL, true},
    {"--flash", ONE, true},
    {"--flash-part", ALL, false},
    {"--card", ONE, true},
    {"--bus", BUS, false},
    {"--bus-address", BUS, false},
    {"--bus-sof", BUS, false},
    {"--bus-port", BUS_LIVE_MODE, false},
};

std::string modes_text(unsigned modes)
{
    std::string t;
    for (Mode m : {SCRIPT_MODE, LIVE_MODE, BUS_SCRIPT_MODE, BUS_LIVE_MODE})
        if (modes & m)
            t += std::string(t.empty() ? "" : "; ") + mode_name(m);
    return t;
}

}   // namespace

Mode mode_of(bool script, bool bus)
{
    return bus ? (script ? BUS_SCRIPT_MODE : BUS_LIVE_MODE) : (script ? SCRIPT_MODE : LIVE_MODE);
}

const char *mode_name(Mode mode)
{
    switch (mode) {
    case SCRIPT_MODE:
        return "script mode";
    case LIVE_MODE:
        return "live mode";
    case BUS_SCRIPT_MODE:
        return "bus script mode (--bus with --script)";
    default:
        return "bus live mode (--bus)";
    }
}

const std::vector<OptionModes> &option_modes()
{
    return TABLE;
}

std::string refuse_options(Mode mode, const std::vector<std::string> &given)
{
    for (const std::string &name : given) {
        const OptionModes *row = nullptr;
        for (const OptionModes &k : TABLE)
            if (name == k.name)
                row = &k;
        if (!row)
            return name + " has no entry in the table of modes (a fault of this program)";
        if (!(row->modes & mode))
            return name + " cannot be used in " + mode_name(mode) +
                   "; it is for: " + modes_text(row->modes);
    }
    return {};
}

}   // namespace sim
