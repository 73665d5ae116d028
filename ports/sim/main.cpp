// voxa-sim: the module on a PC.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/core/version.h"
#include "ports/sim/bus_cli.h"
#include "ports/sim/live.h"
#include "ports/sim/machine.h"
#include "ports/sim/modes.h"
#include "ports/sim/script.h"
#include "ports/sim/tear_check.h"

namespace {

// Turns the command line into one run of the simulated module, or of several on a bus, and passes
// the run's exit status back to the shell. The options are written into one settings struct while
// parsing, then checked against the chosen mode and applied to the process-wide machine, and only
// after that does the firmware start. Each stage can end the program early: parsing reports "go
// on" as -1 because 0 is a real result there (help was printed), while the later stages use 0 for
// "go on". Messages go to standard error, which keeps standard output free for the bytes the
// module sends.
const char *const DESCRIPTION =
    "voxa-sim runs the VOXA5 display module's firmware on a simulated board.";

// Printed as it stands, so line breaks and columns are set by hand. The defaults and exit statuses
// named in it are held elsewhere in code (port0 and port1 in Options, the 2 in parse and
// configure) and have to be changed together with it.
const char *const FOOTER = R"(
Script mode (--script FILE, '-' for standard input) runs in virtual time as fast
as the computer allows and writes everything the module sends on port 0 to
standard output, byte for byte. It exits 0 when the script ends, 1 when an
expectation fails (with the script line on standard error), 2 for a bad command
line, script, --eeprom, --flash or --card file, 3 when the simulated board stops
on a firmware fault.

Script steps, one per line ('#' starts a comment line; TEXT is double-quoted
with the escapes \r \n \t \\ \" \xHH):
  send TEXT            bytes into port 0, one per 10 bit times at its rate
  send1 TEXT           the same into port 1
  wait MS              let MS milliseconds of virtual time pass
  expect TEXT [MS]     run until port 0 has sent TEXT since the previous expect
                       on that port; fail after MS ms (default 2000)
  expect-exact TEXT [MS]
                       the same, but what port 0 sent since the previous expect
                       must be TEXT and nothing else: any other byte fails
  expect-none MS       port 0 sends nothing since the previous expect and for
                       MS ms more
  expect1, expect1-exact, expect1-none
                       the same for port 1
  screenshot FILE [--raw]
                       the glass as a PNG file (mirrored, blanked, dimmed as the
                       panel shows it); --raw: the frame buffer as it is
  reset                a power cycle (EEPROM, flash and card keep their data)
  power-cut-after-writes N
                       the power fails right after the N-th write to the EEPROM,
                       flash or card from here has begun, and comes back
  card remove          take the SD card out of its slot
  card insert [PATH]   put the card back in, or the card at PATH (as --card)
  touch X Y, move X Y, release
                       a finger on the screen at pixel (X, Y)

Live mode (no --script) connects the serial ports to this computer and paces the
virtual clock to the wall clock; Ctrl-C stops it. A port MODE is one of
  stdio      standard input and output (port 0's default); input from a pipe
             or a file waits for the module's first prompt, and the run ends
             once the module has answered all of it
  pty        a new pseudo-terminal; its path is printed: open it like a
             serial port
  pty:LINK   the same, and a symbolic link LINK to it, removed at the end
  tcp:PORT   listen on 127.0.0.1:PORT, raw bytes
  rfc2217:PORT
             the same with telnet's remote serial port option (RFC 2217):
             the client sets the host side's rate and XON/XOFF
  none       nothing connected (port 1's default))";

// The help text: each option with the name of its value and its default,
// the description wrapped beside it (the parser's own listing adds its
// checks, value counts and flag defaults to the names).
class HelpFormatter : public CLI::Formatter {
public:
    // Descriptions have 80 - 28 = 52 characters per line.
    static constexpr size_t NAME_COLUMN = 28, WIDTH = 80;

    // Fixed text in place of the parser's generated line, which could not show that --script and
    // --bus choose the mode. Both arguments go unused.
    std::string make_usage(const CLI::App *, std::string) const override
    {
        return "Usage:\n"
               "  voxa-sim [OPTIONS]                live mode: port 0 on this terminal\n"
               "  voxa-sim --port0 pty [OPTIONS]    live mode: port 0 on a pseudo-terminal\n"
               "  voxa-sim --script FILE [OPTIONS]  script mode\n"
               "  voxa-sim --bus N [OPTIONS]        N modules on an RS-485 bus\n";
    }
    // Builds one entry from two halves, names with value on the left and the wrapped description
    // on the right. The flag for positional arguments is ignored, as each option here has a dashed
    // name.
    std::string make_option(const CLI::Option *opt, bool) const override
    {
        std::string left = "  " + names(opt);
        // A type size of 0 marks an option without a value, so neither a value name nor a default
        // is shown for it.
        std::string type = opt->get_type_size() != 0 ? opt->get_type_name() : "";
        // The cut is at the first colon, so a type_name() given in add_options must not contain
        // one. With no colon find() gives npos and substr() keeps the whole name.
        type = type.substr(0, type.find(':'));   // the checks the parser appends
        if (!type.empty())
            left += " " + type;
        std::string desc = opt->get_description();
        std::string def = opt->get_type_size() != 0 ? opt->get_default_str() : "";
        // The default of a two-value option comes as a bracketed list; it is shown the way it is
        // typed, "[0,0]" as "0,0".
        if (def.size() > 2 && def.front() == '[' && def.back() == ']')
            def = def.substr(1, def.size() - 2);
        if (!def.empty())
            desc += " (default " + def + ")";
        std::string out = left;
        // At least two spaces must part the halves, so a left side of up to 26 characters shares
        // the line. "  --screen-every MS FILE" is 24 long and gets 4 spaces; "
        // --power-cut-after-writes N" is 28 and its description starts on the next line. The test
        // also keeps the unsigned subtraction below from wrapping round.
        if (left.size() + 2 > NAME_COLUMN)
            out += "\n" + std::string(NAME_COLUMN, ' ');
        else
            out += std::string(NAME_COLUMN - left.size(), ' ');
        return out + wrap(desc) + "\n";
    }

private:
    // "-h,--help"; a flag that may take a value shows it as [=VALUE].
    static std::string names(const CLI::Option *opt)
    {
        // The parser hands out names without their dashes. An empty n means no name has been
        // written yet, which decides between a plain dash and one with a comma before it, also for
        // the first long name after a short one.
        std::string n;
        for (const std::string &s : opt->get_snames())
            n += (n.empty() ? "-" : ",-") + s;
        for (const std::string &l : opt->get_lnames())
            n += (n.empty() ? "--" : ",--") + l;
        // Only the other value is shown, since "desktop" is what a bare --window already means.
        if (opt->get_name() == "--window")
            n += "[=offscreen]";
        return n;
    }
    // The words of `text` in lines that end before WIDTH, each after the
    // first indented to the description's column.
    static std::string wrap(const std::string &text)
    {
        // Reading word by word turns any run of spaces or line breaks in a description into a
        // single space.
        std::istringstream words(text);
        std::string out, line, w;
        while (words >> w) {
            // The 1 is the space before the word. A line may fill column 80 exactly. An empty line
            // takes its word without the test, so a word longer than 52 characters stands uncut on
            // a line of its own instead of leaving a blank line before it.
            if (!line.empty() && NAME_COLUMN + line.size() + 1 + w.size() > WIDTH) {
                out += line + "\n" + std::string(NAME_COLUMN, ' ');
                line.clear();
            }
            line += (line.empty() ? "" : " ") + w;
        }
        // The loop writes a line out only when the next word does not fit, so the last one is
        // still held here.
        return out + line;
    }
};

// A script larger than this is not a script (and /dev/zero never ends).
constexpr size_t MAX_SCRIPT_BYTES = 16 * 1024 * 1024;

// Reads at most MAX_SCRIPT_BYTES; false when there is more.
bool read_script(std::istream &in, std::string &text)
{
    text.clear();
    char buf[65536];
    // The last block is usually short: read() then reports failure although gcount() bytes did
    // arrive. Testing read() alone would drop the tail of the script.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, (size_t)in.gcount());
        // Tested after each block, so an endless input is given up at most one buffer past the
        // limit. A script of exactly 16 MiB is still accepted.
        if (text.size() > MAX_SCRIPT_BYTES)
            return false;
    }
    return true;
}

// NaN passes every range check, and infinity is no reading either.
const CLI::Validator FINITE(
    [](std::string &text) -> std::string {
        // strtod leaves end at the start when the text holds no number. A value too large for a
        // double, such as 1e999, becomes infinity and is refused along with "inf" and "nan". An
        // empty result string tells the parser that the value is good.
        char *end = nullptr;
        double v = strtod(text.c_str(), &end);
        if (end == text.c_str() || !std::isfinite(v))
            return "'" + text + "' is not a finite number";
        return {};
    },
    "FINITE");

// The run is over: a card made from a folder gets back what was written.
int end_card(sim::Machine &m, int status)
{
    std::string e = m.card.sync_folder();
    if (e.empty())
        return status;
    fprintf(stderr, "voxa-sim: --card: %s\n", e.c_str());
    // A failure to write the folder back changes only a good status to 2. After a failed
    // expectation the 1 stays, and the card's message is just printed.
    return status == 0 ? 2 : status;
}

// Everything the command line sets.
struct Options {
    // The initial values are the defaults: capture_default_str() copies them into the help text,
    // and an option not given leaves its field untouched. For the paths, window and control an
    // empty string means not given.
    std::string script_path, port0 = "stdio", port1 = "none", trace_path;
    std::string eeprom_path, flash_path, card_path;
    std::string flash_part = sim::FLASH_PARTS[0].name;
    double temperature = 25.0;
    std::string window;
    int window_scale = 1;
    bool crlf = false, no_sound = false, strict_irq = false, tear_check = false;
    // 0 means no power cut is armed. The option's check refuses a typed 0, so it can only be the
    // default.
    uint64_t power_cut_after = 0;
    std::string control;
    // Empty, or exactly two texts, the time and the file name. The time stays text until open_live
    // checks it.
    std::vector<std::string> screen_every;
    uint32_t port_baud[2] = {sim::Uart::DEFAULT_BAUD, sim::Uart::DEFAULT_BAUD};
    double line_noise = 0, line_drop = 0;
    uint64_t line_seed = 1;
    // The touch sensor behind the controller; the defaults match the
    // module's default calibration.
    sim::TouchSensor sensor;
    // Two elements each, by default or through expected(2) when given; configure indexes both
    // without looking at the size.
    std::vector<double> touch_offset{0, 0}, touch_scale{1, 1};
    std::string touch_mirror = "none";
    sim::BusCli bus_cli;
    sim::BusOptions bus;
};

// The parser keeps references to the fields of o, so o must stay in place until parsing is done.
// It has to run before parse(), with the defaults already set in o.
void add_options(CLI::App &app, Options &o)
{
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(FOOTER);
    // The simulator has no version of its own: both numbers are the firmware's.
    static char version[64];
    snprintf(version, sizeof version, "voxa-sim %d.%d.%d (VOXA5 firmware V%d.%d.%d)", VERSION_MAJOR,
             VERSION_MINOR, VERSION_PATCH, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
    app.set_version_flag("--version", version);
    app.add_option("--script", o.script_path, "run the steps of FILE ('-': standard input)")
        ->type_name("FILE");
    app.add_flag("--crlf", o.crlf,
                 "script mode: show each CR the module sends as CR LF on standard output, so "
                 "that a terminal shows its lines (default: byte for byte)");
    app.add_flag("--no-sound", o.no_sound,
                 "live mode: keep the beeper off this computer's speaker");
    app.add_option("--control", o.control,
                   "live mode: take script steps (screenshot, touch, move, release, reset, card, "
                   "power-cut-after-writes) and the queries time and trace on|off as lines on "
                   "tcp:PORT or a Unix socket path, each answered ok or error: ...")
        ->type_name("WHERE");
    // No check() here, because it would run on the file name as well as on the time; open_live
    // tests the time.
    app.add_option("--screen-every", o.screen_every,
                   "live mode: write the screen to FILE.png every MS milliseconds")
        ->type_name("MS FILE")
        ->expected(2);
    app.add_flag("--strict-irq", o.strict_irq,
                 "take due interrupts at every board call the firmware makes (1 us each), not "
                 "only when it waits; also VOXA_SIM_STRICT_IRQ=1 in the environment");
    app.add_option("--power-cut-after-writes", o.power_cut_after,
                   "the power fails right after the N-th write to the EEPROM, flash or card "
                   "has begun (that write is left unfinished), then comes back")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                // Digits only, which rules out a sign, and one of them not 0, which rules out "0",
                // "000" and an empty text. At most 18 digits, so the largest, 999999999999999999,
                // fits 64 bits.
                return text.find_first_not_of("0123456789") == std::string::npos &&
                               text.find_first_not_of('0') != std::string::npos && text.size() <= 18
                           ? ""
                           : "needs a count of 1 or more, not '" + text + "'";
            },
            "N"));
    app.add_option("--port0", o.port0,
                   "live mode: connect port 0 (stdio, pty, pty:LINK, tcp:PORT, rfc2217:PORT, none)")
        ->type_name("MODE")
        ->capture_default_str();
    app.add_option("--port1", o.port1,
                   "live mode: connect port 1 (stdio, pty, pty:LINK, tcp:PORT, rfc2217:PORT, none)")
        ->type_name("MODE")
        ->capture_default_str();
    // Name, text and field all follow from p, which keeps each option tied to its own port's
    // entry.
    for (int p = 0; p < 2; p++)
        app.add_option(p ? "--port1-baud" : "--port0-baud", o.port_baud[p],
                       std::string("the host side's baud rate on port ") + (p ? "1" : "0") +
                           " (a tcp: or stdio connection, and a script's start; a pty takes the "
                           "rate its program sets, starting at this one)")
            ->type_name("N")
            ->check(CLI::Range((uint32_t)sim::MIN_BAUD, (uint32_t)sim::MAX_BAUD))
            ->capture_default_str();
    app.add_option("--line-noise", o.line_noise,
                   "bit-error rate on both wires of both ports: each bit of a character flips "
                   "with this probability (framing errors and garbage follow from it)")
        ->type_name("RATE")
        ->check(FINITE & CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--line-drop", o.line_drop,
                   "on both wires of both ports, each character is lost with this probability")
        ->type_name("RATE")
        ->check(FINITE & CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--line-seed", o.line_seed, "seed of the line fault sequences")
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--trace", o.trace_path,
                   "write one line per board event: virtual ms, device, what happened")
        ->type_name("FILE");
    // The braces hold the value stored for a bare --window. Without it the string would not tell
    // "given with no value" from "not given", which is how open_live decides whether to open a
    // window.
    app.add_flag("--window{desktop}", o.window,
                 "live mode: show the screen in a window; the mouse is a finger on the touch "
                 "screen (--window=offscreen: draw it off screen, for a machine without a "
                 "display)")
        ->check(CLI::IsMember({"desktop", "offscreen"}));
    app.add_flag("--tear-check", o.tear_check,
                 "report every frame in which the scan overtook drawing (the glass showed part "
                 "old, part new picture): a trace line each, a summary on standard error, exit "
                 "status 4 for a run that tore and would have ended with 0");
    app.add_option("--window-scale", o.window_scale,
                   "live mode: the window at SCALE times the panel's size")
        ->type_name("SCALE")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    app.add_option("--temperature", o.temperature,
                   "the touch controller's die temperature in degrees Celsius (temp reads it)")
        ->type_name("C")
        ->check(FINITE & CLI::Range(-40.0, 125.0))
        ->capture_default_str();
    // The delimiter makes "5,-3" two values, and FINITE then runs on each of them.
    app.add_option("--touch-offset", o.touch_offset,
                   "added to the sensor's readings along the screen's horizontal and vertical "
                   "axes, in 10-bit counts")
        ->type_name("H,V")
        ->expected(2)
        ->delimiter(',')
        ->check(FINITE)
        ->capture_default_str();
    app.add_option("--touch-scale", o.touch_scale,
                   "multiplies the sensor's horizontal and vertical readings (before the offset)")
        ->type_name("H,V")
        ->expected(2)
        ->delimiter(',')
        ->check(FINITE)
        ->capture_default_str();
    app.add_option("--touch-mirror", o.touch_mirror,
                   "sensor axes that run the other way: none, h, v or hv")
        ->type_name("AXES")
        ->check(CLI::IsMember({"none", "h", "v", "hv"}))
        ->capture_default_str();
    // Swap, noise, seed and pressure go straight into the sensor; offset, scale and mirror are
    // held apart and moved there by configure.
    app.add_flag("--touch-swap", o.sensor.swap,
                 "the sensor's X plate runs along the screen's horizontal axis (as the "
                 "firmware's touchSwap 1 expects) instead of its Y plate");
    app.add_option("--touch-noise", o.sensor.noise,
                   "each plate conversion is off by a pseudo-random amount of up to this many "
                   "10-bit counts either way")
        ->type_name("COUNTS")
        ->check(FINITE & CLI::Range(0.0, 1023.0))
        ->capture_default_str();
    app.add_option("--touch-seed", o.sensor.seed, "seed of the touch noise sequence")
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--touch-pressure", o.sensor.pressure,
                   "the pressure figure the firmware computes from the Z1 and Z2 readings of a "
                   "touch (the pressure window tplo..tphi defaults to 250..700)")
        ->type_name("P")
        ->check(FINITE & CLI::Range(0.0, 100000.0))
        ->capture_default_str();
    app.add_option("--eeprom", o.eeprom_path,
                   "keep the settings EEPROM in FILE, written through (a missing FILE is a "
                   "blank chip); without it the EEPROM lasts for this process")
        ->type_name("FILE");
    app.add_option("--flash", o.flash_path,
                   "keep the serial data flash in FILE, written through (a missing FILE is an "
                   "erased chip); without it the flash lasts for this process")
        ->type_name("FILE");
    app.add_option("--flash-part", o.flash_part, "the data flash part: m25p32, m25p64 or m25p128")
        ->type_name("PART")
        ->check(CLI::IsMember({"m25p32", "m25p64", "m25p128"}))
        ->capture_default_str();
    app.add_option("--card", o.card_path,
                   "the SD card: a FAT volume image (whole disk or bare volume, written "
                   "through), or a folder; without it the slot is empty")
        ->type_name("PATH");
    sim::add_bus_options(app, o.bus_cli);
}

