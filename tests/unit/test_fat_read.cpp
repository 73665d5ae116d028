// Reading volumes that mkfs.fat made and mtools filled: every FAT type, bare
// and in a partition, names, directory order, subfolders, chunked and seeking
// reads, and the number of block reads a large file costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/test_fat_support.h"

using namespace fattest;

namespace {

// A file put on the volume with mcopy, and its short name as mtools made it.
struct HostFile {
    // Holds no slash at either end: SetUp puts one between folder and name, and "/" + dir gives
    // "/" for the root.
    std::string dir;   // "" = root, else "SUB" or "SUB/DEEP"
    std::string name;   // as given to mcopy
    std::vector<uint8_t> data;
    // Filled in by SetUp from mshortname. Tests open files by this name, since FAT_Open refuses a
    // long one with FAT_ERR_NAME.
    std::string shortName;
};

// Each test gets its own image: SetUp formats and fills it with the host tools, loads it into
// `disk` and mounts it as `vol`. From then on the library works on the bytes in memory, and the
// image file is left alone.
class FatReadTest : public testing::TestWithParam<Layout> {
protected:
    TempDir tmp;
    fs::path img;
    uint64_t offset = 0;
    // The order matters twice: it is the order in which mcopy adds directory entries, which the
    // walk test expects back, and tests pick files by index (0, 3, 5 and 7).
    std::vector<HostFile> files;
    // The block device made from this holds a pointer to it, so it has to stay in place while
    // `vol` is in use.
    MemDisk disk;
    FAT_VOLUME vol{};

    void SetUp() override
    {
        // A missing tool skips the test from inside SetUp, so the test body does not run either.
        FAT_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mshortname", "sfdisk");
        const Layout &l = GetParam();
        img = tmp.path / "card.img";
        offset = mkfs_image(img, l.type, l.partitioned, l.mib, l.sectorsPerCluster);
        std::string t = mtarget(img, offset);
        // The folders are made before any file is copied, so SUB and EMPTYDIR come first in the
        // root and DEEP comes first in SUB.
        ASSERT_EQ(run("mmd -i " + t + " ::/SUB ::/SUB/DEEP ::/EMPTYDIR").status, 0);
        // The sizes cover an empty file, a single byte, exact blocks (2048) and a partly filled
        // last block: 150001 bytes are 292 blocks of 512 and 497 bytes more.
        files = {
            {"", "HELLO.TXT", pattern(13, 1), ""},
            {"", "readme.txt", pattern(700, 2), ""},
            {"", "A long file name.dat", pattern(5000, 3), ""},
            {"", "BIG.BIN", pattern(150001, 4), ""},
            {"", "EMPTY.DAT", {}, ""},
            {"SUB", "INNER.BIN", pattern(2048, 5), ""},
            {"SUB", "Mixed Case Name.txt", pattern(33, 6), ""},
            {"SUB/DEEP", "X.TXT", pattern(1, 7), ""},
        };
        int n = 0;
        for (HostFile &f : files) {
            fs::path src = tmp.path / ("src" + std::to_string(n++));
            fs::create_directories(src);
            save(src / f.name, f.data);
            std::string dest = "::/" + (f.dir.empty() ? "" : f.dir + "/") + f.name;
            RunResult r = run("mcopy -i " + t + " " + quote(src / f.name) + " " + quote(dest));
            ASSERT_EQ(r.status, 0) << r.output;
            r = run("mshortname -i " + t + " " + quote(dest));
            ASSERT_EQ(r.status, 0) << r.output;
            // mshortname prints the path with the short name as its last part.
            std::string out = r.output;
            // Output of line ends alone becomes empty here, because npos + 1 is 0, and the check
            // below then fails. Without a slash the next line keeps the whole text for the same
            // reason.
            out.erase(out.find_last_not_of("\r\n") + 1);
            f.shortName = out.substr(out.find_last_of('/') + 1);
            ASSERT_FALSE(f.shortName.empty()) << r.output;
        }
        // Must follow the last mtools call, and come before dev(), which takes the block count
        // from the size of `bytes`.
        disk.bytes = load(img);
        FAT_BLOCKDEV dev = disk.dev();
        ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    }

