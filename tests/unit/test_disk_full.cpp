// A disk that fills up while a user's file is written: every file the tools
// and the simulator write is left whole or not at all. The disk is made
// "full" for this process with a file size limit (RLIMIT_FSIZE, with its
// signal ignored, so a write past it fails with EFBIG as a full disk fails
// with ENOSPC); no root needed.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/files/host_files.h"
#include "ports/sim/eeprom_chip.h"
#include "ports/sim/flash_chip.h"
#include "ports/sim/png_writer.h"
#include "tests/unit/test_files.h"
#include "tools/cardimage/card_image.h"
#include "tools/voxa-img/image_format.h"
#include "tools/voxa-img/input_files.h"
#include "tools/voxa-img/png_io.h"

namespace fs = std::filesystem;
using namespace testfiles;

namespace {

constexpr rlim_t kDiskRoom = 1000;   // bytes any one file may reach

class DiskFull : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
        old_signal_ = signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override
    {
        room(false);
        signal(SIGXFSZ, old_signal_);
    }
    // Fills the disk (true) or empties it again.
    void room(bool full)
    {
        rlimit r = saved_;
        if (full)
            r.rlim_cur = kDiskRoom;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(dir.path))
            v.push_back(e.path().filename().string());
        return v;
    }
    TempDir dir;
    rlimit saved_{};
    sighandler_t old_signal_ = SIG_DFL;
};

std::vector<uint8_t> noise(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    return v;
}

std::vector<uint16_t> noisy_screen()
{
    std::vector<uint8_t> b = noise(800 * 480 * 2);
    return std::vector<uint16_t>((const uint16_t *)b.data(), (const uint16_t *)b.data() + 800 * 480);
}

// Each whole-file writer: returns its error text ("" = written).
struct Writer {
    const char *name;
    std::function<std::string(const std::string &path)> write;
};

