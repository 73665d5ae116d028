// The RS-485 bus of several modules: how a driver enable cuts what a module
// drives, the bus options, and whole runs of three modules with a master
// (each module a process of its own, forked from this one).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ports/sim/bus.h"
#include "sim_run.h"

namespace {

using sim::DriverEdge;
using sim::Frame;

constexpr uint32_t BAUD = 115200;

TEST(BusGate, DriverEnableCutsWhatTheModuleDrives)
{
    Frame f = Frame::character(0x41, 1000000, BAUD);
    sim::Time mid3 = f.start + sim::bit_middle(BAUD, 3);
    struct Case {
        const char *what;
        bool on_before;
        std::vector<DriverEdge> edges;
        size_t parts;
        uint32_t first_slot;   // of the first part
        uint32_t slots;   // of the first part
    } cases[] = {
        {"enabled throughout", true, {}, 1, 0, 10},
        {"enabled before, off after the stop bit", true, {{f.end(), false}}, 1, 0, 10},
        {"never enabled", false, {}, 0, 0, 0},
        {"released after two data bits", true, {{mid3 - 1, false}}, 1, 0, 3},
        {"enabled from the third data bit", false, {{mid3 - 1, true}}, 1, 3, 7},
        {"off and on again", true, {{mid3 - 1, false}, {mid3 + 1, true}}, 2, 0, 3},
    };
    for (const Case &c : cases) {
        std::vector<Frame> parts = sim::gate_frame(f, c.on_before, c.edges);
        ASSERT_EQ(parts.size(), c.parts) << c.what;
        if (parts.empty())
            continue;
        EXPECT_EQ(parts[0].start, f.start + sim::bit_edge(BAUD, c.first_slot)) << c.what;
        EXPECT_EQ(parts[0].slots, c.slots) << c.what;
        EXPECT_EQ(parts[0].levels & ((1u << c.slots) - 1),
                  (f.levels >> c.first_slot) & ((1u << c.slots) - 1))
            << c.what;
    }
    // A whole frame stays the clean character it was, so receivers take it whole.
    EXPECT_TRUE(sim::gate_frame(f, true, {})[0].clean());
}

TEST(BusOptions, AddressesAndEepromPatterns)
{
    std::vector<uint8_t> a;
    EXPECT_EQ(sim::parse_bus_addresses("0x31,0x32,0x3F", a), "");
    EXPECT_EQ(a, (std::vector<uint8_t>{0x31, 0x32, 0x3F}));
    EXPECT_EQ(sim::parse_bus_addresses("4a", a), "");
    EXPECT_EQ(a, (std::vector<uint8_t>{0x4A}));
    for (const char *bad : {"", "0x3", "0x312", "0x31,,0x32", "zz", "0x31,0x31", "FF"})
        EXPECT_NE(sim::parse_bus_addresses(bad, a), "") << bad;

    std::vector<std::string> p;
    EXPECT_EQ(sim::bus_eeprom_paths("dir/ee%d.bin", 3, p), "");
    EXPECT_EQ(p, (std::vector<std::string>{"dir/ee1.bin", "dir/ee2.bin", "dir/ee3.bin"}));
    EXPECT_EQ(sim::bus_eeprom_paths("100%%-%d", 1, p), "");
    EXPECT_EQ(p, (std::vector<std::string>{"100%-1"}));
    for (const char *bad : {"ee.bin", "ee%d%d.bin", "ee%s.bin", "ee%"})
        EXPECT_NE(sim::bus_eeprom_paths(bad, 2, p), "") << bad;
}

// What the master heard, with the time each character was complete.
struct Heard {
    double ms;
    uint8_t byte;
};

struct BusRun {
    int status = -1;
    std::string out;   // what the master heard, byte for byte
    std::string trace;
    std::vector<Heard> heard;
    // The start of each character of `text` heard at or after `from`: the
    // time its first character started (ms), or -1.
    double start_of(const std::string &text, size_t from = 0) const
    {
        size_t at = out.find(text, from);
        if (at == std::string::npos)
            return -1;
        return heard[at].ms - 10e3 / BAUD;
    }
    size_t count(const std::string &what) const
    {
        size_t n = 0;
        for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1))
            n++;
        return n;
    }
};