// Returns -1 when the command line is good, else the exit status.
int parse(CLI::App &app, int argc, char **argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        // Success is itself a kind of ParseError, so this handler must come first; the other way
        // round --help would end with 2. exit() prints the text and returns 0.
        return app.exit(e);   // --help, --version
    } catch (const CLI::ParseError &e) {
        // Every bad command line exits 2, whatever kind of mistake it is.
        app.exit(e);
        // exit() is called for its message; the code it returns differs by kind of mistake and is
        // dropped.
        return 2;
    }
    return -1;
}

// The options the command line gave, by name.
std::vector<std::string> given_options(const CLI::App &app)
{
    // Counts what was typed, not what differs from a default: "--port0 stdio" is listed though it
    // changes nothing. Options left alone stay out, so refuse_options does not object to their
    // defaults.
    std::vector<std::string> given;
    for (const CLI::Option *opt : app.get_options())
        if (opt->count() > 0)
            given.push_back(opt->get_name());
    return given;
}

// Checks what the mode is given and prepares the board before it runs;
// returns 0 or the exit status.
int configure(sim::Machine &m, Options &o, sim::Mode mode, const std::vector<std::string> &given)
{
    // The first error wins: the mode check runs only when the bus options are good. Both come
    // before the machine is touched, and before o.bus.modules is read further down.
    std::string e =
        sim::finish_bus_options(o.bus_cli, o.eeprom_path, o.flash_path, o.card_path, o.bus);
    if (e.empty())
        e = sim::refuse_options(mode, given);
    if (!e.empty()) {
        fprintf(stderr, "voxa-sim: %s\n", e.c_str());
        return 2;
    }
    // --port1-baud serves as the bus master's rate too.
    o.bus.master_baud = o.port_baud[1];
    // Only ever switches it on. The machine may already be strict from the environment, and
    // passing false here would undo that.
    if (o.strict_irq)
        m.set_strict_irq(true);
    if (o.power_cut_after)
        m.writes.cut_after(o.power_cut_after);
    m.touch.temperature = o.temperature;
    for (int p = 0; p < 2; p++) {
        m.uart(p).set_host_baud(o.port_baud[p], m.now());
        m.uart(p).set_faults(o.line_noise, o.line_drop, o.line_seed);
    }
    o.sensor.offset_h = o.touch_offset[0];
    o.sensor.offset_v = o.touch_offset[1];
    o.sensor.scale_h = o.touch_scale[0];
    o.sensor.scale_v = o.touch_scale[1];
    // "hv" contains both letters and "none" neither, so a search for each letter covers all four
    // values.
    o.sensor.mirror_h = o.touch_mirror.find('h') != std::string::npos;
    o.sensor.mirror_v = o.touch_mirror.find('v') != std::string::npos;
    m.touch.configure(o.sensor);
    if (!o.trace_path.empty()) {
        // Live, each event reaches the file at once (tail -f shows it).
        m.trace.set_line_buffered(o.script_path.empty());
        e = m.trace.open(o.trace_path);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: %s\n", e.c_str());
            return 2;
        }
    }
    // On a bus each module takes its own file from the pattern.
    if (!o.eeprom_path.empty() && o.bus.modules == 0) {
        e = m.eeprom.use_file(o.eeprom_path);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --eeprom: %s\n", e.c_str());
            return 2;
        }
    }
    // The name is either from the option's list or the table's first entry, which is why the
    // result can be used directly. A name added to that list needs an entry in the part table as
    // well.
    m.flash.use_part(*sim::find_flash_part(o.flash_part));
    if (!o.flash_path.empty()) {
        e = m.flash.use_file(o.flash_path);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --flash: %s\n", e.c_str());
            return 2;
        }
    }
    if (!o.card_path.empty()) {
        e = sim::insert_card(m.card, o.card_path);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --card: %s\n", e.c_str());
            return 2;
        }
    }
    return 0;
}

