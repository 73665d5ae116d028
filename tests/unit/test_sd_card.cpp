// The simulated SD card behind the board's block interface: its block rules,
// the time each operation takes, the image file it writes through to, the
// hot-plug steps and the command-line errors.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "firmware/board/board.h"
#include "lib/fat/fat.h"
#include "ports/sim/sd_card.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_files.h"

namespace fs = std::filesystem;

namespace {

using namespace testfiles;

// A card of `blocks` blocks whose block b is filled with the byte b, and
// whose first block ends in the boot signature.
std::vector<uint8_t> card_image(size_t blocks)
{
    std::vector<uint8_t> img(blocks * SD_BLOCK_SIZE);
    for (size_t b = 0; b < blocks; b++)
        memset(&img[b * SD_BLOCK_SIZE], (int)(b & 0xFF), SD_BLOCK_SIZE);
    img[510] = 0x55;
    img[511] = 0xAA;
    return img;
}

std::string as_text(const std::vector<uint8_t> &v)
{
    return std::string(v.begin(), v.end());
}

class SdCardTest : public FreshModule {
protected:
    sim::Machine &m = sim::machine();
};

TEST_F(SdCardTest, BlockCommandsNeedACardAnInitialisationAndABlockOnTheCard)
{
    uint8_t buf[SD_BLOCK_SIZE];
    EXPECT_FALSE(board_sd_present());
    EXPECT_NE(board_sd_init(), 0);
    EXPECT_EQ(board_sd_block_count(), 0u);
    EXPECT_NE(board_sd_read_blocks(0, 1, buf), 0);

    ASSERT_EQ(m.card.insert_image(card_image(64)), "");
    EXPECT_TRUE(board_sd_present());
    EXPECT_EQ(board_sd_block_count(), 0u) << "the size is known only after initialisation";
    EXPECT_NE(board_sd_read_blocks(0, 1, buf), 0) << "not initialised";
    ASSERT_EQ(board_sd_init(), 0);
    EXPECT_EQ(board_sd_block_count(), 64u);

    struct Case {
        uint32_t block;
        bool write;
        bool ok;
    } cases[] = {
        {0, false, true}, {63, false, true}, {64, false, false},        {UINT32_MAX, false, false},
        {63, true, true}, {64, true, false}, {UINT32_MAX, true, false},
    };
    for (const Case &c : cases) {
        memset(buf, 0xA5, sizeof buf);
        int r = c.write ? board_sd_write_block(c.block, buf) : board_sd_read_blocks(c.block, 1, buf);
        EXPECT_EQ(r == 0, c.ok) << (c.write ? "write " : "read ") << c.block;
        if (c.ok && !c.write) {
            EXPECT_EQ(buf[100], (uint8_t)c.block) << "read " << c.block;
        }
    }
    // What was written reads back; the neighbours are untouched.
    uint8_t pattern[SD_BLOCK_SIZE];
    for (size_t i = 0; i < sizeof pattern; i++)
        pattern[i] = (uint8_t)(i * 7 + 3);
    ASSERT_EQ(board_sd_write_block(10, pattern), 0);
    ASSERT_EQ(board_sd_read_blocks(10, 1, buf), 0);
    EXPECT_EQ(memcmp(buf, pattern, sizeof buf), 0);
    ASSERT_EQ(board_sd_read_blocks(11, 1, buf), 0);
    EXPECT_EQ(buf[0], 11);

    EXPECT_NE(m.card.insert_image(std::vector<uint8_t>(1000)), "") << "not a block multiple";
}

// The figures of a 4-bit bus at 25 MHz: a command and its response are 104
// clocks, a block 1042 (nibbles, CRC, start and end bits); the card takes
// 100 us to fetch a block and 500 us to program one.
TEST_F(SdCardTest, EachOperationTakesItsBusAndCardTime)
{
    const double clock_ns = 1e9 / 25e6;
    const double command = 104 * clock_ns, data = 1042 * clock_ns;
    ASSERT_EQ(m.card.insert_image(card_image(8)), "");
    uint8_t buf[SD_BLOCK_SIZE] = {};
    auto took = [&](auto op) {
        sim::Time t0 = m.now();
        op();
        return (double)(m.now() - t0);
    };
    EXPECT_NEAR(took([] { board_sd_init(); }), 20e6, 1);
    EXPECT_NEAR(took([&] { board_sd_read_blocks(3, 1, buf); }), command + 100e3 + data, 1);
    // Several blocks: one access time, the blocks back to back, the stop command;
    // what arrives is the blocks in order.
    uint8_t three[3 * SD_BLOCK_SIZE] = {};
    EXPECT_NEAR(took([&] { board_sd_read_blocks(5, 3, three); }),
                2 * command + 100e3 + 3 * data, 1);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(board_sd_read_blocks(5 + i, 1, buf), 0);
        EXPECT_EQ(memcmp(buf, three + i * SD_BLOCK_SIZE, SD_BLOCK_SIZE), 0) << i;
    }
    EXPECT_NE(board_sd_read_blocks(6, 3, three), 0) << "runs past the end of the card";
    EXPECT_NEAR(took([&] { board_sd_write_block(3, buf); }), command + data + 8 * clock_ns + 500e3,
                1);
    // Refused at the command: no data phase, no busy time.
    EXPECT_NEAR(took([&] { board_sd_read_blocks(8, 1, buf); }), command, 1);
    EXPECT_NEAR(took([&] { board_sd_write_block(8, buf); }), command, 1);
    m.card.discard();
    EXPECT_EQ(took([] { board_sd_init(); }), 0) << "the card-detect switch answers at once";
}

