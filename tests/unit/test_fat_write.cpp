// Writing through lib/fat on volumes that mkfs.fat made: whatever it does,
// fsck.fat -n finds nothing wrong and mtools reads back what was written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/test_fat_support.h"

using namespace fattest;

namespace {

class FatWriteTest : public testing::TestWithParam<Layout> {
protected:
    TempDir tmp;
    fs::path img;
    uint64_t offset = 0;
    MemDisk disk;
    FAT_VOLUME vol{};
    // What the volume should hold afterwards: "DIR/NAME.EXT" -> content.
    std::map<std::string, std::vector<uint8_t>> model;
    std::vector<std::string> gone;

    void SetUp() override
    {
        FAT_REQUIRE_TOOLS("mkfs.fat", "fsck.fat", "mcopy", "mdir", "mshortname", "sfdisk");
        const Layout &l = GetParam();
        img = tmp.path / "card.img";
        offset = mkfs_image(img, l.type, l.partitioned, l.mib, l.sectorsPerCluster);
    }

    void mount()
    {
        disk.bytes = load(img);
        FAT_BLOCKDEV dev = disk.dev();
        ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    }

    // A file put there by mtools; returns its short name.
    std::string mtools_put(const std::string &name, const std::vector<uint8_t> &data)
    {
        fs::path src = tmp.path / "src";
        fs::create_directories(src);
        save(src / name, data);
        std::string t = mtarget(img, offset);
        EXPECT_EQ(run("mcopy -i " + t + " " + quote(src / name) + " ::/").status, 0);
        RunResult r = run("mshortname -i " + t + " " + quote("::/" + name));
        std::string out = r.output;
        out.erase(out.find_last_not_of("\r\n") + 1);
        fs::remove_all(src);
        return out.substr(out.find_last_of('/') + 1);
    }

    void write_file(const std::string &name, const std::vector<uint8_t> &data, int mode,
                    size_t chunk)
    {
        FAT_FILE f;
        ASSERT_EQ(FAT_Open(&vol, &f, name.c_str(), mode), FAT_OK) << name;
        for (size_t at = 0; at < data.size(); at += chunk) {
            uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - at));
            ASSERT_EQ(FAT_Write(&f, data.data() + at, n), static_cast<int32_t>(n))
                << name << " at " << at << " error " << FAT_LastError(&vol);
        }
        ASSERT_EQ(FAT_Close(&f), FAT_OK);
    }

    // Unmounts, then checks the image with fsck.fat and copies everything out
    // with mcopy: the files must be exactly the model's.
    void check_with_tools()
    {
        ASSERT_EQ(FAT_Unmount(&vol), FAT_OK);
        RunResult r = fsck(disk.bytes, offset, tmp.path);
        EXPECT_TRUE(fsck_clean(r)) << r.output;
        save(img, disk.bytes);
        std::string t = mtarget(img, offset);
        fs::path out = tmp.path / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        RunResult c = run("mcopy -s -n -i " + t + " '::/*' " + quote(out) + "/");
        ASSERT_EQ(c.status, 0) << c.output;
        std::map<std::string, std::vector<uint8_t>> found;
        for (const auto &e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file()) {
                found[fs::relative(e.path(), out).generic_string()] = load(e.path());
            }
        }
        EXPECT_EQ(found.size(), model.size());
        for (const auto &[path, data] : model) {
            auto it = found.find(path);
            ASSERT_NE(it, found.end()) << path << " is missing";
            EXPECT_EQ(it->second, data) << path;
        }
        for (const auto &[path, data] : found) {
            EXPECT_TRUE(model.count(path)) << path << " should not be there";
        }
        for (const std::string &path : gone) {
            EXPECT_FALSE(fs::exists(out / path)) << path << " is still there";
        }
    }
};

