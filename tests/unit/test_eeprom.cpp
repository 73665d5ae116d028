// The settings EEPROM: the chip model on its bus, its file, and the firmware's
// settings block on the simulated board.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>

#include "firmware/settings/eeprom.h"
#include "ports/sim/eeprom_chip.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_files.h"

namespace fs = std::filesystem;

namespace {

using namespace testfiles;

constexpr sim::Time US = 1000;
constexpr sim::Time MS = 1000000;

// One write as the firmware sends it: start, two address bytes, data, stop.
// Returns whether every part was acknowledged.
bool chip_write(sim::EepromChip &chip, sim::Time &t, uint16_t address,
                std::initializer_list<uint8_t> data)
{
    bool ok = chip.address(0xA0, t += 100 * US);
    ok = chip.write((uint8_t)(address >> 8), t += 90 * US) && ok;
    ok = chip.write((uint8_t)address, t += 90 * US) && ok;
    for (uint8_t b : data)
        ok = chip.write(b, t += 90 * US) && ok;
    chip.stop(t += 10 * US);
    return ok;
}

// A random read of n bytes: the address written, a repeated start, reads with
// the master's acknowledge on all but the last.
std::string chip_read(sim::EepromChip &chip, sim::Time &t, uint16_t address, int n)
{
    std::string got;
    if (!chip.address(0xA0, t += 100 * US) || !chip.write((uint8_t)(address >> 8), t += 90 * US) ||
        !chip.write((uint8_t)address, t += 90 * US) || !chip.address(0xA1, t += 100 * US))
        return "refused";
    for (int i = 0; i < n; i++)
        got += (char)chip.read(i + 1 < n, t += 90 * US);
    chip.stop(t += 10 * US);
    return got;
}

TEST(EepromChip, RefusesItsAddressDuringTheWriteCycle)
{
    sim::Trace trace;
    sim::EepromChip chip(trace);
    sim::Time t = 0;
    ASSERT_TRUE(chip_write(chip, t, 0x010, {0x5A}));
    sim::Time stop = t;

    // Until 5 ms after the stop neither address is acknowledged, and bytes
    // clocked in after the refusal are not taken.
    EXPECT_FALSE(chip.address(0xA0, stop + 4999 * US));
    EXPECT_FALSE(chip.write(0x00, stop + 4999 * US));
    EXPECT_FALSE(chip.address(0xA1, stop + 4999 * US));
    EXPECT_EQ(chip.peek(0x010), 0xFF);
    EXPECT_EQ(chip.next_event(), stop + 5 * MS);
    t = stop + 5 * MS;
    EXPECT_TRUE(chip.address(0xA0, t));
    chip.stop(t += 10 * US);
    EXPECT_EQ(chip.peek(0x010), 0x5A);

    // Other device addresses are never answered.
    EXPECT_FALSE(chip.address(0xA2, t += 100 * US));
    EXPECT_FALSE(chip.address(0x50, t += 100 * US));

    // A start before the stop abandons the write: no write cycle follows.
    EXPECT_TRUE(chip.address(0xA0, t += 100 * US));
    chip.write(0x00, t += 90 * US);
    chip.write(0x11, t += 90 * US);
    chip.write(0x77, t += 90 * US);
    EXPECT_TRUE(chip.address(0xA0, t += 100 * US));
    chip.stop(t += 10 * US);
    EXPECT_TRUE(chip.address(0xA0, t += 100 * US));
    chip.stop(t += 10 * US);
    EXPECT_EQ(chip.peek(0x011), 0xFF);
}

TEST(EepromChip, RandomAndSequentialRead)
{
    sim::Trace trace;
    sim::EepromChip chip(trace);
    sim::Time t = 0;
    // A page write wraps inside its 32-byte page: 0x01E, 0x01F, then 0x000.
    ASSERT_TRUE(chip_write(chip, t, 0x01E, {1, 2, 3}));
    t += 5 * MS;
    ASSERT_TRUE(chip_write(chip, t, 0xFFF, {9}));
    t += 5 * MS;

    // A sequential read crosses pages, and the chip's end, freely.
    EXPECT_EQ(chip_read(chip, t, 0x01E, 3), std::string("\x01\x02\xFF", 3));
    EXPECT_EQ(chip_read(chip, t, 0x000, 1), "\x03");
    EXPECT_EQ(chip_read(chip, t, 0xFFF, 2), std::string("\x09\x03", 2));
    // 4 KiB: the top four address bits are not used.
    EXPECT_EQ(chip_read(chip, t, 0x1FFF, 1), "\x09");

    // After the master's NAK the chip lets go of the data line.
    ASSERT_EQ(chip_read(chip, t, 0x01E, 1), "\x01");
    EXPECT_EQ(chip.read(true, t += 90 * US), 0xFF);
}

TEST(EepromChip, FileIsWrittenThroughAsEachCycleEnds)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.file("eeprom.bin");
    sim::Trace trace;
    sim::Time t = 0;
    {
        sim::EepromChip chip(trace);
        ASSERT_EQ(chip.use_file(path), "");
        EXPECT_EQ(chip.peek(0), 0xFF);
        ASSERT_TRUE(chip_write(chip, t, 0x010, {0x5A}));
        chip.advance(t + 5 * MS - 1);
        EXPECT_FALSE(fs::exists(path)) << "created before the byte was in the cells";
        chip.advance(t + 5 * MS);
        // The whole chip, blank but for the byte, while the chip still runs.
        std::string want(sim::EepromChip::SIZE, '\xFF');
        want[0x010] = 0x5A;
        EXPECT_EQ(read_file(path), want);

        t += 5 * MS;
        ASSERT_TRUE(chip_write(chip, t, 0x011, {0x33}));
        chip.advance(t + 5 * MS);
        EXPECT_EQ(read_file(path)[0x011], 0x33);
    }
    // The next process finds it there.
    sim::EepromChip again(trace);
    ASSERT_EQ(again.use_file(path), "");
    EXPECT_EQ(again.peek(0x010), 0x5A);
    EXPECT_EQ(again.peek(0x011), 0x33);
}