class Bus : public FreshModule {
protected:
    // Without a trace the modules due at one instant run side by side;
    // with one they go one at a time (and the heard times come from it).
    BusRun run(const std::string &text, const std::vector<uint8_t> &addresses,
               const std::string &eeprom_pattern = "", bool traced = true)
    {
        BusRun r;
        sim::Script script;
        std::string error;
        EXPECT_TRUE(sim::parse_script("bus", text, script, error)) << error;
        sim::BusOptions opt;
        opt.modules = 3;
        opt.addresses = addresses;
        opt.eeprom_pattern = eeprom_pattern;
        std::string dir = std::filesystem::temp_directory_path().string();
        std::string tpath = dir + "/voxa-unit-bus-" + std::to_string(getpid()) + ".trace";
        sim::Machine &m = sim::machine();
        if (traced) {
            EXPECT_EQ(m.trace.open(tpath), "");
        }
        FILE *out = tmpfile();
        r.status = sim::run_bus_script(m, opt, script, out, false);
        m.trace.close();
        if (!traced)
            return finish(r, out);
        finish(r, out);
        std::ifstream t(tpath);
        std::stringstream ss;
        ss << t.rdbuf();
        r.trace = ss.str();
        std::remove(tpath.c_str());
        // "T bus master in  0xHH ..." for each character the master took.
        std::istringstream lines(r.trace);
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find(" bus master in  0x");
            if (at != std::string::npos)
                r.heard.push_back({std::stod(line.substr(0, at)),
                                   (uint8_t)std::stoul(line.substr(at + 18, 2), nullptr, 16)});
        }
        EXPECT_EQ(r.heard.size(), r.out.size());
        return r;
    }
    static BusRun finish(BusRun &r, FILE *out)
    {
        rewind(out);
        for (int c; (c = fgetc(out)) != EOF;)
            r.out += (char)c;
        fclose(out);
        return r;
    }
};

// Without addresses port 1 is every module's aux port: each of them hears
// what the master sends, and none answers on the bus.
TEST_F(Bus, EveryModuleHearsTheMaster)
{
    BusRun r = run("wait 300\nsend1 \"hello\\r\"\nwait 20\n", {});
    EXPECT_EQ(r.status, 0);
    for (const char *m : {"m1", "m2", "m3"})
        for (const char *b : {"0x68 'h'", "0x65 'e'", "0x6c 'l'", "0x6f 'o'", "0x0d '\\r'"})
            EXPECT_NE(r.trace.find(std::string(m) + ".port1 in  " + b), std::string::npos)
                << m << " " << b;
    EXPECT_EQ(r.count("collision"), 0u);
}

// Discovery with the high nibble 3: each module answers after as many slots
// (1 ms at 115200 baud) as its low nibble, each answer whole.
TEST_F(Bus, DiscoveryAnswersComeInTheirSlots)
{
    BusRun r = run("wait 300\n"
                   "send1 \"#?3\\r\"\n"
                   "expect1 \"#FFSOF23ADR31\\r\" 50\n"
                   "expect1 \"#FFSOF23ADR34\\r\" 50\n"
                   "expect1 \"#FFSOF23ADR3F\\r\" 50\n",
                   {0x31, 0x34, 0x3F});
    ASSERT_EQ(r.status, 0) << r.out;
    size_t after = r.out.rfind("\r", r.out.find("#FFSOF23ADR31")) + 1;
    double cr = 300 + 4 * 10e3 / BAUD;   // the discovery frame is in
    double t1 = r.start_of("#FFSOF23ADR31", after);
    double t4 = r.start_of("#FFSOF23ADR34", after);
    double tf = r.start_of("#FFSOF23ADR3F", after);
    // A slot is counted in ticks of the module's 1 ms timer (16384 counts
    // of the 16,666,666 Hz clock): the first ends within a tick of the
    // frame, the others follow at their distance in slots.
    const double tick = 16384e3 / 16666666;
    EXPECT_GT(t1, cr);
    EXPECT_LT(t1, cr + tick + 0.1);
    EXPECT_NEAR(t4 - t1, 3 * tick, 0.05);
    EXPECT_NEAR(tf - t1, 14 * tick, 0.05);
    // The answers after the discovery frame collide with nothing.
    EXPECT_EQ(r.trace.find("collision", r.trace.find("master sends \"#?3")), std::string::npos);
}