TEST_F(SdCardTest, AnImageFileIsWrittenThroughBlockByBlock)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.file("card.img");
    std::vector<uint8_t> img = card_image(16);
    write_file(path, as_text(img));
    ASSERT_EQ(m.card.insert_file(path), "");
    ASSERT_EQ(board_sd_init(), 0);
    EXPECT_EQ(board_sd_block_count(), 16u);

    uint8_t block[SD_BLOCK_SIZE];
    memset(block, 0x3C, sizeof block);
    ASSERT_EQ(board_sd_write_block(5, block), 0);
    // On disk at once, while the card is still in the slot.
    std::string disk = read_file(path);
    ASSERT_EQ(disk.size(), img.size());
    memcpy(&img[5 * SD_BLOCK_SIZE], block, sizeof block);
    EXPECT_EQ(disk, as_text(img));
    EXPECT_EQ(m.card.contents(), img);
}

TEST_F(SdCardTest, UnusableImagesAreRefusedWithAReason)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<uint8_t> good = card_image(4);
    std::vector<uint8_t> unsigned_img(4 * SD_BLOCK_SIZE, 0);
    write_file(dir.file("short.img"), as_text(good).substr(0, 1000));
    write_file(dir.file("empty.img"), "");
    write_file(dir.file("nosig.img"), as_text(unsigned_img));
    struct Case {
        std::string path, says;
    } cases[] = {
        {dir.file("short.img"), "has 1000 bytes, not a whole number of 512-byte blocks"},
        {dir.file("empty.img"), "has 0 bytes"},
        {dir.file("nosig.img"), "neither a FAT volume image nor a folder"},
        {dir.file("missing.img"), "No such file"},
        {"/dev/null", "neither a FAT volume image nor a folder"},
    };
    for (const Case &c : cases) {
        std::string e = sim::insert_card(m.card, c.path);
        EXPECT_NE(e.find(c.says), std::string::npos) << c.path << ": " << e;
        EXPECT_FALSE(m.card.present()) << c.path;
    }
}

TEST_F(SdCardTest, ASecondSimulatorCannotShareTheImage)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.file("card.img");
    write_file(path, as_text(card_image(4)));
    ASSERT_EQ(m.card.insert_file(path), "");
    int fd = -1;
    uint64_t blocks = 0;
    std::string e = sim::open_card_image(path, fd, blocks);
    EXPECT_NE(e.find("another voxa-sim is using it"), std::string::npos) << e;
    EXPECT_LT(fd, 0);
    // Let go of it, and it can be had.
    m.card.discard();
    EXPECT_EQ(sim::open_card_image(path, fd, blocks), "");
    EXPECT_EQ(blocks, 4u);
    if (fd >= 0)
        close(fd);
}

