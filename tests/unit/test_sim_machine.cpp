// The simulated board's test features and its front-end rules: strict
// interrupts, power failures during persistent writes, reset at once, bytes
// lost before the port is set up, and the refusals of bad script lines,
// trace files and shared EEPROM files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ports/sim/eeprom_chip.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "ports/sim/trace.h"
#include "tests/unit/sim_run.h"

namespace {

const std::string BOOT = "expect \">\\r\"\n";

std::string temp_path(const char *name)
{
    return std::string(::testing::TempDir()) + "/" + std::to_string(getpid()) + "-" + name;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Strict interrupt mode for one test, and back to the mode the suite runs in.
struct StrictIrq {
    bool was = sim::machine().strict_irq();
    explicit StrictIrq(bool on)
    {
        sim::machine().set_strict_irq(on);
    }
    ~StrictIrq()
    {
        sim::machine().set_strict_irq(was);
    }
};

TEST(SimStrictIrq, SameAnswersLaterAndRepeatable)
{
    const std::string script = BOOT + "send \"vers\\r*sht\\r\"\nexpect \">\\r\"\nexpect \">\\r\"\n";
    SimRun loose, strict1, strict2;
    {
        StrictIrq s(false);
        loose = run_script(script);
    }
    uint64_t calls_before = sim::machine().board_calls();
    {
        StrictIrq s(true);
        strict1 = run_script(script);
        strict2 = run_script(script);
    }
    ASSERT_EQ(loose.status, 0);
    ASSERT_EQ(strict1.status, 0);
    EXPECT_GT(sim::machine().board_calls(), calls_before);
    // The firmware says the same; the board calls cost time, so it says it
    // later; and two strict runs agree to the nanosecond.
    size_t v = loose.out[0].find("VOXA5");
    ASSERT_NE(v, std::string::npos);
    EXPECT_EQ(strict1.out[0].substr(strict1.out[0].find("VOXA5"), 24), loose.out[0].substr(v, 24));
    EXPECT_GT(ms_at(strict1, "VOXA5"), ms_at(loose, "VOXA5"));
    EXPECT_EQ(strict1.out[0], strict2.out[0]);
    ASSERT_EQ(strict1.times[0].size(), strict2.times[0].size());
    for (size_t i = 0; i < strict1.times[0].size(); i++)
        ASSERT_EQ(strict1.times[0][i] - strict1.start, strict2.times[0][i] - strict2.start) << i;
}

// A chip with a write counter, driven as the bus master would: one byte per
// write cycle at `address`.
struct ChipBench {
    sim::Trace trace;
    sim::PersistentWrites writes{trace};
    sim::EepromChip chip{trace, &writes};
    sim::Time t = 0;

    void write_byte(size_t address, uint8_t value)
    {
        chip.address(sim::EepromChip::DEVICE, t);
        chip.write((uint8_t)(address >> 8), t);
        chip.write((uint8_t)address, t);
        chip.write(value, t);
        chip.stop(t);
        t += sim::EepromChip::WRITE_CYCLE;
        chip.advance(t);
    }
};

TEST(SimPowerCut, TheByteInItsWriteCycleIsLeftUndefined)
{
    // Old values and new ones differ in many bits, so a half-written cell
    // cannot pass for either.
    struct Case {
        uint8_t old_value, new_value;
    } cases[] = {{0xFF, 0x00}, {0x00, 0xFF}, {0x55, 0xAA}, {0x0F, 0x3C}};
    for (const Case &c : cases) {
        ChipBench b;
        for (size_t a = 0; a < 8; a++)
            b.write_byte(a, c.old_value);
        uint64_t before = b.writes.count();
        EXPECT_EQ(before, 8u);
        b.writes.cut_after(3);
        for (size_t a = 0; a < 8; a++) {
            b.write_byte(a, c.new_value);
            EXPECT_EQ(b.writes.take_cut(), a == 2) << "write " << a;
        }
        EXPECT_EQ(b.writes.count(), before + 8);
        EXPECT_EQ(b.chip.peek(0), c.new_value);
        EXPECT_EQ(b.chip.peek(1), c.new_value);
        EXPECT_NE(b.chip.peek(2), c.new_value);
        // Disarmed after it struck: the later writes went through (here the
        // board would have restarted; the chip alone carries on).
        for (size_t a = 3; a < 8; a++)
            EXPECT_EQ(b.chip.peek(a), c.new_value) << a;
    }
}

TEST(SimPowerCut, ScriptStepRestartsTheBoardDuringASave)
{
    // A setting that saves the whole block: the power fails at its tenth
    // byte, the module starts again (a second prompt), and the EEPROM holds
    // what had been written by then.
    sim::Machine &m = sim::machine();
    uint64_t restarts = m.restarts();
    uint64_t writes = m.writes.count();
    SimRun r = run_script(BOOT + "power-cut-after-writes 10\nsend \"*debounce 77\\r\"\n"
                                 "expect \"Flash.\\r>\\r\" 5000\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_EQ(m.restarts(), restarts + 1);
    // The tenth write was the last of the save; the module may write again
    // as it starts (its start marker).
    EXPECT_GE(m.writes.count(), writes + 10);
    EXPECT_FALSE(m.writes.armed());
    // No reply to the command whose save was cut short.
    EXPECT_EQ(r.out[0].find("Debounce"), std::string::npos);
}

TEST(SimScript, ResetTakesEffectBeforeTheNextStep)
{
    // The version screen is drawn by the time of the first prompt; right
    // after `reset` the panel is dark, as at power-on.
    SimRun r = run_script(BOOT + "reset\n");
    ASSERT_EQ(r.status, 0);
    bool dark = true;
    for (uint16_t px : sim::machine().lcd.pixels())
        dark = dark && px == 0;
    EXPECT_TRUE(dark);
}

TEST(SimUart, BytesBeforeThePortIsSetUpAreLostAndTraced)
{
    sim::Machine &m = sim::machine();
    std::string path = temp_path("lost.trace");
    ASSERT_EQ(m.trace.open(path), "");
    SimRun r = run_script("send \"vers\\r\"\nexpect \">\\r\"\nwait 50\n");
    m.trace.close();
    std::string trace = read_file(path);
    unlink(path.c_str());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out[0].find("VOXA5"), std::string::npos);
    EXPECT_NE(trace.find("in  0x76 'v' lost: the module has not set up this port yet"),
              std::string::npos)
        << trace.substr(0, 400);
}

TEST(SimScript, CrlfShowsEachCrAsALineEnd)
{
    sim::Script script;
    std::string error;
    ASSERT_TRUE(
        sim::parse_script("t", BOOT + "send \"vers\\r\"\nexpect \">\\r\"\n", script, error));
    for (bool crlf : {false, true}) {
        FILE *out = tmpfile();
        ASSERT_NE(out, nullptr);
        sim::ScriptRunner runner(sim::machine(), script, out);
        runner.set_crlf(crlf);
        ASSERT_EQ(sim::machine().run(runner), 0);
        std::string text(64 * 1024, '\0');
        rewind(out);
        text.resize(fread(text.data(), 1, text.size(), out));
        fclose(out);
        std::string want = runner.output(0);
        if (crlf) {
            for (size_t at = 0; (at = want.find('\r', at)) != std::string::npos; at += 2)
                want.insert(at + 1, "\n");
        }
        EXPECT_EQ(text, want) << crlf;
    }
}

TEST(SimScript, TimesThatDoNotFitAreBadLines)
{
    const char *bad[] = {
        "wait 18446744073710\n",         "wait 99999999999999999999999\n",
        "expect \">\" 18446744073710\n", "power-cut-after-writes 0\n",
        "power-cut-after-writes\n",
    };
    for (const char *line : bad) {
        sim::Script s;
        std::string error;
        EXPECT_FALSE(sim::parse_script("t", line, s, error)) << line;
        EXPECT_EQ(error.rfind("t:1: ", 0), 0u) << error;
    }
    sim::Script s;
    std::string error;
    EXPECT_TRUE(sim::parse_script("t", "wait 1000000000000\npower-cut-after-writes 3\n", s, error))
        << error;
}

TEST(SimTrace, AFileThatCannotBeWrittenIsAnError)
{
    sim::Trace t;
    ASSERT_EQ(t.open("/dev/full"), "");
    for (int i = 0; i < 10000 && t.on(); i++)
        t.event((uint64_t)i, "test", "line %d", i);
    t.flush();
    std::string e = t.take_error();
    EXPECT_NE(e.find("cannot write trace file /dev/full"), std::string::npos) << e;
    EXPECT_FALSE(t.on());
}

// One byte written through a chip and its write cycle finished.
void write_one(sim::EepromChip &chip, size_t address, uint8_t value)
{
    sim::Time t = 0;
    chip.address(sim::EepromChip::DEVICE, t);
    chip.write((uint8_t)(address >> 8), t);
    chip.write((uint8_t)address, t);
    chip.write(value, t);
    chip.stop(t);
    chip.advance(t + sim::EepromChip::WRITE_CYCLE);
}

TEST(SimEeprom, ASecondUserOfTheFileIsRefused)
{
    std::string path = temp_path("shared.eeprom");
    sim::Trace trace;
    {
        // An existing file: the second is refused at once, and gets it once
        // the first has let go.
        std::ofstream(path, std::ios::binary) << std::string(sim::EepromChip::SIZE, '\xff');
        sim::EepromChip first(trace), second(trace);
        EXPECT_EQ(first.use_file(path), "");
        std::string e = second.use_file(path);
        EXPECT_NE(e.find("another voxa-sim is using it"), std::string::npos) << e;
        EXPECT_NE(e.find(path), std::string::npos) << e;
        first.blank();
        EXPECT_EQ(second.use_file(path), "");
        second.blank();
    }
    unlink(path.c_str());
    {
        // A file neither has created yet: the first write makes it the
        // first one's, and the second's write fails with a message.
        sim::EepromChip first(trace), second(trace);
        ASSERT_EQ(first.use_file(path), "");
        ASSERT_EQ(second.use_file(path), "");
        write_one(first, 0x10, 0x5A);
        EXPECT_EQ(first.take_file_error(), "");
        write_one(second, 0x10, 0xA5);
        std::string e = second.take_file_error();
        EXPECT_NE(e.find("another program created it meanwhile"), std::string::npos) << e;
        EXPECT_EQ(read_file(path)[0x10], '\x5a');
    }
    unlink(path.c_str());
}

}   // namespace
