// A multi-drop RS-485 bus: several modules with their port 1 on one shared
// half-duplex pair and a master at the far end, all on one virtual clock.
//
// Each module is a process of its own (forked from voxa-sim after the command
// line is read): the firmware's RAM is one set of globals, as on the chip, so
// a module needs an address space to itself. The parent process is the bus:
// it holds the wire, the master (a script or a live connection) and the
// clock. A module runs only when the bus grants it time: at every pace() it
// tells the bus what it drove on the wire and how far it wants to go, then
// waits. The bus always lets the one whose next event is earliest go first,
// so no module ever runs past a character another has started towards it,
// and the same script gives the same bytes at the same virtual times.
//
// A module drives the bus only while its RS-485 driver enable is on; its
// receiver does not hear what it drives itself (the enable also turns the
// transceiver's receiver off). The wire is a wired AND of every driver
// (line.h): two drivers at once corrupt each other's characters, and the
// bus traces the collision.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ports/sim/line.h"
#include "ports/sim/script.h"

namespace sim {

class Machine;

struct BusOptions {
    int modules = 0;
    // RS-485 address of each module (empty: the modules keep their settings).
    std::vector<uint8_t> addresses;
    uint8_t sof = '#';   // start-of-frame character of addressed mode
    // Settings EEPROM files: a pattern with one %d for the module's number
    // (1, 2, ...); empty: each module's EEPROM lasts for this run.
    std::string eeprom_pattern;
    uint32_t master_baud = 115200;
};

// Each module's EEPROM file: the pattern with %d replaced by 1..n. Returns an
// error text for a pattern without exactly one %d (%% is a percent sign).
std::string bus_eeprom_paths(const std::string &pattern, int n, std::vector<std::string> &out);

// "0x31,0x32,0x3F" (or "31,32,3F"): one address byte per module.
std::string parse_bus_addresses(const std::string &text, std::vector<uint8_t> &out);

// A change of a module's driver enable at `t`.
struct DriverEdge {
    Time t;
    bool on;
};

// The parts of `f` a transmitter drives onto the bus while its driver enable
// follows `edges` (in time order; `on_before` is the enable before the first
// edge): each bit slot goes out when the enable is on at the slot's middle,
// where receivers sample it. Slots with the enable off leave the bus to its
// idle level. Whole frames come back unchanged; cut ones as frames that start
// at their first driven slot.
std::vector<Frame> gate_frame(const Frame &f, bool on_before, const std::vector<DriverEdge> &edges);

// Runs the bus: forks the modules off the configured `m` (each one gets its
// own copy of the board and the firmware), then drives the master side from
// `script` until it ends, with what the master hears written to `out`.
// Returns the exit status of a script run (0, 1 for a failed expect, 2 for a
// module that could not start, 3 when a module stopped on a fault).
int run_bus_script(Machine &m, const BusOptions &opt, const Script &script, FILE *out, bool crlf);

// Live: the master is a connection on this computer (`port_mode`: stdio, pty,
// tcp:PORT), paced to the wall clock until Ctrl-C.
int run_bus_live(Machine &m, const BusOptions &opt, const std::string &port_mode);

}   // namespace sim