// `card remove` and `card insert` in a script; the card keeps its blocks
// while it is out, and wants a new initialisation when it is back.
TEST_F(SdCardTest, HotPlugFromAScript)
{
    ASSERT_EQ(m.card.insert_image(card_image(8)), "");
    SimRun r = run_script("expect \">\\r\"\ncard remove\nwait 10\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_FALSE(board_sd_present());
    uint8_t buf[SD_BLOCK_SIZE];
    EXPECT_NE(board_sd_init(), 0);

    r = run_script("expect \">\\r\"\ncard insert\nwait 10\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(board_sd_present());
    EXPECT_NE(board_sd_read_blocks(2, 1, buf), 0);
    ASSERT_EQ(board_sd_init(), 0);
    ASSERT_EQ(board_sd_read_blocks(2, 1, buf), 0);
    EXPECT_EQ(buf[0], 2);

    // Losing power loses the initialisation, not the card.
    m.card.power_on();
    EXPECT_TRUE(board_sd_present());
    EXPECT_NE(board_sd_read_blocks(2, 1, buf), 0);

    m.card.discard();
    r = run_script("card insert\n");
    EXPECT_EQ(r.status, 2) << "nothing to put back";
    r = run_script("card insert /nonexistent/card.img\n");
    EXPECT_EQ(r.status, 2);
    std::string err;
    sim::Script s;
    EXPECT_FALSE(sim::parse_script("t", "card eject\n", s, err));
    EXPECT_NE(err.find("card needs 'remove' or 'insert [PATH]'"), std::string::npos) << err;
}

// The firmware's file system on the card in the slot, through the board's
// block calls.
struct CardFiles {
    CardFiles()
    {
        dev.read = [](void *, uint32_t b, uint32_t n, uint8_t *d) { return board_sd_read_blocks(b, n, d); };
        dev.write = [](void *, uint32_t b, const uint8_t *d) { return board_sd_write_block(b, d); };
        dev.ctx = nullptr;
        dev.blocks = board_sd_block_count();
        mounted = FAT_Mount(&vol, &dev) == FAT_OK;
    }
    ~CardFiles()
    {
        FAT_Unmount(&vol);
    }
    std::string read(const char *name)
    {
        FAT_FILE f{};
        if (FAT_Open(&vol, &f, name, FAT_READ) != FAT_OK)
            return "(missing)";
        std::string s(FAT_Length(&f), '\0');
        int32_t n = FAT_Read(&f, s.data(), (uint32_t)s.size());
        FAT_Close(&f);
        return n == (int32_t)s.size() ? s : "(short)";
    }
    bool write(const char *name, const std::string &text)
    {
        FAT_FILE f{};
        if (FAT_Open(&vol, &f, name, FAT_WRITE) != FAT_OK)
            return false;
        bool ok = FAT_Write(&f, text.data(), (uint32_t)text.size()) == (int32_t)text.size();
        return FAT_Close(&f) == FAT_OK && ok;
    }
    FAT_BLOCKDEV dev{};
    FAT_VOLUME vol{};
    bool mounted = false;
};

// A folder card: the folder's files on a volume built in memory; what the
// firmware closes, creates or removes is in the folder as soon as the card
// has the folder's entry (a killed simulator loses nothing closed), and the
// card coming out and the end of the run bring the rest.
TEST_F(SdCardTest, AFolderBecomesAVolumeAndGetsBackWhatWasWritten)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_file(dir.file("HELLO.TXT"), "hello from the PC");
    write_file(dir.file("OLD.TXT"), "to be removed");
    ASSERT_EQ(sim::insert_card(m.card, dir.path), "");
    ASSERT_EQ(board_sd_init(), 0);
    {
        CardFiles card;
        ASSERT_TRUE(card.mounted);
        EXPECT_EQ(card.read("HELLO.TXT"), "hello from the PC");
        ASSERT_TRUE(card.write("NEW.TXT", "made on the card"));
        EXPECT_EQ(FAT_Remove(&card.vol, "OLD.TXT"), FAT_OK);
    }
    EXPECT_EQ(read_file(dir.file("NEW.TXT")), "made on the card")
        << "a closed file is in the folder at once";
    EXPECT_FALSE(fs::exists(dir.file("OLD.TXT"))) << "a removed file leaves the folder at once";
    {
        // A new folder's blocks are followed too.
        CardFiles card;
        ASSERT_TRUE(card.mounted);
        ASSERT_EQ(FAT_MkDir(&card.vol, "SUB"), FAT_OK);
        ASSERT_EQ(FAT_ChDir(&card.vol, "/SUB"), FAT_OK);
        ASSERT_TRUE(card.write("IN.TXT", "in a new folder"));
    }
    EXPECT_EQ(read_file(dir.file("SUB/IN.TXT")), "in a new folder");

    // Another simulator cannot take the folder meanwhile.
    sim::Time clock = 0;
    sim::SdCard other(m.trace, clock);
    std::string e = sim::insert_card(other, dir.path);
    EXPECT_NE(e.find("another voxa-sim is using it"), std::string::npos) << e;

    ASSERT_EQ(m.card.remove(), "");
    EXPECT_EQ(read_file(dir.file("NEW.TXT")), "made on the card");
    EXPECT_FALSE(fs::exists(dir.file("OLD.TXT")));
    EXPECT_EQ(read_file(dir.file("HELLO.TXT")), "hello from the PC");

    // In again: a second change, written back at the end of the run.
    ASSERT_TRUE(m.card.reinsert());
    ASSERT_EQ(board_sd_init(), 0);
    {
        CardFiles card;
        ASSERT_TRUE(card.mounted);
        ASSERT_TRUE(card.write("NEW.TXT", "changed again"));
    }
    ASSERT_EQ(m.card.sync_folder(), "");
    EXPECT_EQ(read_file(dir.file("NEW.TXT")), "changed again");
}

// The demo card built with the tree, copied so the test owns its folder.
std::string demo_card(const TempDir &dir)
{
    fs::path card = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "content" /
                    "demo" / "card";
    if (!fs::exists(card))
        return "";
    fs::copy(card, dir.file("card"), fs::copy_options::recursive);
    return dir.file("card");
}

// Taking the card out while the module runs: *LOAD falls back to the data
// flash (erased here), and finds the image again once the card is back.
TEST_F(SdCardTest, HotPlugWhileTheModuleRuns)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string card = demo_card(dir);
    // A build that did not make the demo card is broken, not a reason to skip.
    ASSERT_FALSE(card.empty()) << "no demo card in the build tree";
    ASSERT_EQ(sim::insert_card(m.card, card), "");
    SimRun r = run_script("expect \"bitmap/macro file from SD card\\r\" 30000\n"
                          "expect \">\\r\"\n"
                          "card remove\n"
                          "send \"*LOAD\\r\"\n"
                          "expect \"!No SD Card and failed to load from Data Flash(1)\\r\\n\"\n"
                          "expect \"!\\r\"\n"
                          "card insert\n"
                          "send \"*LOAD\\r\"\n"
                          "expect \"bitmap/macro file from SD card\\r\" 30000\n"
                          "expect \">\\r\"\n");
    EXPECT_EQ(r.status, 0) << r.out[0];
}