TEST_P(FatWriteTest, CreateGrowOverwriteAppendRemovePassFsck)
{
    std::string longName = mtools_put("A long file name.txt", pattern(3000, 1));
    std::string old = mtools_put("OLD.BIN", pattern(20000, 2));
    mtools_put("KEEP.TXT", pattern(10, 3));
    model["KEEP.TXT"] = pattern(10, 3);
    mount();

    // Create, written in odd pieces.
    std::vector<uint8_t> a = pattern(7777, 10);
    write_file("new.txt", a, FAT_WRITE, 333);
    // Grow it by appending across several clusters.
    std::vector<uint8_t> more = pattern(40000, 11);
    write_file("NEW.TXT", more, FAT_APPEND, 4099);
    a.insert(a.end(), more.begin(), more.end());
    model["NEW.TXT"] = a;
    // Overwrite a file mtools made with something shorter: its chain shrinks.
    model[old] = pattern(100, 12);
    write_file(old, model[old], FAT_WRITE, 100);
    // Remove a file with a long name: the long-name entries go with it.
    ASSERT_EQ(FAT_Remove(&vol, longName.c_str()), FAT_OK);
    gone.push_back("A long file name.txt");
    EXPECT_EQ(FAT_Remove(&vol, longName.c_str()), FAT_ERR_NOT_FOUND);
    // A file created, then removed again.
    write_file("TEMP.DAT", pattern(5000, 13), FAT_WRITE, 5000);
    ASSERT_EQ(FAT_Remove(&vol, "temp.dat"), FAT_OK);
    // Overwrite in the middle through a seek, and grow with zeros past the end.
    {
        FAT_FILE f;
        ASSERT_EQ(FAT_Open(&vol, &f, "KEEP.TXT", FAT_READ | FAT_APPEND), FAT_OK);
        ASSERT_EQ(FAT_Seek(&f, 4), FAT_OK);
        ASSERT_EQ(FAT_Write(&f, "XY", 2), 2);
        ASSERT_EQ(FAT_Seek(&f, 3000), FAT_OK);
        ASSERT_EQ(FAT_Write(&f, "Z", 1), 1);
        EXPECT_EQ(FAT_Length(&f), 3001u);
        ASSERT_EQ(FAT_Seek(&f, 0), FAT_OK);
        std::vector<uint8_t> back(3001);
        EXPECT_EQ(FAT_Read(&f, back.data(), 5000), 3001);
        ASSERT_EQ(FAT_Close(&f), FAT_OK);
        auto &k = model["KEEP.TXT"];
        k[4] = 'X';
        k[5] = 'Y';
        k.resize(3000, 0);
        k.push_back('Z');
        EXPECT_EQ(back, k);
    }
    check_with_tools();
}

TEST_P(FatWriteTest, DirectoriesGrowAndRemoveCleanly)
{
    mount();
    ASSERT_EQ(FAT_MkDir(&vol, "LOGS"), FAT_OK);
    EXPECT_EQ(FAT_MkDir(&vol, "logs"), FAT_ERR_EXISTS);
    ASSERT_EQ(FAT_MkDir(&vol, "EMPTY"), FAT_OK);
    ASSERT_EQ(FAT_MkDir(&vol, "GONE"), FAT_OK);
    ASSERT_EQ(FAT_ChDir(&vol, "LOGS"), FAT_OK);
    ASSERT_EQ(FAT_MkDir(&vol, "INNER"), FAT_OK);
    // Enough entries that the folder outgrows its first cluster.
    int files = 3 * vol.sectorsPerCluster * 16 + 5;
    for (int i = 0; i < files; i++) {
        char name[24];   // room for any int, so no truncation warning
        std::snprintf(name, sizeof name, "L%04d.LOG", i);
        std::vector<uint8_t> data = pattern(static_cast<size_t>(i * 37 % 1500), 100 + i);
        write_file(name, data, FAT_WRITE, 512);
        model[std::string("LOGS/") + name] = data;
    }
    ASSERT_EQ(FAT_ChDir(&vol, "INNER"), FAT_OK);
    write_file("DEEP.TXT", pattern(900, 5), FAT_WRITE, 900);
    model["LOGS/INNER/DEEP.TXT"] = pattern(900, 5);
    // Some removed in the middle, and their slots taken again.
    ASSERT_EQ(FAT_ChDir(&vol, "/LOGS"), FAT_OK);
    for (int i = 3; i < files; i += 7) {
        char name[24];
        std::snprintf(name, sizeof name, "L%04d.LOG", i);
        ASSERT_EQ(FAT_Remove(&vol, name), FAT_OK) << name;
        model.erase(std::string("LOGS/") + name);
    }
    write_file("AGAIN.LOG", pattern(10, 6), FAT_WRITE, 10);
    model["LOGS/AGAIN.LOG"] = pattern(10, 6);
    EXPECT_EQ(FAT_Remove(&vol, "INNER"), FAT_ERR_NOT_EMPTY);
    ASSERT_EQ(FAT_ChDir(&vol, ".."), FAT_OK);
    EXPECT_EQ(FAT_Remove(&vol, "LOGS"), FAT_ERR_NOT_EMPTY);
    ASSERT_EQ(FAT_Remove(&vol, "GONE"), FAT_OK);
    gone.push_back("GONE");
    check_with_tools();
    EXPECT_TRUE(fs::is_directory(tmp.path / "out" / "EMPTY"));
    EXPECT_TRUE(fs::is_directory(tmp.path / "out" / "LOGS" / "INNER"));
}