TEST(EepromChip, ShortFileHoldsTheChipsFirstBytes)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.file("eeprom256.bin");
    std::string bytes;
    for (int i = 0; i < 256; i++)
        bytes += (char)i;
    write_file(path, bytes);

    sim::Trace trace;
    sim::EepromChip chip(trace);
    ASSERT_EQ(chip.use_file(path), "");
    EXPECT_EQ(chip.peek(0x0FE), 0xFE);
    EXPECT_EQ(chip.peek(0x100), 0xFF);

    // Inside the file it keeps its size ...
    sim::Time t = 0;
    ASSERT_TRUE(chip_write(chip, t, 0x020, {0xAB}));
    chip.advance(t += 5 * MS);
    bytes[0x020] = (char)0xAB;
    EXPECT_EQ(read_file(path), bytes);

    // ... past its end it grows to the whole chip.
    ASSERT_TRUE(chip_write(chip, t, 0x100, {0x42}));
    chip.advance(t += 5 * MS);
    std::string grown = read_file(path);
    ASSERT_EQ(grown.size(), sim::EepromChip::SIZE);
    EXPECT_EQ(grown.substr(0, 256), bytes);
    EXPECT_EQ(grown[0x100], 0x42);
    EXPECT_EQ(grown.substr(0x101), std::string(sim::EepromChip::SIZE - 0x101, '\xFF'));
}

TEST(EepromChip, UnusableFilesAreRefused)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_file(dir.file("short.bin"), std::string(255, 'x'));
    write_file(dir.file("empty.bin"), "");
    fs::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        const char *says;
    } cases[] = {
        {dir.file("short.bin"), "has 255 bytes; it needs at least 256"},
        {dir.file("empty.bin"), "has 0 bytes"},
        {dir.file("folder"), "is not a regular file"},
        {dir.file("no-such-folder/eeprom.bin"), "cannot create EEPROM file"},
    };
    sim::Trace trace;
    for (const Case &c : cases) {
        sim::EepromChip chip(trace);
        std::string e = chip.use_file(c.path);
        EXPECT_NE(e.find(c.says), std::string::npos) << c.path << ": " << e;
        EXPECT_NE(e.find(c.path), std::string::npos) << e;
        // Refused means no file at all: the chip stays blank, in memory.
        sim::Time t = 0;
        chip_write(chip, t, 0, {0});
        chip.advance(t + 5 * MS);
        EXPECT_EQ(chip.take_file_error(), "");
    }
    EXPECT_EQ(read_file(dir.file("short.bin")), std::string(255, 'x'));
}