// Interrupts are taken while blocks cross the bus: lines the host sends
// while *LOAD reads the card reach the receive ring (the UART's own FIFO
// holds 32 bytes) and are all answered afterwards.
TEST_F(SdCardTest, BlockTransfersLetInterruptsRun)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string card = demo_card(dir);
    // A build that did not make the demo card is broken, not a reason to skip.
    ASSERT_FALSE(card.empty()) << "no demo card in the build tree";
    ASSERT_EQ(sim::insert_card(m.card, card), "");
    std::string lines;
    for (int i = 0; i < 20; i++)
        lines += "vers\\r";
    SimRun r = run_script("expect \">\\r\" 30000\nsend \"*LOAD\\r" + lines +
                          "\"\nexpect \"bitmap/macro file from SD card\\r\" 30000\n"
                          "expect \">\\r\" 30000\nwait 500\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    size_t answers = 0;
    for (size_t at = 0; (at = r.out[0].find("VOXA5 V", at)) != std::string::npos; at++)
        answers++;
    // The version screen at start-up is drawn, not sent: every answer is one
    // of the 20 lines.
    EXPECT_EQ(answers, 20u) << r.out[0];
}

// ---------------------------------------------------------------------------
// --card on voxa-sim's command line.

// voxa-sim to its first prompt with the arguments; its exit status.
int bootOnly(const TempDir &dir, const std::string &args, std::string &err)
{
    std::string out;
    return run_voxa_sim(dir, args, "expect \">\\r\"\n", out, err);
}

TEST_F(SdCardTest, VoxaSimStopsOnABadCardAndOnALockedOne)
{
    ASSERT_TRUE(fs::exists(voxa_sim())) << "no voxa-sim beside the test binary";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string good = dir.file("card.img"), bad = dir.file("bad.img");
    write_file(good, as_text(card_image(8)));
    write_file(bad, std::string(700, '\0'));
    std::string err;
    EXPECT_EQ(bootOnly(dir, "--card '" + good + "'", err), 0) << err;
    EXPECT_EQ(bootOnly(dir, "--card '" + bad + "'", err), 2);
    EXPECT_NE(err.find("voxa-sim: --card: card image " + bad + " has 700 bytes"), std::string::npos)
        << err;
    // A folder whose files cannot all go on the card.
    fs::create_directory(dir.file("folder"));
    write_file(dir.file("folder/longer than 8.3.txt"), "x");
    EXPECT_EQ(bootOnly(dir, "--card '" + dir.file("folder") + "'", err), 2);
    EXPECT_NE(err.find("voxa-sim: --card: card folder " + dir.file("folder")), std::string::npos)
        << err;
    EXPECT_NE(err.find("longer than 8.3.txt"), std::string::npos) << err;
    // This process holds the image: the simulator refuses to share it.
    ASSERT_EQ(m.card.insert_file(good), "");
    EXPECT_EQ(bootOnly(dir, "--card '" + good + "'", err), 2);
    EXPECT_NE(err.find("another voxa-sim is using it"), std::string::npos) << err;
}

}   // namespace