// Reads and parses the script; returns 0 or the exit status.
int load_script(const std::string &path, sim::Script &script)
{
    std::string text, name = path;
    bool whole = true;
    if (path == "-") {
        whole = read_script(std::cin, text);
        // The name is used in messages, where a bare "-" would say little.
        name = "<stdin>";
    } else {
        struct stat st {};
        // On Linux a folder opens as a stream without an error and then yields nothing, so it
        // would pass for an empty script. When stat() itself fails, the open below reports it.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            fprintf(stderr, "voxa-sim: script %s is a folder\n", path.c_str());
            return 2;
        }
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            fprintf(stderr, "voxa-sim: cannot read script %s\n", path.c_str());
            return 2;
        }
        whole = read_script(f, text);
    }
    if (!whole) {
        // The shift turns bytes into MiB: 16777216 >> 20 is 16.
        fprintf(stderr, "voxa-sim: script %s is larger than %zu MiB\n", name.c_str(),
                MAX_SCRIPT_BYTES >> 20);
        return 2;
    }
    std::string error;
    if (!sim::parse_script(name, text, script, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return 0;
}

// Live mode's ports, window, control socket and pictures; returns 0 or the
// exit status.
int open_live(sim::LiveIo &live, const Options &o)
{
    // Both modes are read before either port is opened, so a mistake in --port1 ends the program
    // before port 0 has created a pseudo-terminal or a listening socket.
    sim::PortMode how[2];
    for (int p = 0; p < 2; p++) {
        std::string e = sim::parse_port_mode(p ? o.port1 : o.port0, how[p]);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --port%d %s\n", p, e.c_str());
            return 2;
        }
    }
    // Two ports reading standard input would each take some of the same bytes, and their output
    // would mix.
    if (how[0].kind == sim::PortMode::STDIO && how[1].kind == sim::PortMode::STDIO) {
        fprintf(stderr, "voxa-sim: only one port can use stdio\n");
        return 2;
    }
    // If port 1 fails, the connection already open on port 0 is released with live, which the
    // caller owns.
    for (int p = 0; p < 2; p++) {
        std::string e = live.open(p, how[p]);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: port %d: %s\n", p, e.c_str());
            return 2;
        }
    }
    if (!o.control.empty()) {
        std::string e = live.open_control(o.control);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --control: %s\n", e.c_str());
            return 2;
        }
    }
    if (!o.screen_every.empty()) {
        char *end = nullptr;
        unsigned long long ms = strtoull(o.screen_every[0].c_str(), &end, 10);
        // *end catches trailing text such as "100ms". The upper limit, one hour, also stops
        // negative input: strtoull wraps "-5" round to a huge number, and too many digits give its
        // maximum.
        if (o.screen_every[0].empty() || *end != 0 || ms == 0 || ms > 3600000) {
            fprintf(stderr, "voxa-sim: --screen-every: '%s' is not a time of 1 to 3600000 ms\n",
                    o.screen_every[0].c_str());
            return 2;
        }
        live.screen_every(ms, o.screen_every[1]);
    }
    if (!o.window.empty()) {
        std::string e = live.open_window(o.window_scale, o.window == "offscreen");
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --window: %s\n", e.c_str());
            return 2;
        }
    }
    return 0;
}