    // Lists the current directory of `vol`, so callers choose the folder with FAT_ChDir first.
    std::vector<std::string> walk()
    {
        std::vector<std::string> names;
        FAT_DIR d;
        EXPECT_EQ(FAT_DirOpen(&vol, &d), FAT_OK);
        FAT_DIRENT e;
        int r;
        // 1 means an entry was delivered and 0 the end of the directory; any other value also ends
        // the loop and fails the check after it.
        while ((r = FAT_DirNext(&d, &e)) == 1) {
            // Eight characters, a dot, three more and the terminating zero.
            char name[13];
            FAT_EntryName(e.name, name);
            names.push_back(name);
        }
        EXPECT_EQ(r, 0);
        return names;
    }

    // Reads a file of the current directory in requests of `chunk` bytes until one returns 0. With
    // 700 bytes and a chunk of 512 the calls give 512, 188 and 0.
    std::vector<uint8_t> read_all(const std::string &name, uint32_t chunk)
    {
        FAT_FILE f;
        EXPECT_EQ(FAT_Open(&vol, &f, name.c_str(), FAT_READ), FAT_OK) << name;
        std::vector<uint8_t> out;
        std::vector<uint8_t> buf(chunk);
        // The bound turns a read that never reaches the end into a failed comparison instead of a
        // hang.
        for (int guard = 0; guard < 1000000; guard++) {
            int32_t n = FAT_Read(&f, buf.data(), chunk);
            EXPECT_GE(n, 0) << name << " error " << FAT_LastError(&vol);
            // EXPECT_GE does not stop the function, so an error has to leave the loop here, before
            // a negative count reaches the insert.
            if (n <= 0) {
                break;
            }
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_EQ(FAT_Length(&f), out.size());
        EXPECT_EQ(FAT_Close(&f), FAT_OK);
        return out;
    }
};

TEST_P(FatReadTest, MountFindsTheVolumeMkfsMade)
{
    EXPECT_EQ(vol.fatType, GetParam().type);
    // volumeStart counts blocks and offset counts bytes: a partition at block 2048 lies at
    // 1048576.
    EXPECT_EQ(uint64_t{vol.volumeStart} * FAT_BLOCK_SIZE, offset);
    EXPECT_EQ(vol.numFats, 2);
}

TEST_P(FatReadTest, WalkGivesShortNamesInDirectoryOrder)
{
    // One name per file is expected, so a long-name entry reported as an entry of its own would
    // fail the comparison.
    std::vector<std::string> expect = {"SUB", "EMPTYDIR"};
    for (const HostFile &f : files) {
        if (f.dir.empty()) {
            expect.push_back(f.shortName);
        }
    }
    EXPECT_EQ(walk(), expect);

    ASSERT_EQ(FAT_ChDir(&vol, "sub"), FAT_OK);
    // Subfolders store "." and ".." as their first two entries; the root has neither.
    expect = {".", "..", "DEEP"};
    for (const HostFile &f : files) {
        if (f.dir == "SUB") {
            expect.push_back(f.shortName);
        }
    }
    EXPECT_EQ(walk(), expect);
    ASSERT_EQ(FAT_ChDir(&vol, "/EMPTYDIR"), FAT_OK);
    EXPECT_EQ(walk(), (std::vector<std::string>{".", ".."}));
}

TEST_P(FatReadTest, EveryFileReadsBackInAnyChunkSize)
{
    // 511 and 513 make requests drift across block edges, and 1 MiB exceeds the largest file, so
    // one request asks for all of it.
    for (uint32_t chunk : {1u, 511u, 512u, 513u, 4096u, 1u << 20}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        for (const HostFile &f : files) {
            ASSERT_EQ(FAT_ChDir(&vol, ("/" + f.dir).c_str()), FAT_OK) << f.dir;
            // Leaves out only BIG.BIN, which would take 150001 calls.
            if (chunk == 1 && f.data.size() > 10000) {
                continue;
            }
            EXPECT_EQ(read_all(f.shortName, chunk), f.data) << f.dir << "/" << f.shortName;
        }
    }
}

TEST_P(FatReadTest, NamesMatchWithoutRegardToCase)
{
    for (const char *name : {"hello.txt", "Hello.Txt", "HELLO.TXT", "big.bin"}) {
        FAT_FILE f;
        EXPECT_EQ(FAT_Open(&vol, &f, name, FAT_READ), FAT_OK) << name;
        FAT_Close(&f);
    }
    struct Case {
        const char *name;
        int error;
    };
    // The name errors come from a base over eight characters, an extension over three, a forbidden
    // character and an empty name. ".." must count as a folder even in the root, which stores no
    // such entry.
    for (Case c : {Case{"NOPE.TXT", FAT_ERR_NOT_FOUND}, Case{"SUB", FAT_ERR_IS_DIR},
                   Case{"TOOLONGNAME.TXT", FAT_ERR_NAME}, Case{"A.TEXT", FAT_ERR_NAME},
                   Case{"A*.TXT", FAT_ERR_NAME}, Case{"", FAT_ERR_NAME}, Case{"..", FAT_ERR_IS_DIR},
                   Case{"A long file name.dat", FAT_ERR_NAME}}) {
        FAT_FILE f;
        EXPECT_EQ(FAT_Open(&vol, &f, c.name, FAT_READ), c.error) << c.name;
        EXPECT_EQ(FAT_LastError(&vol), c.error) << c.name;
    }
}

TEST_P(FatReadTest, ChDirFollowsDotDotAndPaths)
{
    const HostFile &deep = files[7];
    ASSERT_EQ(FAT_ChDir(&vol, "SUB/DEEP"), FAT_OK);
    EXPECT_EQ(read_all(deep.shortName, 512), deep.data);
    ASSERT_EQ(FAT_ChDir(&vol, ".."), FAT_OK);
    EXPECT_EQ(read_all(files[5].shortName, 512), files[5].data);
    ASSERT_EQ(FAT_ChDir(&vol, ".."), FAT_OK);
    // 0 stands for the root on every FAT type, also on FAT32, where the root has a cluster number
    // of its own.
    EXPECT_EQ(vol.cwdCluster, 0u);
    EXPECT_EQ(FAT_ChDir(&vol, ".."), FAT_OK);   // the root's parent is the root
    EXPECT_EQ(read_all("HELLO.TXT", 512), files[0].data);

    ASSERT_EQ(FAT_ChDir(&vol, "SUB"), FAT_OK);
    uint32_t sub = vol.cwdCluster;
    // DEEP exists and only the second part fails, so this would catch a change of directory made
    // halfway along the path.
    EXPECT_EQ(FAT_ChDir(&vol, "DEEP/NOPE"), FAT_ERR_NOT_FOUND);
    EXPECT_EQ(vol.cwdCluster, sub);   // a failed path leaves the directory as it was
    EXPECT_EQ(FAT_ChDir(&vol, "INNER.BIN"), FAT_ERR_NOT_DIR);
    EXPECT_EQ(FAT_ChDir(&vol, "/"), FAT_OK);
    EXPECT_EQ(vol.cwdCluster, 0u);
    ASSERT_EQ(FAT_ChDir(&vol, "SUB/DEEP/"), FAT_OK);
    // An empty path leads to the root here, while FAT_Open rejects an empty name.
    EXPECT_EQ(FAT_ChDir(&vol, ""), FAT_OK);
    EXPECT_EQ(vol.cwdCluster, 0u);
}

TEST_P(FatReadTest, SeekThenReadGivesTheBytesThere)
{
    const HostFile &big = files[3];
    FAT_FILE f;
    ASSERT_EQ(FAT_Open(&vol, &f, "BIG.BIN", FAT_READ), FAT_OK);
    std::mt19937 rng(9);
    for (int i = 0; i < 200; i++) {
        // The + 1 allows a position exactly at the end, where the read must return 0.
        uint32_t pos = rng() % (big.data.size() + 1);
        uint32_t len = rng() % 3000;
        ASSERT_EQ(FAT_Seek(&f, pos), FAT_OK);
        std::vector<uint8_t> buf(len);
        int32_t n = FAT_Read(&f, buf.data(), len);
        // Reads stop at the end of the file: from 149000 a request for 2500 bytes gives 1001.
        uint32_t expect = std::min<uint32_t>(len, static_cast<uint32_t>(big.data.size() - pos));
        ASSERT_EQ(n, static_cast<int32_t>(expect)) << pos << "+" << len;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, big.data.begin() + pos)) << pos;
    }
    EXPECT_EQ(FAT_Seek(&f, static_cast<uint32_t>(big.data.size()) + 1), FAT_ERR_ACCESS);
    uint8_t b;
    EXPECT_EQ(FAT_Write(&f, &b, 1), -1);   // opened for reading only
    EXPECT_EQ(FAT_Close(&f), FAT_OK);
    EXPECT_EQ(FAT_Read(&f, &b, 1), -1);   // closed
}

