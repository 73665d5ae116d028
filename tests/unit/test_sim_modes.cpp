// voxa-sim's modes as a program: every option a mode cannot honour is
// refused with exit status 2 and its name, and what a mode accepts works.

// GCC 12 at -O2 with the sanitizers sees std::regex's inner std::function
// as maybe uninitialised (a false report inside the standard library); it
// must be silenced before the first header that brings in <functional>.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "ports/sim/modes.h"
#include "test_files.h"

using namespace testfiles;

namespace {

struct Ran {
    int status;
    std::string out, err;
};

// voxa-sim with `args` (S stands for a script that waits for the prompt, B
// for a bus master's script), standard input empty, in a folder of its own.
Ran run_sim(const TempDir &dir, const std::string &args)
{
    write_file(dir.file("s.vsim"), "expect \">\\r\" 5000\n");
    write_file(dir.file("b.vsim"), "wait 100\nexpect1-none 100\n");
    std::string a = std::regex_replace(args, std::regex("\\bS\\b"), "'" + dir.file("s.vsim") + "'");
    a = std::regex_replace(a, std::regex("\\bB\\b"), "'" + dir.file("b.vsim") + "'");
    std::string cmd = "cd '" + dir.path + "' && timeout 30 '" + voxa_sim() + "' " + a +
                      " < /dev/null > out 2> err";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir.file("out")),
            read_file(dir.file("err"))};
}

TEST(SimModes, OptionsAModeCannotHonourAreRefusedByName)
{
    struct Case {
        const char *args;
        const char *says;
    } cases[] = {
        {"--bus 1 --tear-check --script B", "--tear-check cannot be used in bus script mode"},
        {"--bus 2 --tear-check", "--tear-check cannot be used in bus live mode"},
        {"--bus 1 --control tcp:0 --screen-every 100 F", "--control cannot be used in bus live"},
        {"--bus 2 --screen-every 100 F", "--screen-every cannot be used in bus live mode"},
        {"--bus 2 --script B --power-cut-after-writes 3", "--power-cut-after-writes cannot"},
        {"--bus 2 --script B --line-noise 0.01", "--line-noise cannot be used in bus script"},
        {"--bus 2 --script B --port0-baud 9600", "--port0-baud cannot be used in bus script"},
        {"--bus 2 --port0 pty", "--port0 cannot be used in bus live mode"},
        {"--script S --control tcp:0", "--control cannot be used in script mode"},
        {"--script S --window=offscreen", "--window cannot be used in script mode"},
        {"--script S --window-scale 2", "--window-scale cannot be used in script mode"},
        {"--script S --port1 pty", "--port1 cannot be used in script mode"},
        {"--script S --bus-port pty", "--bus-port cannot be used in script mode"},
        {"--port0 none --crlf", "--crlf cannot be used in live mode"},
        {"--port0 none --bus-port pty", "--bus-port cannot be used in live mode"},
        {"--port0 none --bus-sof '#'", "--bus-sof cannot be used in live mode"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        Ran r = run_sim(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(SimModes, WhatAModeAcceptsWorks)
{
    struct Case {
        const char *args;
        const char *out;   // standard output holds it
        const char *err;   // standard error holds it
    } cases[] = {
        // One module in virtual time: the tear check reports, the trace is
        // written, a quiet beeper is no refusal.
        {"--script S --tear-check --no-sound", ">\r", "tear check: no frame tore"},
        // The bus takes the interrupt mode and the master's rate to every
        // module; its script ends at its last step.
        {"--bus 2 --strict-irq --port1-baud 115200 --script B --crlf", "", ""},
    };
    for (const Case &c : cases) {
        TempDir dir;
        Ran r = run_sim(dir, c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
    }
}

// Every option the program shows in its help has a row in the table, and
// no row names an option the program does not have.
TEST(SimModes, TheTableHoldsEveryOption)
{
    TempDir dir;
    Ran r = run_sim(dir, "--help");
    ASSERT_EQ(r.status, 0);
    // The options, not the footer's script steps (screenshot FILE --raw).
    std::string options = r.out.substr(0, r.out.find("Script mode ("));
    std::set<std::string> shown, table;
    std::regex name("(^|[ ,])(--[a-z0-9][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(options.begin(), options.end(), name);
         it != std::sregex_iterator(); ++it)
        shown.insert((*it)[2]);
    for (const sim::OptionModes &k : sim::option_modes())
        table.insert(k.name);
    for (const std::string &s : shown)
        EXPECT_TRUE(table.count(s)) << s << " is not in the table of modes";
    for (const std::string &t : table)
        EXPECT_TRUE(shown.count(t)) << t << " is in the table but not an option";
}

}   // namespace

// The help reads as a person's usage text: option lines fit a terminal of
// 80 columns and carry none of the parser's notation (value checks after a
// colon, a flag's default in braces, value counts).
TEST(SimModes, TheHelpShowsNoParserNotation)
{
    TempDir dir;
    Ran r = run_sim(dir, "--help");
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    std::regex notation(R"(\{|\}|[A-Z]:[A-Z(]| x [0-9]|:\(|:INT|:UINT|:FLOAT)");
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_FALSE(std::regex_search(line, notation)) << line;
    }
    EXPECT_NE(r.out.find("--window[=offscreen]"), std::string::npos) << r.out;
}