// Adjacent low nibbles: a slot is shorter than the 14 characters of an
// answer, so 31 is still sending when 32 starts. The bus traces it, and the
// master hears neither answer whole.
TEST_F(Bus, OverlappingAnswersCollide)
{
    BusRun r = run("wait 300\nsend1 \"#?3\\r\"\nwait 20\n", {0x31, 0x32, 0x4F});
    ASSERT_EQ(r.status, 0) << r.out;
    size_t sent = r.trace.find("master sends \"#?3");
    ASSERT_NE(sent, std::string::npos);
    EXPECT_NE(r.trace.find("collision: m2 drives", sent), std::string::npos) << r.trace;
    size_t first = r.out.find("#FFSOF23ADR");
    ASSERT_NE(first, std::string::npos) << sim::printable(r.out);
    std::string answers = r.out.substr(first);
    EXPECT_EQ(answers.find("#FFSOF23ADR31\r"), std::string::npos) << sim::printable(answers);
    EXPECT_EQ(answers.find("#FFSOF23ADR32\r"), std::string::npos) << sim::printable(answers);
}

// The same script gives the same bytes at the same virtual times, and the
// same trace, however the processes were scheduled.
TEST_F(Bus, RunsAreRepeatable)
{
    const char *script = "wait 300\nsend1 \"#31vers\\r\"\nsend1 \"#32vers\\r\"\nwait 50\n";
    BusRun a = run(script, {0x31, 0x32, 0x3F});
    BusRun b = run(script, {0x31, 0x32, 0x3F});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_GT(a.count("m1.port1 out"), 10u);
}

// Modules granted time together (no trace) answer exactly as modules granted
// one at a time: the discovery answers depend on each module's timing to the
// slot, the polled ones on what each heard, and a collision on both.
TEST_F(Bus, ModulesSideBySideAnswerAsOneAtATime)
{
    struct Case {
        const char *script;
        std::vector<uint8_t> addresses;
    };
    const Case cases[] = {
        {"wait 300\nsend1 \"#?3\\r\"\nwait 30\n", {0x31, 0x34, 0x3F}},
        {"wait 300\nsend1 \"#31vers\\r\"\nsend1 \"#3Fvers\\r\"\nwait 50\n", {0x31, 0x32, 0x3F}},
        {"wait 300\nsend1 \"#?3\\r\"\nwait 20\n", {0x31, 0x32, 0x4F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        BusRun one = run(c.script, c.addresses);
        BusRun side = run(c.script, c.addresses, "", false);
        BusRun again = run(c.script, c.addresses, "", false);
        EXPECT_EQ(one.status, 0);
        EXPECT_GT(one.out.size(), 10u);
        EXPECT_EQ(side.status, one.status);
        EXPECT_EQ(side.out, one.out) << sim::printable(side.out);
        EXPECT_EQ(again.out, side.out);
    }
}

// The set-up writes each module's address into its own file, once: a second
// run with the same addresses starts straight away, and a file that holds
// another address is not overwritten.
TEST_F(Bus, AddressesLiveInEachModulesFile)
{
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("voxa-unit-bus-ee-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string pattern = (dir / "ee%d.bin").string();
    const char *poll = "wait 300\nsend1 \"#32*eer 3e\\r\"\nexpect1 \"#FF3E = 32\\r\" 20\n";

    BusRun first = run(poll, {0x31, 0x32, 0x3F}, pattern);
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(first.count("bus set up: RS-485 address"), 3u);
    const uint8_t want[] = {0x31, 0x32, 0x3F};
    for (int k = 1; k <= 3; k++) {
        std::ifstream f(dir / ("ee" + std::to_string(k) + ".bin"), std::ios::binary);
        std::vector<char> b(132);
        ASSERT_TRUE(f.read(b.data(), (std::streamsize)b.size())) << k;
        EXPECT_EQ((uint8_t)b[0], 0x55);   // a valid block
        EXPECT_EQ((uint8_t)b[1], 0x12);
        EXPECT_EQ(b[60], 'Z');   // addressed mode
        EXPECT_EQ(b[61], '#');
        EXPECT_EQ((uint8_t)b[62], want[k - 1]);
        EXPECT_EQ(b[67], 1);   // port 1 is the host port
    }

    BusRun again = run(poll, {0x31, 0x32, 0x3F}, pattern);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.count("bus set up"), 0u);

    BusRun other = run(poll, {0x31, 0x33, 0x3F}, pattern);
    EXPECT_EQ(other.status, 2);
    std::ifstream f(dir / "ee2.bin", std::ios::binary);
    std::vector<char> b(132);
    ASSERT_TRUE(f.read(b.data(), (std::streamsize)b.size()));
    EXPECT_EQ((uint8_t)b[62], 0x32);
    std::filesystem::remove_all(dir);
}

}   // namespace