TEST(I2cBus, OperationsTakeTheirBusTime)
{
    sim::Trace trace;
    sim::EepromChip chip(trace);
    sim::I2cBus bus(chip);
    struct Step {
        std::function<bool(sim::Time)> begin;
        sim::Time takes;
    } steps[] = {
        {[&](sim::Time t) { return bus.start(0xA0, t); }, 100 * US},   // start + 9 bits
        {[&](sim::Time t) { return bus.write(0x00, t); }, 90 * US},
        {[&](sim::Time t) { return bus.write(0x05, t); }, 90 * US},
        {[&](sim::Time t) { return bus.start(0xA1, t); }, 100 * US},
        {[&](sim::Time t) { return bus.read(false, t); }, 90 * US},
        {[&](sim::Time t) { return bus.stop(t); }, 10 * US},
    };
    sim::Time t = 0;
    for (const Step &s : steps) {
        ASSERT_TRUE(s.begin(t));
        EXPECT_TRUE(bus.busy());
        EXPECT_FALSE(s.begin(t)) << "a second operation while the first runs";
        EXPECT_EQ(bus.next_event(), t + s.takes);
        bus.advance(t + s.takes - 1);
        EXPECT_TRUE(bus.busy());
        bus.advance(t += s.takes);
        EXPECT_FALSE(bus.busy());
        EXPECT_TRUE(bus.acked());
    }
    EXPECT_EQ(bus.data(), 0xFF);

    // Without the chip nothing answers and reads float high.
    bus.connect(false);
    bus.start(0xA0, t);
    bus.advance(t += 100 * US);
    EXPECT_FALSE(bus.acked());
}

// ---------------------------------------------------------------------------
// The settings block on the simulated board.

class SettingsOnBoard : public FreshModule {
protected:
    static std::string chip_block()
    {
        std::string s;
        for (size_t i = 0; i < EEPROM_BLOCK_SIZE; i++)
            s += (char)sim::machine().eeprom.peek(i);
        return s;
    }
    static std::string ram_block()
    {
        return std::string(reinterpret_cast<const char *>(&eepromData), EEPROM_BLOCK_SIZE);
    }
};

const std::string PROMPT = "Flash.\r>\r";

TEST_F(SettingsOnBoard, SaveTakesTheChipsWriteCycles)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*ees\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    double sent = ms_at(r, PROMPT);
    double done = ms_at(r, ">\r", r.out[0].find(PROMPT) + PROMPT.size());
    ASSERT_GT(sent, 0);
    ASSERT_GT(done, 0);
    // "*ees\r" takes 0.43 ms to arrive and ">\r" 0.17 ms to leave. Each of the
    // 132 bytes is 380 us on the bus, then its 5 ms write cycle, found over by
    // polls of 110 us, and a stop: 5.39 to 5.50 ms, paced by the chip.
    double save = done - sent - 0.43 - 0.17;
    EXPECT_GT(save, 132 * 5.38);
    EXPECT_LT(save, 132 * 5.50);
    // Nothing was refused and lost on the way.
    EXPECT_EQ(chip_block(), ram_block());
    EXPECT_EQ(sim::machine().eeprom.peek(0), 0x55);
    EXPECT_EQ(sim::machine().eeprom.peek(1), 0x12);
}

TEST_F(SettingsOnBoard, MissingChipNeverHangsTheModule)
{
    const char *script = "expect \">\\r\"\nsend \"*eer 10\\r*eew 10 5a\\r*ees\\r\"\n"
                         "expect \"10 = FF\\r>\\r10 = FF\\r>\\r>\\r\" 4000\n";
    SimRun present = run_script("expect \">\\r\"\n");
    freshBench();
    sim::machine().i2c.connect(false);
    SimRun missing = run_script(script);
    ASSERT_EQ(missing.status, 0) << missing.out[0];
    // Start-up asks the silent chip three times (two loads and the start
    // marker), each given up after about 20 ms.
    EXPECT_LT(ms_at(missing, PROMPT), ms_at(present, PROMPT) + 3 * 20.1);
    // The module runs on its defaults.
    EXPECT_EQ(eepromData.baud0, 7);
    EXPECT_EQ(eepromData.tsamp, 8);
}