std::string caught(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

const std::vector<Writer> &writers()
{
    static const std::vector<Writer> w = {
        {"host helper", [](const std::string &p) { return hostfiles::write_whole(p, noise(5000)); }},
        {"voxa-img build/card output",
         [](const std::string &p) { return caught([&] { voxaimg::writeOutput(p, noise(5000)); }); }},
        {"voxa-img extract PNG",
         [](const std::string &p) {
             voxaimg::RgbaImage img;
             img.width = 200;
             img.height = 100;
             img.rgba = noise(200 * 100 * 4);
             return caught([&] { voxaimg::writePng(p, img, true); });
         }},
        {"simulator screenshot",
         [](const std::string &p) {
             std::vector<uint16_t> px = noisy_screen();
             return sim::write_png(p, px.data(), 800, 480);
         }},
    };
    return w;
}

TEST_F(DiskFull, WholeFileWritersLeaveTheOldFileOrNone)
{
    for (const Writer &w : writers()) {
        std::string old_file = dir.file("old.out"), new_file = dir.file("new.out");
        write_file(old_file, "the file as it was");
        room(true);
        std::string e_old = w.write(old_file);
        std::string e_new = w.write(new_file);
        room(false);
        EXPECT_NE(e_old, "") << w.name << ": a full disk must be reported";
        EXPECT_NE(e_new, "") << w.name;
        EXPECT_EQ(read_file(old_file), "the file as it was") << w.name;
        EXPECT_FALSE(fs::exists(new_file)) << w.name << ": no half file";
        EXPECT_EQ(names(), std::vector<std::string>{"old.out"}) << w.name << ": no temporary left";

        // With room, the same call writes the file whole.
        EXPECT_EQ(w.write(new_file), "") << w.name;
        EXPECT_GT(fs::file_size(new_file), kDiskRoom) << w.name;
        fs::remove(old_file);
        fs::remove(new_file);
    }
}

TEST_F(DiskFull, ChipFilesAreNotLeftHalfMade)
{
    sim::Trace trace;
    const sim::Time MS = 1000000;
    std::string eeprom_path = dir.file("eeprom.bin"), flash_path = dir.file("flash.bin");

    sim::EepromChip eeprom(trace);
    ASSERT_EQ(eeprom.use_file(eeprom_path), "");
    sim::FlashChip flash(trace);
    ASSERT_EQ(flash.use_file(flash_path), "");
    room(true);
    // The first byte written to each chip makes its file.
    sim::Time t = MS;
    eeprom.address(sim::EepromChip::DEVICE, t);
    eeprom.write(0x00, t += 100000);
    eeprom.write(0x10, t += 100000);
    eeprom.write(0x42, t += 100000);
    eeprom.stop(t += 100000);
    eeprom.advance(t += 10 * MS);
    for (std::vector<uint8_t> cmd : {std::vector<uint8_t>{0x06}, {0x02, 0x00, 0x01, 0x00, 0x42}}) {
        flash.select(true, t += 1000);
        for (uint8_t b : cmd)
            flash.exchange(b, t += 1000);
        flash.select(false, t += 1000);
    }
    flash.advance(t += 10 * MS);
    room(false);

    for (auto [path, e] : {std::pair{eeprom_path, eeprom.take_file_error()},
                           std::pair{flash_path, flash.take_file_error()}}) {
        EXPECT_NE(e, "") << path << ": the simulator must hear of it";
        EXPECT_FALSE(fs::exists(path)) << path << ": a short file would be refused at every start";
    }
    EXPECT_TRUE(names().empty());
}

// The folder a card is written back into: a file that does not fit keeps
// its old contents.
TEST_F(DiskFull, CardWriteBackKeepsTheFolderWhole)
{
    write_file(dir.file("KEEP.BIN"), "old contents");
    cardimage::Built built = cardimage::build_from_folder(dir.path);
    // The card's copy grows past the room the disk has.
    {
        cardimage::MemoryDevice mem(built.image);
        FAT_BLOCKDEV dev = mem.dev();
        FAT_VOLUME vol{};
        ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
        FAT_FILE f{};
        ASSERT_EQ(FAT_Open(&vol, &f, "KEEP.BIN", FAT_WRITE), FAT_OK);
        std::vector<uint8_t> big = noise(4000);
        ASSERT_EQ(FAT_Write(&f, big.data(), (uint32_t)big.size()), (int32_t)big.size());
        ASSERT_EQ(FAT_Close(&f), FAT_OK);
        ASSERT_EQ(FAT_Unmount(&vol), FAT_OK);
    }
    room(true);
    std::string e = caught([&] { cardimage::write_back(built.image, dir.path, &built.manifest); });
    room(false);
    EXPECT_NE(e, "");
    EXPECT_EQ(read_file(dir.file("KEEP.BIN")), "old contents");
    EXPECT_EQ(names(), std::vector<std::string>{"KEEP.BIN"});
}

// The lock a simulator takes on a file it uses stops the tools from
// replacing that file, and goes with the simulator.
TEST(HostFiles, ToolsRefuseAFileASimulatorHolds)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string card = dir.file("card.img");
    write_file(card, "the image in the slot");
    int held = open(card.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(hostfiles::lock(held), "") << "as voxa-sim takes it";
    std::string e = caught([&] { voxaimg::writeOutput(card, noise(100)); });
    EXPECT_NE(e.find("a running voxa-sim is using it"), std::string::npos) << e;
    EXPECT_EQ(read_file(card), "the image in the slot");
    // A second simulator is refused with the same lock.
    int other = open(card.c_str(), O_RDWR);
    EXPECT_EQ(hostfiles::lock(other), hostfiles::kInUse);
    close(other);
    close(held);
    EXPECT_EQ(caught([&] { voxaimg::writeOutput(card, noise(100)); }), "");
    EXPECT_EQ(read_file(card).size(), 100u);
}

// An output that is not a plain file is written into, never replaced: a
// rename over a FIFO or /dev/null would put a file in its place. Through a
// symbolic link, the file it names is replaced and the link stays.
TEST(HostFiles, OutputsThatAreNotPlainFilesAreWrittenInto)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string fifo = dir.file("viewer");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(hostfiles::write_whole(fifo, std::vector<uint8_t>{'p', 'n', 'g'}), "");
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 3);
    EXPECT_STREQ(got, "png");
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));

    write_file(dir.file("real.png"), "old");
    fs::create_symlink("real.png", dir.file("link.png"));
    EXPECT_EQ(hostfiles::write_whole(dir.file("link.png"), std::vector<uint8_t>{'n', 'e', 'w'}), "");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_EQ(read_file(dir.file("real.png")), "new");
}

// Inputs are read only when they are plain files of a size a real one has.
TEST(HostFiles, OnlyRegularFilesOfBoundedSizeAreRead)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string fifo = dir.file("fifo"), big = dir.file("big"), ok = dir.file("ok");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(big, std::string(2000, 'x'));
    write_file(ok, "fits");
    struct Case {
        std::string path;
        const char *says;   // nullptr: read
    } cases[] = {
        {dir.path, "folder"},
        {fifo, "not a regular file"},   // must not wait for a writer
        {"/dev/zero", "not a regular file"},
        {big, "more than the 1000"},
        {dir.file(std::string(300, 'a')), "File name too long"},
        {dir.file("none"), "No such file"},
        {ok, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        std::string e = hostfiles::read_regular(c.path, 1000, out, "input");
        if (!c.says) {
            EXPECT_EQ(e, "");
            EXPECT_EQ(std::string(out.begin(), out.end()), "fits");
        } else {
            EXPECT_NE(e.find(c.says), std::string::npos) << c.path << ": " << e;
            EXPECT_TRUE(out.empty());
        }
    }
}

}   // namespace