// Size and cluster size belong together, since the cluster count decides the FAT type: 31 MiB at
// one sector per cluster is 63488 sectors, still below FAT32's minimum of 65525 clusters. The test
// name leaves out the size, so two layouts that differ only in `mib` would clash.
INSTANTIATE_TEST_SUITE_P(Layouts, FatReadTest,
                         testing::Values(Layout{12, false, 4, 0}, Layout{12, true, 4, 4},
                                         Layout{16, false, 32, 0}, Layout{16, true, 32, 1},
                                         Layout{32, false, 64, 0}, Layout{32, true, 136, 2}),
                         layout_name);

// The volume is the first partition of a FAT type whose boot sector checks
// out; other types and entries that lead nowhere are passed over.
TEST(FatMount, TakesTheFirstUsableFatPartition)
{
    FAT_REQUIRE_TOOLS("mkfs.fat");
    TempDir tmp;
    fs::path img = tmp.path / "vol.img";
    mkfs_image(img, 16, false, 16);
    std::vector<uint8_t> volume = load(img);
    struct Slot {
        int index;
        uint8_t type;
        uint32_t start;
    };
    struct Case {
        const char *name;
        std::vector<Slot> slots;
        int expect;
    };
    const uint32_t at = 2048;
    for (const Case &c : {
             // The type byte need not match the volume: 0x0B marks FAT32, yet the FAT16 volume
             // behind it must mount with fatType 16.
             Case{"first slot", {{0, 0x06, at}}, FAT_OK},
             Case{"third slot only", {{2, 0x0B, at}}, FAT_OK},
             Case{"after a Linux partition", {{0, 0x83, 64}, {1, 0x0E, at}}, FAT_OK},
             Case{"after a FAT entry with no boot sector", {{0, 0x0C, 64}, {3, 0x04, at}}, FAT_OK},
             Case{"not a FAT type", {{0, 0x83, at}}, FAT_ERR_NO_VOLUME},
             Case{"empty table", {}, FAT_ERR_NO_VOLUME},
         }) {
        SCOPED_TRACE(c.name);
        MemDisk disk;
        // The blocks before the volume stay zero, so an entry that starts at block 64 finds no
        // boot sector.
        disk.bytes.assign(size_t{at} * FAT_BLOCK_SIZE, 0);
        disk.bytes.insert(disk.bytes.end(), volume.begin(), volume.end());
        for (const Slot &s : c.slots) {
            // The partition table starts at byte 446 with four entries of 16 bytes, so slot 3 ends
            // just before the signature at 510.
            uint8_t *e = disk.bytes.data() + 446 + 16 * s.index;
            e[4] = s.type;
            for (int i = 0; i < 4; i++) {
                // Start and length are stored lowest byte first: 2048 becomes 00 08 00 00.
                e[8 + i] = static_cast<uint8_t>(s.start >> (8 * i));
                e[12 + i] = static_cast<uint8_t>((volume.size() / FAT_BLOCK_SIZE) >> (8 * i));
            }
        }
        disk.bytes[510] = 0x55;
        disk.bytes[511] = 0xAA;
        FAT_BLOCKDEV dev = disk.dev();
        FAT_VOLUME vol;
        ASSERT_EQ(FAT_Mount(&vol, &dev), c.expect);
        if (c.expect == FAT_OK) {
            EXPECT_EQ(vol.volumeStart, at);
            EXPECT_EQ(vol.fatType, 16);
        }
    }
}