TEST_P(FatWriteTest, FullVolumeGivesFullAndStaysConsistent)
{
    mount();
    // The fixed root of FAT12/16 fills up; a FAT32 root grows instead.
    if (GetParam().type != 32) {
        uint32_t made = 0;
        int rc = FAT_OK;
        for (uint32_t i = 0; i <= vol.rootEntries; i++) {
            char name[13];
            std::snprintf(name, sizeof name, "R%05u", i);
            FAT_FILE f;
            rc = FAT_Open(&vol, &f, name, FAT_WRITE);
            if (rc != FAT_OK) {
                break;
            }
            ASSERT_EQ(FAT_Close(&f), FAT_OK);
            model[name] = {};
            made++;
        }
        EXPECT_EQ(rc, FAT_ERR_FULL);
        EXPECT_EQ(made, vol.rootEntries);
        ASSERT_EQ(FAT_Remove(&vol, "R00000"), FAT_OK);
        model.erase("R00000");
    }
    // One file takes every free cluster.
    FAT_FILE f;
    ASSERT_EQ(FAT_Open(&vol, &f, "FILL.BIN", FAT_WRITE), FAT_OK);
    std::vector<uint8_t> chunk = pattern(64 * 1024 + 3, 7);
    std::vector<uint8_t> all;
    int32_t n;
    for (int guard = 0; guard < 100000; guard++) {
        n = FAT_Write(&f, chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (n > 0) {
            all.insert(all.end(), chunk.begin(), chunk.begin() + n);
        }
        if (n != static_cast<int32_t>(chunk.size())) {
            break;
        }
    }
    EXPECT_EQ(FAT_LastError(&vol), FAT_ERR_FULL);
    EXPECT_EQ(FAT_Write(&f, chunk.data(), 1), -1);
    uint64_t clusterBytes = uint64_t{vol.sectorsPerCluster} * FAT_BLOCK_SIZE;
    EXPECT_EQ(all.size() % clusterBytes, 0u);
    EXPECT_EQ(FAT_Length(&f), all.size());
    ASSERT_EQ(FAT_Close(&f), FAT_OK);
    EXPECT_EQ(FAT_MkDir(&vol, "NOROOM"), FAT_ERR_FULL);
    if (vol.fatType == 32) {
        EXPECT_EQ(vol.freeCount, 0u);
    }
    model["FILL.BIN"] = all;
    check_with_tools();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatWriteTest,
                         testing::Values(Layout{12, false, 2, 1}, Layout{12, true, 4, 4},
                                         Layout{16, true, 32, 1}, Layout{16, false, 32, 8},
                                         Layout{32, true, 64, 1}, Layout{32, false, 136, 2}),
                         layout_name);

// A screenshot-sized file written a byte at a time and a large file written
// at once each cost about one device write per block plus the FAT blocks.
TEST(FatWriteCost, ByteWritesAndLargeWritesCostAboutOneWritePerBlock)
{
    FAT_REQUIRE_TOOLS("mkfs.fat", "fsck.fat", "mcopy", "sfdisk");
    TempDir tmp;
    fs::path img = tmp.path / "card.img";
    uint64_t offset = mkfs_image(img, 32, true, 64, 1);
    MemDisk disk;
    disk.bytes = load(img);
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    struct Case {
        const char *name;
        size_t size;
        size_t chunk;
    };
    for (Case c : {Case{"VOXA0000.BMP", 768054, 1}, Case{"BIG.BIN", 3 << 20, 3 << 20}}) {
        std::vector<uint8_t> data = pattern(c.size, 21);
        uint64_t before = disk.writes;
        FAT_FILE f;
        ASSERT_EQ(FAT_Open(&vol, &f, c.name, FAT_WRITE), FAT_OK);
        for (size_t at = 0; at < data.size(); at += c.chunk) {
            ASSERT_EQ(FAT_Write(&f, data.data() + at, static_cast<uint32_t>(c.chunk)),
                      static_cast<int32_t>(c.chunk));
        }
        ASSERT_EQ(FAT_Close(&f), FAT_OK);
        uint64_t writes = disk.writes - before;
        uint64_t blocks = (c.size + FAT_BLOCK_SIZE - 1) / FAT_BLOCK_SIZE;
        uint64_t fatBlocks = blocks * 4 / FAT_BLOCK_SIZE + 2;
        // A FAT block is written up to three times per copy: where the chain
        // crosses into the next FAT block, linking touches both.
        EXPECT_LE(writes, blocks + 3 * vol.fatCopies * fatBlocks + 4) << c.name;
        RecordProperty(std::string("writes_") + c.name, std::to_string(writes));
        fs::path out = tmp.path / "out.bin";
        save(img, disk.bytes);
        RunResult r =
            run("mcopy -n -i " + mtarget(img, offset) + " ::/" + c.name + " " + quote(out));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(load(out), data) << c.name;
    }
    ASSERT_EQ(FAT_Unmount(&vol), FAT_OK);
    RunResult r = fsck(disk.bytes, offset, tmp.path);
    EXPECT_TRUE(fsck_clean(r)) << r.output;
}

}   // namespace