// Runs one module until the front-end ends the run; the tear check and a
// folder card have the last word on the exit status.
int run_one(sim::Machine &m, sim::Frontend &front, sim::TearCheck &tear, bool tear_check)
{
    // The order decides the status. The tear check sees the run's own result first, then the card:
    // a run that ended with 0 but tore becomes 4, and a folder that cannot be written back leaves
    // that 4 as it is.
    int status = m.run(front);
    if (tear_check)
        status = tear.end_of_run(status);
    // The module's output is pushed out before end_card can print a message of its own.
    fflush(stdout);
    return end_card(m, status);
}

// Picks the front-end for the mode and hands it to run_one. The two bus modes return from the
// switch and do not pass through run_one, so neither its tear check nor its end_card applies to
// them.
int run(sim::Machine &m, const Options &o, sim::Mode mode)
{
    sim::Script script;
    // The script is loaded before any front-end exists, so a bad one ends with 2 without the
    // firmware having run.
    if (mode & (sim::SCRIPT_MODE | sim::BUS_SCRIPT_MODE))
        if (int rc = load_script(o.script_path, script))
            return rc;
    switch (mode) {
    case sim::BUS_SCRIPT_MODE:
        return sim::run_bus_script(m, o.bus, script, stdout, o.crlf);
    case sim::BUS_LIVE_MODE:
        return sim::run_bus_live(m, o.bus, o.bus_cli.port);
    default:
        break;
    }
    sim::TearCheck tear(m.trace);
    // tear exists either way because run_one takes a reference to it, but it watches the display
    // only once attached. It is declared before the front-ends, so it outlives them and the whole
    // run.
    if (o.tear_check)
        tear.attach(m.lcd, m.now(),
                    [&m] { return m.uart0.line_ends_read() + m.uart1.line_ends_read(); });
    if (mode == sim::SCRIPT_MODE) {
        sim::ScriptRunner runner(m, script, stdout);
        runner.set_crlf(o.crlf);
        return run_one(m, runner, tear, o.tear_check);
    }
    // In place before the ports are opened: the default action of Ctrl-C would end the process at
    // once, without live's destructor.
    sim::install_stop_signals();
    sim::LiveIo live(m, !o.no_sound);
    // Leaves without run_one: the firmware has not started, so a folder card has nothing to get
    // back.
    if (int rc = open_live(live, o))
        return rc;
    return run_one(m, live, tear, o.tear_check);
}

}   // namespace

int main(int argc, char **argv)
{
    CLI::App app{DESCRIPTION, "voxa-sim"};
    Options o;
    add_options(app, o);
    // Tests for 0 and up, not for non-zero: --help gives 0 and must end the program too.
    if (int rc = parse(app, argc, argv); rc >= 0)
        return rc;
    // Uses the count from the command line because o.bus is completed only in configure, which
    // itself needs the mode.
    sim::Mode mode = sim::mode_of(!o.script_path.empty(), o.bus_cli.modules > 0);
    // The first call builds the board and reads its environment variables, so this waits until the
    // command line has parsed.
    sim::Machine &m = sim::machine();
    if (int rc = configure(m, o, mode, given_options(app)))
        return rc;
    return run(m, o, mode);
}