// A contiguous file costs one device read per block plus the FAT blocks its
// chain lies in (and the few blocks of the directory lookup), for large reads
// and for reads of a few blocks at a time alike.
TEST(FatReadCost, LargeFileNeedsAboutOneReadPerBlock)
{
    FAT_REQUIRE_TOOLS("mkfs.fat", "mcopy", "sfdisk");
    TempDir tmp;
    for (int type : {16, 32}) {
        SCOPED_TRACE("FAT" + std::to_string(type));
        fs::path img = tmp.path / "card.img";
        uint64_t offset = mkfs_image(img, type, true, 96, type == 16 ? 8 : 1);
        std::vector<uint8_t> data = pattern(6 << 20, 11);
        save(tmp.path / "IMAGE.BIN", data);
        ASSERT_EQ(
            run("mcopy -i " + mtarget(img, offset) + " " + quote(tmp.path / "IMAGE.BIN") + " ::/")
                .status,
            0);
        MemDisk disk;
        disk.bytes = load(img);
        FAT_BLOCKDEV dev = disk.dev();
        FAT_VOLUME vol;
        ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
        uint64_t dataBlocks = data.size() / FAT_BLOCK_SIZE;
        uint64_t clusters = data.size() / (vol.sectorsPerCluster * FAT_BLOCK_SIZE);
        // For 6 MiB, FAT16 has 1536 clusters of 4096 bytes and gets 6 + 2 blocks; FAT32 has 12288
        // clusters of 512 bytes and gets 96 + 2. The 2 allows for a chain that starts inside a FAT
        // block and for the division rounding down.
        uint64_t fatBlocks = clusters * (type / 8) / FAT_BLOCK_SIZE + 2;
        for (uint32_t chunk : {static_cast<uint32_t>(data.size()), 4096u}) {
            FAT_FILE f;
            ASSERT_EQ(FAT_Open(&vol, &f, "IMAGE.BIN", FAT_READ), FAT_OK);
            std::vector<uint8_t> out(data.size());
            // Taken after FAT_Open, so the blocks read while opening are not counted.
            uint64_t before = disk.reads;
            uint32_t got = 0;
            while (got < data.size()) {
                int32_t n = FAT_Read(&f, out.data() + got, chunk);
                // Also ends the loop when a read returns 0, which would otherwise repeat forever.
                ASSERT_GT(n, 0);
                got += static_cast<uint32_t>(n);
            }
            uint64_t reads = disk.reads - before;
            EXPECT_EQ(out, data);
            EXPECT_LE(reads, dataBlocks + fatBlocks) << "chunk " << chunk;
            // MemDisk counts blocks, not calls, so even a single large request costs at least
            // 12288.
            EXPECT_GE(reads, dataBlocks);
            RecordProperty("reads_fat" + std::to_string(type) + "_chunk" + std::to_string(chunk),
                           std::to_string(reads));
            FAT_Close(&f);
        }
    }
}

}   // namespace