namespace {

// Reading a file back through the handle that is writing it sees bytes still
// waiting in the cache, also when whole blocks go straight to the caller.
TEST(FatWriteRead, ReadsThroughTheWritingHandleSeeUnflushedBytes)
{
    FAT_REQUIRE_TOOLS("mkfs.fat");
    TempDir tmp;
    fs::path img = tmp.path / "card.img";
    mkfs_image(img, 16, false, 16, 4);
    MemDisk disk;
    disk.bytes = load(img);
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    FAT_FILE f;
    ASSERT_EQ(FAT_Open(&vol, &f, "RW.BIN", FAT_READ | FAT_WRITE), FAT_OK);
    std::vector<uint8_t> data = pattern(4096, 3);
    // Pieces that end inside blocks, so the last block written stays cached.
    std::vector<size_t> cuts = {0, 700, 1500, 2000, 3333, data.size()};
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        uint32_t n = static_cast<uint32_t>(cuts[i + 1] - cuts[i]);
        ASSERT_EQ(FAT_Write(&f, data.data() + cuts[i], n), static_cast<int32_t>(n));
    }
    // Overwrite inside the second block, which then is the cached one.
    ASSERT_EQ(FAT_Seek(&f, 600), FAT_OK);
    ASSERT_EQ(FAT_Write(&f, "ABC", 3), 3);
    std::copy_n("ABC", 3, data.begin() + 600);
    ASSERT_EQ(FAT_Seek(&f, 0), FAT_OK);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(FAT_Read(&f, back.data(), static_cast<uint32_t>(back.size())),
              static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, data);
    ASSERT_EQ(FAT_Close(&f), FAT_OK);
}

// With FAT32 mirroring off only the active FAT is read and written.
TEST(FatWriteRead, Fat32WithMirroringOffKeepsOnlyTheActiveFat)
{
    FAT_REQUIRE_TOOLS("mkfs.fat");
    TempDir tmp;
    fs::path img = tmp.path / "card.img";
    mkfs_image(img, 32, false, 34, 1);
    MemDisk disk;
    disk.bytes = load(img);
    disk.bytes[40] = 0x81;   // mirroring off, FAT 1 active
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    ASSERT_EQ(vol.fatCopies, 1);
    uint32_t fatSize = vol.fatSize;
    uint32_t first = vol.fatStart - fatSize;   // FAT 0, not in use
    auto fat_bytes = [&](uint32_t start) {
        size_t at = size_t{start} * FAT_BLOCK_SIZE;
        size_t n = size_t{fatSize} * FAT_BLOCK_SIZE;
        return std::vector<uint8_t>(disk.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    disk.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    };
    std::vector<uint8_t> unused = fat_bytes(first);
    std::vector<uint8_t> active = fat_bytes(vol.fatStart);
    std::vector<uint8_t> data = pattern(20000, 4);
    FAT_FILE f;
    ASSERT_EQ(FAT_Open(&vol, &f, "ONE.BIN", FAT_WRITE), FAT_OK);
    ASSERT_EQ(FAT_Write(&f, data.data(), static_cast<uint32_t>(data.size())), 20000);
    ASSERT_EQ(FAT_Close(&f), FAT_OK);
    ASSERT_EQ(FAT_Unmount(&vol), FAT_OK);
    EXPECT_EQ(fat_bytes(first), unused);
    EXPECT_NE(fat_bytes(vol.fatStart), active);
    // Mounted again, the file reads back through the active FAT.
    ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    ASSERT_EQ(FAT_Open(&vol, &f, "ONE.BIN", FAT_READ), FAT_OK);
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(FAT_Read(&f, back.data(), 30000), 20000);
    EXPECT_EQ(back, data);
}

}   // namespace
