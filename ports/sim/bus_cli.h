// voxa-sim's --bus options (for main.cpp only: it brings the command-line
// library in).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "ports/sim/bus.h"

namespace sim {

// Declares the bus options on a CLI11 parser and, once the command line is parsed, turns the raw
// values into a BusOptions. The parser writes into the BusCli passed to add_bus_options, so that
// object must outlive parsing, and finish_bus_options has to run afterwards. Its error text is
// empty on success; after an error the BusOptions may be only partly filled.
struct BusCli {
    int modules = 0;
    std::string addresses;
    std::string sof = "#";
    std::string port = "stdio";
};

inline void add_bus_options(CLI::App &app, BusCli &b)
{
    // The range is checked only when the option is given, so a count of 0 can only mean that --bus
    // is absent.
    app.add_option("--bus", b.modules,
                   "run N modules with their port 1 on one RS-485 bus (half duplex, one virtual "
                   "clock); a script's send1 and expect1 are the bus master, --eeprom takes a "
                   "pattern with %d for the module's number (ee%d.bin)")
        ->type_name("N")
        ->check(CLI::Range(1, 16));
    app.add_option("--bus-address", b.addresses,
                   "with --bus: the RS-485 address of each module in turn (0x31,0x32,0x3F); a "
                   "module whose settings hold another is set up with it before the bus starts")
        ->type_name("A,B,...");
    app.add_option("--bus-sof", b.sof,
                   "with --bus-address: the start-of-frame character the modules are set up with")
        ->type_name("CHAR")
        ->capture_default_str();
    app.add_option("--bus-port", b.port,
                   "live mode with --bus: where the master is (stdio, pty, "
                   "tcp:PORT)")
        ->type_name("MODE")
        ->capture_default_str();
}

// Checks the --bus options against the rest of the command line and fills
// `opt`; returns an error text.
inline std::string finish_bus_options(const BusCli &b, const std::string &eeprom,
                                      const std::string &flash, const std::string &card,
                                      BusOptions &opt)
{
    // Starts from the defaults so nothing from an earlier call survives; master_baud keeps its
    // default here.
    opt = BusOptions{};
    if (b.modules == 0) {
        if (!b.addresses.empty())
            return "--bus-address needs --bus";
        return {};
    }
    if (!flash.empty() || !card.empty())
        return "--bus: each module has its own data flash and no card; --flash and --card are "
               "for one module";
    opt.modules = b.modules;
    opt.eeprom_pattern = eeprom;
    // Counts bytes, so a character that UTF-8 encodes in several bytes is refused too.
    if (b.sof.size() != 1)
        return "--bus-sof needs one character, not '" + b.sof + "'";
    opt.sof = (uint8_t)b.sof[0];
    if (!b.addresses.empty()) {
        std::string e = parse_bus_addresses(b.addresses, opt.addresses);
        if (!e.empty())
            return "--bus-address: " + e;
        // Addresses pair with modules by position, so 0x31,0x32 with --bus 3 fails as 2 against 3.
        if ((int)opt.addresses.size() != b.modules)
            return "--bus-address gives " + std::to_string(opt.addresses.size()) +
                   " addresses for " + std::to_string(b.modules) + " modules";
    }
    // The expanded paths are dropped: this only reports a bad pattern before any module is forked,
    // and Bus::start expands it again.
    if (!eeprom.empty()) {
        std::vector<std::string> paths;
        std::string e = bus_eeprom_paths(eeprom, b.modules, paths);
        if (!e.empty())
            return "--eeprom: " + e;
    }
    return {};
}

}   // namespace sim