// Calls firmware functions from the idle main loop, as a command would.
class CallWhenIdle : public sim::Frontend {
public:
    CallWhenIdle(sim::Machine &m, std::function<void()> fn) : m_(m), fn_(std::move(fn)) {}
    sim::Time next_event() const override
    {
        return called_ ? sim::NEVER : at_;
    }
    void advance(sim::Time now) override
    {
        if (at_ == sim::NEVER)
            at_ = now + 500 * MS;   // start-up and the prompt are long over
        if (!called_ && now >= at_) {
            called_ = true;
            fn_();
            m_.request_stop(0);
        }
    }
    void port_output(int, uint8_t b) override
    {
        out += (char)b;
    }
    std::string out;

private:
    sim::Machine &m_;
    std::function<void()> fn_;
    sim::Time at_ = sim::NEVER;
    bool called_ = false;
};

// A chip that comes with a block (as written by an earlier life of the
// module) is what start-up loads; with the block's marker broken the module
// runs on its defaults instead.
TEST_F(SettingsOnBoard, StartUpLoadsTheBlockTheChipHolds)
{
    SimRun saved = run_script("expect \">\\r\"\nsend \"*tsamp 5\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(saved.status, 0) << saved.out[0];
    std::string block = chip_block();
    ASSERT_EQ((uint8_t)block[41], 5);

    for (bool marker : {true, false}) {
        freshBench();
        std::vector<uint8_t> bytes(block.begin(), block.end());
        if (!marker)
            bytes[1] ^= 0xFF;
        givenEeprom(bytes);
        ASSERT_EQ(sim::machine().eeprom.peek(41), 5);
        boot();
        EXPECT_EQ(eepromData.tsamp, marker ? 5 : 8) << marker;
        if (marker) {
            EXPECT_EQ(ram_block(), block);
        }
    }
}

TEST_F(SettingsOnBoard, NonStandardBaudRateStaysInRam)
{
    sim::Machine &m = sim::machine();
    int odd = -1, nine = -1, port2 = -1;
    CallWhenIdle f(m, [&] {
        odd = ZN_save_baudrate_eeprom(0, 460800);
        nine = ZN_save_baudrate_eeprom(1, 9600);   // saves the block, port 0's 0xFF too
        port2 = ZN_save_baudrate_eeprom(2, 9600);
    });
    ASSERT_EQ(m.run(f), 0);
    EXPECT_EQ(odd, 0);
    EXPECT_EQ(nine, 1);
    EXPECT_EQ(port2, 0);
    EXPECT_NE(f.out.find(":baud rate 460800 setting non-standard\r"), std::string::npos) << f.out;
    EXPECT_EQ(m.eeprom.peek(128), 0xFF);
    EXPECT_EQ(m.eeprom.peek(129), 3);

    // The next start reads code 0xFF as 115200.
    SimRun r = run_script("expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(m.uart0.baud(), 115200u);
    EXPECT_EQ(m.uart1.baud(), 9600u);
}

// ---------------------------------------------------------------------------
// --eeprom across voxa-sim processes.

TEST(VoxaSim, EepromFileKeepsTheSettingsBetweenRuns)
{
    ASSERT_TRUE(fs::exists(voxa_sim())) << "no voxa-sim beside the test binary";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string file = dir.file("settings.bin");
    std::string args = "--eeprom '" + file + "'";
    std::string out, err;
    ASSERT_EQ(run_voxa_sim(dir, args,
                           "expect \">\\r\"\nsend \"*eew a0 5a\\r*ees\\r\"\nexpect \">\\r>\\r\"\n",
                           out, err),
              0)
        << err;
    EXPECT_EQ(fs::file_size(file), sim::EepromChip::SIZE);

    ASSERT_EQ(run_voxa_sim(dir, args,
                           "expect \">\\r\"\nsend \"*eer a0\\r*eer 0\\r*eer 1\\r*eer fe\\r\"\n"
                           "expect \"FE = A5\\r>\\r\"\n",
                           out, err),
              0)
        << err;
    EXPECT_NE(out.find("A0 = 5A\r>\r00 = 55\r>\r01 = 12\r>\rFE = A5\r>\r"), std::string::npos)
        << out;

    write_file(dir.file("short.bin"), std::string(10, '\0'));
    EXPECT_EQ(run_voxa_sim(dir, "--eeprom '" + dir.file("short.bin") + "'", "expect \">\\r\"\n",
                           out, err),
              2);
    EXPECT_NE(
        err.find("voxa-sim: --eeprom: EEPROM file " + dir.file("short.bin") + " has 10 bytes"),
        std::string::npos)
        << err;
    EXPECT_EQ(out, "");
}

}   // namespace
