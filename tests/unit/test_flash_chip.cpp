// The simulated serial data flash: the chip's command rules and times, its
// file and power cuts; and the firmware's driver and commands on it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "firmware/content/image.h"
#include "firmware/content/serial_flash.h"
#include "ports/sim/flash_chip.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_files.h"

namespace fs = std::filesystem;

namespace {

using namespace testfiles;

constexpr sim::Time US = 1000;
constexpr sim::Time MS = 1000000;

// The chip driven byte by byte at the SPI pace, as the firmware drives it.
struct Bus {
    explicit Bus(const sim::FlashPart &part = sim::FLASH_PARTS[0]) : chip(trace)
    {
        chip.use_part(part);
    }
    // One command: chip select low, the bytes out, chip select high; what
    // came back.
    std::vector<uint8_t> cmd(std::initializer_list<uint8_t> out, size_t extra = 0)
    {
        std::vector<uint8_t> in;
        chip.select(true, t);
        for (uint8_t b : out)
            in.push_back(chip.exchange(b, t += sim::FlashChip::BYTE_TIME));
        for (size_t i = 0; i < extra; i++)
            in.push_back(chip.exchange(0x00, t += sim::FlashChip::BYTE_TIME));
        chip.select(false, t += US);
        return in;
    }
    uint8_t status()
    {
        return cmd({0x05}, 1)[1];
    }
    void wren()
    {
        cmd({0x06});
    }
    void program(uint32_t a, const std::vector<uint8_t> &data)
    {
        chip.select(true, t);
        for (uint8_t b : {(uint8_t)0x02, (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a})
            chip.exchange(b, t += sim::FlashChip::BYTE_TIME);
        for (uint8_t b : data)
            chip.exchange(b, t += sim::FlashChip::BYTE_TIME);
        chip.select(false, t += US);
    }
    std::vector<uint8_t> read(uint32_t a, size_t n, bool fast = false)
    {
        std::vector<uint8_t> in =
            fast ? cmd({0x0B, (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a, 0x00}, n)
                 : cmd({0x03, (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a}, n);
        return std::vector<uint8_t>(in.end() - (long)n, in.end());
    }
    // Polls the status until the write-in-progress bit clears; the time taken.
    sim::Time wait_ready()
    {
        sim::Time t0 = t;
        while (status() & 1)
            t += 100 * US;
        return t - t0;
    }

    sim::Trace trace;
    sim::FlashChip chip;
    sim::Time t = 0;
};

TEST(FlashChip, ProgrammingClearsBitsOnlyAndWrapsInsideItsPage)
{
    struct Case {
        const char *what;
        uint32_t address;
        std::vector<uint8_t> before;   // at the page start, the rest erased
        std::vector<uint8_t> data;
        std::vector<std::pair<uint32_t, uint8_t>> after;   // address, value
    } cases[] = {
        {"program erased cells",
         0x10010,
         {},
         {0x12, 0x34},
         {{0x10010, 0x12}, {0x10011, 0x34}, {0x10012, 0xFF}}},
        {"over unerased data: AND",
         0x10000,
         {0xF0, 0x0F, 0x00},
         {0x3C, 0x3C, 0xFF},
         {{0x10000, 0x30}, {0x10001, 0x0C}, {0x10002, 0x00}}},
        {"past the page end: wraps to its start",
         0x101FE,
         {},
         {1, 2, 3, 4},
         {{0x101FE, 1}, {0x101FF, 2}, {0x10100, 3}, {0x10101, 4}, {0x10200, 0xFF}}},
    };
    for (const Case &c : cases) {
        Bus bus;
        std::vector<uint8_t> img(bus.chip.part().size, 0xFF);
        uint32_t page = c.address - c.address % 256;
        std::copy(c.before.begin(), c.before.end(), img.begin() + page);
        bus.chip.load(img);
        bus.wren();
        bus.program(c.address, c.data);
        bus.wait_ready();
        for (auto [a, v] : c.after)
            EXPECT_EQ(bus.chip.peek(a), v) << c.what << " at 0x" << std::hex << a;
    }

    // More than a page: the last 256 bytes count, each at its wrapped place.
    Bus bus;
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)i;
    bus.wren();
    bus.program(0x2000, data);
    bus.wait_ready();
    for (uint32_t off : {0u, 43u, 44u, 255u})
        EXPECT_EQ(bus.chip.peek(0x2000 + off), (uint8_t)(off < 44 ? off + 256 : off)) << off;
}

// What the chip does not decode leaves contents and status alone.
TEST(FlashChip, CommandsItMustIgnore)
{
    Bus bus;
    std::vector<uint8_t> img(bus.chip.part().size, 0xFF);
    img[0x30000] = 0x00;
    bus.chip.load(img);
    // No write enable latch: program and erases are dropped.
    bus.program(0x100, {0x00});
    bus.cmd({0xD8, 0x03, 0x00, 0x01});
    bus.cmd({0xC7});
    EXPECT_EQ(bus.status(), 0);
    EXPECT_EQ(bus.chip.peek(0x100), 0xFF);
    EXPECT_EQ(bus.chip.peek(0x30000), 0x00);

    // Chip select raised at the wrong byte: not executed.
    struct Case {
        const char *what;
        std::initializer_list<uint8_t> bytes;
    } wrong[] = {
        {"sector erase with a fourth address byte", {0xD8, 0x03, 0x00, 0x01, 0x00}},
        {"sector erase short of its address", {0xD8, 0x03, 0x00}},
        {"bulk erase with a second byte", {0xC7, 0x00}},
        {"page program without data", {0x02, 0x00, 0x01, 0x00}},
    };
    for (const Case &c : wrong) {
        bus.wren();
        bus.cmd(c.bytes);
        EXPECT_EQ(bus.status(), 0x02) << c.what << ": only the latch is set";
        EXPECT_EQ(bus.chip.peek(0x30000), 0x00) << c.what;
    }
    bus.cmd({0x06, 0x00});
    bus.cmd({0x04});
    EXPECT_EQ(bus.status(), 0) << "write disable clears the latch";
    bus.cmd({0x06, 0x00});
    EXPECT_EQ(bus.status(), 0) << "write enable with a second byte is not executed";

    // While a program runs only read status is decoded.
    bus.wren();
    bus.program(0x200, {0x55});
    EXPECT_EQ(bus.status(), 0x03);
    EXPECT_EQ(bus.read(0x30000, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "read ignored";
    EXPECT_EQ(bus.cmd({0x9F}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF})) << "id ignored";
    bus.cmd({0x04});
    EXPECT_EQ(bus.status(), 0x03) << "write disable ignored";
    bus.program(0x300, {0x00});
    bus.wait_ready();
    EXPECT_EQ(bus.status(), 0) << "the latch clears when the program ends";
    EXPECT_EQ(bus.chip.peek(0x200), 0x55);
    EXPECT_EQ(bus.chip.peek(0x300), 0xFF) << "the program sent while busy was dropped";
}

// Identification, sector size and the datasheets' typical times for each
// part: page program 1.4 ms (2.5 ms on the 128 Mbit part), sector erase
// 1 s (2 s), bulk erase 23 s, 68 s, 105 s.
TEST(FlashChip, EachPartIdentifiesItselfAndTakesItsTimes)
{
    struct Case {
        const char *name;
        uint8_t capacity;
        uint32_t size, sector;
        double program_ms, sector_ms, bulk_ms;
    } cases[] = {
        {"m25p32", 0x16, 4u << 20, 64u << 10, 1.4, 1000, 23000},
        {"m25p64", 0x17, 8u << 20, 64u << 10, 1.4, 1000, 68000},
        {"m25p128", 0x18, 16u << 20, 256u << 10, 2.5, 2000, 105000},
    };
    for (const Case &c : cases) {
        const sim::FlashPart *part = sim::find_flash_part(c.name);
        ASSERT_NE(part, nullptr) << c.name;
        Bus bus(*part);
        EXPECT_EQ(bus.cmd({0x9F}, 3), (std::vector<uint8_t>{0xFF, 0x20, 0x20, c.capacity}))
            << c.name;
        EXPECT_EQ(bus.chip.contents().size(), c.size) << c.name;

        bus.wren();
        bus.program(0x1000, {0x00});
        EXPECT_NEAR((double)bus.wait_ready() / MS, c.program_ms, 0.11) << c.name;

        // Fill two sectors, erase by an address inside the second.
        std::vector<uint8_t> img(c.size, 0xFF);
        std::fill(img.begin(), img.begin() + 2 * c.sector, 0x00);
        bus.chip.load(img);
        bus.wren();
        uint32_t inside = c.sector + 1;
        bus.cmd({0xD8, (uint8_t)(inside >> 16), (uint8_t)(inside >> 8), (uint8_t)inside});
        EXPECT_NEAR((double)bus.wait_ready() / MS, c.sector_ms, 0.11) << c.name;
        EXPECT_EQ(bus.chip.peek(c.sector - 1), 0x00) << c.name << ": the sector before stays";
        EXPECT_EQ(bus.chip.peek(c.sector), 0xFF) << c.name;
        EXPECT_EQ(bus.chip.peek(2 * c.sector - 1), 0xFF) << c.name;

        bus.wren();
        bus.cmd({0xC7});
        EXPECT_NEAR((double)bus.wait_ready() / MS, c.bulk_ms, 0.11) << c.name;
        EXPECT_EQ(bus.chip.peek(0), 0xFF) << c.name;
    }
}

TEST(FlashChip, ReadsRunOnFromAnyAddressAndFastReadSkipsItsDummyByte)
{
    Bus bus;
    std::vector<uint8_t> img(bus.chip.part().size);
    for (size_t i = 0; i < img.size(); i++)
        img[i] = (uint8_t)(i * 13 + (i >> 8));
    bus.chip.load(img);
    uint32_t end = bus.chip.part().size;
    for (bool fast : {false, true}) {
        EXPECT_EQ(bus.read(0x12345, 3, fast),
                  (std::vector<uint8_t>{img[0x12345], img[0x12346], img[0x12347]}))
            << fast;
        // Past the last byte the read goes on at address 0.
        EXPECT_EQ(bus.read(end - 1, 2, fast), (std::vector<uint8_t>{img[end - 1], img[0]})) << fast;
    }
    // Address bits above the part's size are not decoded.
    EXPECT_EQ(bus.read(end + 5, 1), (std::vector<uint8_t>{img[5]}));
}

TEST(FlashChip, FileIsMadeAtTheFirstWriteAndWrittenThrough)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.file("flash.bin");
    {
        Bus bus;
        ASSERT_EQ(bus.chip.use_file(path), "");
        EXPECT_EQ(bus.read(0, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "missing file: erased";
        bus.wren();
        bus.program(0x10000, {0xAB, 0xCD});
        EXPECT_FALSE(fs::exists(path)) << "not before the program has completed";
        bus.wait_ready();
        ASSERT_TRUE(fs::exists(path));
        std::string disk = read_file(path);
        ASSERT_EQ(disk.size(), bus.chip.part().size);
        EXPECT_EQ((uint8_t)disk[0x10000], 0xAB);
        EXPECT_EQ((uint8_t)disk[0x10001], 0xCD);
        EXPECT_EQ((uint8_t)disk[0x10002], 0xFF);

        // Locked while this chip has it.
        sim::Trace t2;
        sim::FlashChip other(t2);
        std::string e = other.use_file(path);
        EXPECT_NE(e.find("another voxa-sim is using it"), std::string::npos) << e;

        bus.wren();
        bus.cmd({0xD8, 0x01, 0x00, 0x01});
        bus.wait_ready();
        EXPECT_EQ((uint8_t)read_file(path)[0x10000], 0xFF) << "the erase reached the file";
    }
    // A new chip on the same file starts with what the last one left.
    Bus again;
    ASSERT_EQ(again.chip.use_file(path), "");
    again.wren();
    again.program(0x20, {0x42});
    again.wait_ready();
    Bus third;
    ASSERT_NE(third.chip.use_file(path), "") << "still locked by the second chip";
    EXPECT_EQ((uint8_t)read_file(path)[0x20], 0x42);

    // The file must hold the part exactly.
    write_file(dir.file("small.bin"), std::string(1000, '\xFF'));
    Bus wrong(*sim::find_flash_part("m25p64"));
    std::string e = wrong.chip.use_file(path);
    EXPECT_NE(e.find("has 4194304 bytes; the m25p64 holds 8388608"), std::string::npos) << e;
    e = wrong.chip.use_file(dir.file("small.bin"));
    EXPECT_NE(e.find("has 1000 bytes"), std::string::npos) << e;
}

// A power cut half-way leaves the operation half-done, and the file with it.
TEST(FlashChip, PowerCutLeavesTheOperationPartlyDone)
{
    struct Case {
        const char *what;
        bool erase;
    } cases[] = {{"page program", false}, {"sector erase", true}};
    for (const Case &c : cases) {
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        Bus bus;
        std::vector<uint8_t> img(bus.chip.part().size, 0xFF);
        std::fill(img.begin() + 0x10000, img.begin() + 0x20000, c.erase ? 0x00 : 0xFF);
        write_file(dir.file("f"), std::string(img.begin(), img.end()));
        ASSERT_EQ(bus.chip.use_file(dir.file("f")), "");
        bus.wren();
        sim::Time started;
        if (c.erase) {
            bus.cmd({0xD8, 0x01, 0x00, 0x00});
            started = bus.t;
            bus.chip.power_cut(started + 500 * MS);
        } else {
            bus.program(0x10000, std::vector<uint8_t>(256, 0x00));
            started = bus.t;
            bus.chip.power_cut(started + 700 * US);
        }
        EXPECT_EQ(bus.status(), 0) << c.what << ": the chip comes back idle";
        size_t changed = 0;
        for (uint32_t a = 0x10000; a < 0x10000 + (c.erase ? 0x10000u : 256u); a++)
            changed += bus.chip.peek(a) != img[a];
        size_t whole = c.erase ? 0x10000 : 256;
        EXPECT_GT(changed, 0u) << c.what;
        EXPECT_LT(changed, whole) << c.what;
        std::string disk = read_file(dir.file("f"));
        EXPECT_EQ(std::vector<uint8_t>(disk.begin(), disk.end()), bus.chip.contents()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The firmware's driver and its commands, on the simulated board.

class FlashCommands : public FreshModule {};

TEST_F(FlashCommands, GeometryFollowsThePartAtStartUp)
{
    struct Case {
        const char *part;
        const char *id_line;
        uint32_t size, sector;
        const char *past_end;
    } cases[] = {
        {"m25p32", ":Serial Flash ID = 00202016\r", 0x400000, 0x10000,
         ":Address to large.  Max size is 0x400000(4194304 decimal)\r"},
        {"m25p64", ":Serial Flash ID = 00202017\r", 0x800000, 0x20000,
         ":Address to large.  Max size is 0x800000(8388608 decimal)\r"},
        {"m25p128", ":Serial Flash ID = 00202018\r", 0xB00000, 0x40000,
         ":Address to large.  Max size is 0xB00000(11534336 decimal)\r"},
    };
    for (const Case &c : cases) {
        sim::machine().flash.use_part(*sim::find_flash_part(c.part));
        SimRun r = run_script("expect \">\\r\"\nsend \"*fid\\r\"\nexpect \">\\r\"\n"
                              "send \"*frd " +
                              std::to_string(c.size + 1) + "\\r\"\nexpect \"!\\r\"\n");
        ASSERT_EQ(r.status, 0) << c.part << r.out[0];
        EXPECT_NE(r.out[0].find(c.id_line), std::string::npos) << c.part << r.out[0];
        EXPECT_NE(r.out[0].find(c.past_end), std::string::npos) << c.part << r.out[0];
        EXPECT_EQ(Flash1Size, c.size) << c.part;
        EXPECT_EQ(Flash1SectorSize, c.sector) << c.part;
        EXPECT_EQ(Flash1NumSectors, 64u) << c.part;
    }
}

// The erase blocks the main loop for the chip's time, while the tick and the
// transmitter keep running: the announcement goes out before "done!".
TEST_F(FlashCommands, BulkEraseTakesTheChipsTime)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*fer\\r\"\nexpect \">\\r\" 30000\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    double announced = ms_at(r, ":Erasing Serial Flash...  ");
    double done = ms_at(r, "done!\r");
    ASSERT_GT(announced, 0);
    EXPECT_NEAR(done - announced, 23000, 10);
}

// A flash that holds an image: the module loads it at start-up and converts
// its offsets in RAM, so the comparison stops at the first converted byte of
// record 0's offset field. An image of size 0 compares equal.
TEST_F(FlashCommands, CompareWithTheImageInRam)
{
    auto image = [](uint32_t size_field) {
        // Header (magic, one record, imageSize) and record 0: a blank record
        // at offset 0.
        std::vector<uint8_t> img = {
            0xEB, 0xFE, 1, 0, (uint8_t)size_field, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return img;
    };
    // Where the stored 0 and the converted EXTMEM_ADDR + 0 first differ.
    int first = 12;
    while (((EXTMEM_ADDR >> (8 * (first - 12))) & 0xFF) == 0)
        first++;
    char want[96];
    snprintf(want, sizeof want, ":Data Flash[%d] = 0x00, but ExtMemBuffer[%d] = 0x%02X\r!\r", first,
             first, (unsigned)((EXTMEM_ADDR >> (8 * (first - 12))) & 0xFF));

    sim::machine().flash.load(image(20));
    SimRun r = run_script("expect \">\\r\"\nsend \"*fcmpem\\r\"\nexpect \"!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_NE(r.out[0].find(":loading 0KB bitmap/macro file from data flash\r"), std::string::npos)
        << r.out[0];
    EXPECT_NE(r.out[0].find(want), std::string::npos) << r.out[0];

    // A byte the flash changed after loading is found first: *fwr's C5
    // programmed over the magic's EB leaves their AND.
    r = run_script("expect \">\\r\"\nsend \"*fwr\\r*fcmpem\\r\"\nexpect \"\\r!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    snprintf(want, sizeof want, ":Data Flash[0] = 0x%02X, but ExtMemBuffer[0] = 0xEB\r!\r",
             0xEB & 0xC5);
    EXPECT_NE(r.out[0].find(want), std::string::npos) << r.out[0];

    sim::machine().flash.load(image(0));
    r = run_script("expect \">\\r\"\nsend \"*fcmpem\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_NE(r.out[0].find(":Data Flash and ExtMemBuffer seem identical\r>\r"), std::string::npos)
        << r.out[0];
}

// ---------------------------------------------------------------------------
// --flash and --flash-part on voxa-sim's command line.

TEST(VoxaSim, FlashFileKeepsWhatWasProgrammedBetweenRuns)
{
    if (!fs::exists(voxa_sim()))
        FAIL() << "no voxa-sim beside the test binary: the build left it out";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string file = dir.file("flash.bin"), trace = dir.file("trace");
    std::string args = "--flash '" + file + "' --trace '" + trace + "'";
    std::string out, err;
    ASSERT_EQ(run_voxa_sim(dir, args,
                           "expect \">\\r\"\nsend \"*fwr\\r\"\nexpect \"done!\\r>\\r\"\n", out,
                           err),
              0)
        << err;
    EXPECT_EQ(fs::file_size(file), 4u << 20);
    // One trace line per command, not per byte.
    std::string t = read_file(trace);
    EXPECT_NE(t.find(" flash page program 0x010000 8 bytes\n"), std::string::npos);
    EXPECT_NE(t.find(" flash page program 0x010000 done\n"), std::string::npos);
    EXPECT_EQ(t.find("flash exchange"), std::string::npos);

    ASSERT_EQ(run_voxa_sim(dir, args,
                           "expect \">\\r\"\nsend \"*frd 0x10000\\r\"\nexpect \">\\r\"\n", out,
                           err),
              0)
        << err;
    EXPECT_NE(out.find(":Data Flash 16 bytes at 0x00010000: 77 88 99 AA BB CC DD EE FF"),
              std::string::npos)
        << out;

    // The same file is not an m25p64; a folder is no flash file.
    EXPECT_EQ(run_voxa_sim(dir, args + " --flash-part m25p64", "expect \">\\r\"\n", out, err), 2);
    EXPECT_NE(err.find("voxa-sim: --flash: flash file " + file +
                       " has 4194304 bytes; the m25p64 "
                       "holds 8388608"),
              std::string::npos)
        << err;
    EXPECT_EQ(run_voxa_sim(dir, "--flash '" + dir.path + "'", "expect \">\\r\"\n", out, err), 2);
    EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

}   // namespace
