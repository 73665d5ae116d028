// Damaged volumes: each gives an error code, in a bounded number of block
// reads, and never touches memory outside its buffers (run under the
// sanitizer build too).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/fat/fat.h"
#include "tests/unit/test_fat_support.h"

using namespace fattest;

namespace {

// A small volume that lib/fat filled: FILE.BIN over several clusters, SUB with
// IN.TXT, and where their entries and clusters are.
struct Base {
    std::vector<uint8_t> bytes;
    FAT_VOLUME vol;   // the geometry as mounted
    size_t fileEntry = 0;   // byte offset of FILE.BIN's directory entry
    size_t subEntry = 0;
    size_t rootBytes = 0;   // byte offset of the root directory
    uint32_t fileCluster = 0;
    uint32_t subCluster = 0;
    uint32_t fileSize = 0;
};

// Compares the raw 11-byte name at each 32-byte step from the given offset to the end of the
// image. 0 means not found; it cannot be a real hit, since block 0 holds the boot sector, and
// make_base() checks for it.
size_t find_entry(const std::vector<uint8_t> &b, size_t from, const char raw[12])
{
    for (size_t at = from; at + 32 <= b.size(); at += 32) {
        if (std::memcmp(b.data() + at, raw, 11) == 0) {
            return at;
        }
    }
    return 0;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    // The top byte is widened before its shift because the others are promoted to int, where a
    // shift by 24 could reach the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Stores the low 16 bits, low byte first, and drops the rest. put32() and the FAT12 branch of
// set_fat() rely on that cut.
void put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

size_t cluster_offset(const FAT_VOLUME &v, uint32_t c)
{
    // Data clusters are numbered from 2, so c must be at least 2 or the subtraction wraps. With
    // dataStart 100 and 4 sectors per cluster, cluster 5 begins at block 100 + 3 * 4 = 112.
    return (size_t{v.dataStart} + size_t{c - 2} * v.sectorsPerCluster) * FAT_BLOCK_SIZE;
}

// Sets a FAT entry in every copy.
void set_fat(Base &b, uint32_t c, uint32_t value)
{
    for (uint32_t i = 0; i < b.vol.numFats; i++) {
        size_t fat = (size_t{b.vol.fatStart} + size_t{i} * b.vol.fatSize) * FAT_BLOCK_SIZE;
        if (b.vol.fatType == 12) {
            // A FAT12 entry takes a byte and a half, so two entries share a byte and the
            // neighbour's four bits must survive. Entry 5 starts at byte 5 + 2 = 7 and, being odd,
            // fills the upper 12 bits: the value 0xABC is stored as 0xABC0 plus the old low four
            // bits. An even entry fills the lower 12 bits and keeps the top four.
            size_t at = fat + c + c / 2;
            uint32_t old = b.bytes[at] | (b.bytes[at + 1] << 8);
            uint32_t v = (c & 1) ? (old & 0x000F) | (value << 4) : (old & 0xF000) | (value & 0xFFF);
            put16(b.bytes, at, v);
        } else if (b.vol.fatType == 16) {
            put16(b.bytes, fat + c * 2, value);
        } else {
            put32(b.bytes, fat + c * 4, value);
        }
    }
}

// The first cluster is split in a directory entry: low half at offset 26, high half at offset 20.
// Outside FAT32 the high half is written as 0.
void set_entry_cluster(Base &b, size_t entry, uint32_t c)
{
    put16(b.bytes, entry + 26, c);
    put16(b.bytes, entry + 20, b.vol.fatType == 32 ? c >> 16 : 0);
}

// The highest end-of-chain value of each type. Eight less gives the bad-cluster mark, for example
// 0xFFF - 8 = 0xFF7, which the damage table uses.
uint32_t end_mark(const Base &b)
{
    return b.vol.fatType == 12 ? 0xFFF : b.vol.fatType == 16 ? 0xFFFF : 0x0FFFFFFF;
}

// Formats an image with mkfs, then lets the library itself write the files, so the damage cases
// start from a volume in the library's own layout. The checks here are EXPECTs, so a failure is
// reported but the function still returns a Base.
Base make_base(int type)
{
    Base b;
    TempDir tmp;
    fs::path img = tmp.path / "base.img";
    uint32_t mib = type == 12 ? 2 : type == 16 ? 16 : 34;
    mkfs_image(img, type, false, mib, 1);
    MemDisk disk;
    disk.bytes = load(img);
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    EXPECT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    FAT_FILE f;
    // The file ends 100 bytes into its sixth block. Cases that change the FAT entry of fileCluster
    // + 1 count on the file's second cluster following directly after its first.
    std::vector<uint8_t> data = pattern(5 * FAT_BLOCK_SIZE + 100, 1);
    EXPECT_EQ(FAT_Open(&vol, &f, "FILE.BIN", FAT_WRITE), FAT_OK);
    EXPECT_EQ(FAT_Write(&f, data.data(), static_cast<uint32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    EXPECT_EQ(FAT_Close(&f), FAT_OK);
    EXPECT_EQ(FAT_MkDir(&vol, "SUB"), FAT_OK);
    EXPECT_EQ(FAT_ChDir(&vol, "SUB"), FAT_OK);
    EXPECT_EQ(FAT_Open(&vol, &f, "IN.TXT", FAT_WRITE), FAT_OK);
    EXPECT_EQ(FAT_Write(&f, "inside", 6), 6);
    EXPECT_EQ(FAT_Close(&f), FAT_OK);
    EXPECT_EQ(FAT_Unmount(&vol), FAT_OK);
    // Copied after the unmount, so the image holds whatever the library wrote up to then.
    b.bytes = disk.bytes;
    // Only geometry numbers are read from this copy; probe() and exercise() each mount a volume of
    // their own.
    b.vol = vol;
    // The FAT32 root is an ordinary cluster chain, while FAT12 and FAT16 keep it in a fixed area
    // whose start is given as a block number.
    b.rootBytes =
        type == 32 ? cluster_offset(vol, vol.rootCluster) : size_t{vol.rootStart} * FAT_BLOCK_SIZE;
    // On disk a name is eight characters and three more, padded with spaces and without the dot.
    b.fileEntry = find_entry(b.bytes, b.rootBytes, "FILE    BIN");
    b.subEntry = find_entry(b.bytes, b.rootBytes, "SUB        ");
    EXPECT_NE(b.fileEntry, 0u);
    EXPECT_NE(b.subEntry, 0u);
    auto cluster = [&](size_t e) {
        uint32_t lo = b.bytes[e + 26] | (b.bytes[e + 27] << 8);
        uint32_t hi = b.bytes[e + 20] | (b.bytes[e + 21] << 8);
        return type == 32 ? lo | (hi << 16) : lo;
    };
    b.fileCluster = cluster(b.fileEntry);
    b.subCluster = cluster(b.subEntry);
    b.fileSize = le32(b.bytes, b.fileEntry + 28);
    return b;
}

// All three images are built on the first call, whatever type is asked for, and shared by every
// test afterwards. Callers must damage a copy, not the shared image. Building needs mkfs.fat, so
// the tests check for the tool before they come here.
const Base &base(int type)
{
    static Base bases[3] = {make_base(12), make_base(16), make_base(32)};
    return bases[type == 12 ? 0 : type == 16 ? 1 : 2];
}

// Every operation over the whole volume: walk every folder (a few levels
// deep), read every file, then create, write, grow a folder and remove.
// Whatever the damage, it must end, and every failure must be an error code.
void exercise(MemDisk &disk)
{
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    // A volume that does not mount leaves nothing to exercise, and that is an accepted outcome.
    if (FAT_Mount(&vol, &dev) != FAT_OK) {
        return;
    }
    std::function<void(const std::string &, int)> walk = [&](const std::string &path, int depth) {
        // The folder must become the current one because FAT_DirOpen() is given no path. Depth 0
        // to 3 is listed; anything deeper stops here, so a folder that damage made its own
        // descendant cannot recurse forever.
        if (FAT_ChDir(&vol, path.c_str()) != FAT_OK || depth > 3) {
            return;
        }
        std::vector<FAT_DIRENT> entries;
        FAT_DIR d;
        FAT_DIRENT e;
        if (FAT_DirOpen(&vol, &d) != FAT_OK) {
            return;
        }
        // Entries are collected before any is opened or entered, since walking a subfolder changes
        // the current folder. The cap of 300 bounds a folder whose chain keeps yielding entries.
        while (entries.size() < 300 && FAT_DirNext(&d, &e) == 1) {
            entries.push_back(e);
        }
        for (const FAT_DIRENT &x : entries) {
            char name[13];
            FAT_EntryName(x.name, name);
            if (x.attr & FAT_ATTR_DIRECTORY) {
                // Skips "." and "..", which would lead back to this folder and its parent.
                if (name[0] != '.') {
                    walk(path + "/" + name, depth + 1);
                    // The nested walk leaves its own folder current, so the remaining names must
                    // be looked up from here again.
                    FAT_ChDir(&vol, path.c_str());
                }
                continue;
            }
            FAT_FILE f;
            if (FAT_Open(&vol, &f, name, FAT_READ) == FAT_OK) {
                std::vector<uint8_t> buf(64 * 1024);
                // Ends at the end of the file (0) as well as on an error (negative).
                while (FAT_Read(&f, buf.data(), static_cast<uint32_t>(buf.size())) > 0) {
                }
                FAT_Close(&f);
            }
        }
    };
    walk("/", 0);
    FAT_ChDir(&vol, "/");
    FAT_FILE f;
    std::vector<uint8_t> data = pattern(3000, 5);
    // From here on results only decide whether a follow-up call makes sense: depending on the
    // damage, any of these operations may properly fail.
    if (FAT_Open(&vol, &f, "NEW.TXT", FAT_WRITE) == FAT_OK) {
        FAT_Write(&f, data.data(), static_cast<uint32_t>(data.size()));
        FAT_Close(&f);
    }
    if (FAT_Open(&vol, &f, "FILE.BIN", FAT_APPEND) == FAT_OK) {
        FAT_Write(&f, data.data(), static_cast<uint32_t>(data.size()));
        FAT_Seek(&f, 0);
        FAT_Close(&f);
    }
    FAT_MkDir(&vol, "NEWDIR");
    if (FAT_ChDir(&vol, "SUB") == FAT_OK) {
        // Forty entries of 32 bytes are 1280 bytes, more than two 512-byte blocks, so a folder
        // with small clusters has to take new ones from the damaged FAT.
        for (int i = 0; i < 40; i++) {
            char name[13];
            std::snprintf(name, sizeof name, "F%d", i);
            if (FAT_Open(&vol, &f, name, FAT_WRITE) == FAT_OK) {
                FAT_Close(&f);
            }
        }
        FAT_Remove(&vol, "IN.TXT");
        FAT_ChDir(&vol, "/");
    }
    FAT_Remove(&vol, "FILE.BIN");
    // SUB may still hold the files F0 to F39 here; the outcome is not checked, only that the call
    // ends.
    FAT_Remove(&vol, "SUB");
    FAT_Unmount(&vol);
}

// What one case looks at after the damage, and the code it must give.
enum Probe {
    MOUNT,
    READ_FILE,
    OPEN_FILE,
    APPEND_FILE,
    WALK_ROOT,
    WALK_SUB,
    CHDIR_SUB,
    CREATE_IN_ROOT
};

// Mounts the damaged disk afresh and returns the code of the first step that fails. A failed mount
// is returned for every probe, so a case that expects a later error also shows that the damage
// gets past the mount.
int probe(MemDisk &disk, Probe what)
{
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    int rc = FAT_Mount(&vol, &dev);
    if (what == MOUNT || rc != FAT_OK) {
        return rc;
    }
    FAT_FILE f;
    FAT_DIR d;
    FAT_DIRENT e;
    switch (what) {
    case READ_FILE: {
        rc = FAT_Open(&vol, &f, "FILE.BIN", FAT_READ);
        if (rc != FAT_OK) {
            return rc;
        }
        std::vector<uint8_t> buf(1 << 20);
        int32_t n;
        while ((n = FAT_Read(&f, buf.data(), static_cast<uint32_t>(buf.size()))) > 0) {
        }
        // FAT_Read() only tells that it failed; the reason has to be fetched from the volume.
        return n < 0 ? FAT_LastError(&vol) : FAT_OK;
    }
    case OPEN_FILE:
        return FAT_Open(&vol, &f, "FILE.BIN", FAT_READ);
    case APPEND_FILE:
        rc = FAT_Open(&vol, &f, "FILE.BIN", FAT_APPEND);
        // The error may come from the open or from the write of this one byte; either way its code
        // is the result.
        if (rc == FAT_OK && FAT_Write(&f, "x", 1) != 1) {
            rc = FAT_LastError(&vol);
        }
        return rc;
    case WALK_SUB:
        rc = FAT_ChDir(&vol, "SUB");
        if (rc != FAT_OK) {
            return rc;
        }
        // SUB is now the current folder, so the code for the root walks SUB instead.
        [[fallthrough]];
    case WALK_ROOT: {
        rc = FAT_DirOpen(&vol, &d);
        int r;
        // The cap keeps the test itself finite should a looping folder never be reported; r is
        // then still 1 and the lookup below decides the result.
        for (int i = 0; i < 100000 && (r = FAT_DirNext(&d, &e)) == 1; i++) {
        }
        if (r < 0) {
            return FAT_LastError(&vol);
        }
        // A name that is not there must be looked for up to the end, too.
        return FAT_Open(&vol, &f, "NOPE.TXT", FAT_READ);
    }
    case CHDIR_SUB:
        return FAT_ChDir(&vol, "SUB");
    case CREATE_IN_ROOT:
        rc = FAT_Open(&vol, &f, "NEW.TXT", FAT_WRITE);
        if (rc == FAT_OK) {
            rc = FAT_Close(&f);
        }
        return rc;
    // MOUNT has already returned above.
    default:
        return -1;
    }
}

// One row of the damage table. apply() gets a private copy of the base whose geometry is still
// that of the healthy volume, so it can work out where to write even after spoiling the boot
// sector.
struct Damage {
    const char *name;
    int types;   // bit 0 FAT12, bit 1 FAT16, bit 2 FAT32
    std::function<void(Base &)> apply;
    Probe probe;
    int expect;
};

// Sums of the bits in Damage::types: 1 + 2 + 4, 1 + 2, and 4.
constexpr int ALL = 7, FAT12_16 = 3, FAT32_ONLY = 4;

const std::vector<Damage> &damages()
{
    static const std::vector<Damage> table = {
        {"block 0 blank", ALL, [](Base &b) { std::fill_n(b.bytes.begin(), 512, 0); }, MOUNT,
         FAT_ERR_NO_VOLUME},
        {"device shorter than a block", ALL, [](Base &b) { b.bytes.resize(300); }, MOUNT,
         FAT_ERR_NO_VOLUME},
        {"512 bytes per sector changed to 0", ALL, [](Base &b) { put16(b.bytes, 11, 0); }, MOUNT,
         FAT_ERR_NO_VOLUME},
        {"4096 bytes per sector", ALL, [](Base &b) { put16(b.bytes, 11, 4096); }, MOUNT,
         FAT_ERR_NO_VOLUME},
        {"0 sectors per cluster", ALL, [](Base &b) { b.bytes[13] = 0; }, MOUNT, FAT_ERR_NO_VOLUME},
        {"3 sectors per cluster", ALL, [](Base &b) { b.bytes[13] = 3; }, MOUNT, FAT_ERR_NO_VOLUME},
        {"no reserved sectors", ALL, [](Base &b) { put16(b.bytes, 14, 0); }, MOUNT,
         FAT_ERR_NO_VOLUME},
        {"no FATs", ALL, [](Base &b) { b.bytes[16] = 0; }, MOUNT, FAT_ERR_NO_VOLUME},
        {"FAT size 0", ALL,
         [](Base &b) {
             // The FAT size has a 16-bit field at 22 and a 32-bit one for FAT32 at 36; both are
             // cleared so that neither can stand in for the other.
             put16(b.bytes, 22, 0);
             put32(b.bytes, 36, 0);
         },
         MOUNT, FAT_ERR_NO_VOLUME},
        {"total sectors 0", ALL,
         [](Base &b) {
             put16(b.bytes, 19, 0);
             put32(b.bytes, 32, 0);
         },
         MOUNT, FAT_ERR_NO_VOLUME},
        {"volume larger than the device", ALL,
         [](Base &b) {
             // The 16-bit sector count must be 0 for the 32-bit count at 32 to be the one that
             // applies.
             put16(b.bytes, 19, 0);
             put32(b.bytes, 32, 0xFFFFFFFF);
         },
         MOUNT, FAT_ERR_NO_VOLUME},
        {"FAT too small for the clusters", ALL,
         [](Base &b) {
             // One 512-byte sector holds 128 entries of FAT32, 256 of FAT16 or 341 of FAT12, fewer
             // than the volume has clusters. Accepting it would let lookups for high clusters run
             // past the FAT.
             if (b.vol.fatType == 32) {
                 put32(b.bytes, 36, 1);
             } else {
                 put16(b.bytes, 22, 1);
             }
         },
         MOUNT, FAT_ERR_NO_VOLUME},
        {"FATs fill the whole volume", ALL,
         [](Base &b) {
             // With two FATs the size doubles to 0xFFFFFFFE, so adding two or more reserved
             // sectors wraps a 32-bit sum to a small, plausible data start. The geometry check has
             // to survive that.
             if (b.vol.fatType == 32) {
                 put32(b.bytes, 36, 0x7FFFFFFF);
             } else {
                 put16(b.bytes, 22, 0xFFFF);
             }
         },
         MOUNT, FAT_ERR_NO_VOLUME},
        {"FAT32 root cluster out of range", FAT32_ONLY,
         [](Base &b) { put32(b.bytes, 44, 0x0FFFFFF0); }, MOUNT, FAT_ERR_NO_VOLUME},
        {"FAT12/16 without root entries", FAT12_16, [](Base &b) { put16(b.bytes, 17, 0); }, MOUNT,
         FAT_ERR_NO_VOLUME},
        {"partition table pointing past the device", ALL,
         [](Base &b) {
             // Block 0 becomes a table whose only FAT partition lies outside.
             std::fill_n(b.bytes.begin(), 512, 0);
             // Type 0x0C is a FAT32 partition, so it is not passed over for its type, and the
             // closing 55 AA marks the block as a partition table. That leaves the start block as
             // the reason to refuse it.
             b.bytes[446 + 4] = 0x0C;
             put32(b.bytes, 446 + 8, 0x7FFFFFF0);
             put32(b.bytes, 446 + 12, 100);
             b.bytes[510] = 0x55;
             b.bytes[511] = 0xAA;
         },
         MOUNT, FAT_ERR_NO_VOLUME},
        {"chain loops back to its start", ALL,
         [](Base &b) {
             // The second cluster points back to the first, and the huge size keeps the file's
             // length from ending the read before the loop matters.
             set_fat(b, b.fileCluster + 1, b.fileCluster);
             put32(b.bytes, b.fileEntry + 28, 0xFFFFFFFF);
         },
         READ_FILE, FAT_ERR_CORRUPT},
        {"chain leaves the volume", ALL,
         [](Base &b) { set_fat(b, b.fileCluster, b.vol.clusterCount + 2); }, READ_FILE,
         FAT_ERR_CORRUPT},
        {"chain runs into a free cluster", ALL, [](Base &b) { set_fat(b, b.fileCluster, 0); },
         READ_FILE, FAT_ERR_CORRUPT},
        {"chain holds a bad-cluster mark", ALL,
         [](Base &b) { set_fat(b, b.fileCluster + 1, end_mark(b) - 8); }, READ_FILE,
         FAT_ERR_CORRUPT},
        {"file larger than its chain", ALL,
         [](Base &b) { set_fat(b, b.fileCluster + 1, end_mark(b)); }, READ_FILE, FAT_ERR_CORRUPT},
        {"file of 4 GiB - 1 bytes", ALL,
         [](Base &b) { put32(b.bytes, b.fileEntry + 28, 0xFFFFFFFF); }, READ_FILE, FAT_ERR_CORRUPT},
        {"file of 4 GiB - 1 bytes: append", ALL,
         [](Base &b) { put32(b.bytes, b.fileEntry + 28, 0xFFFFFFFF); }, APPEND_FILE,
         FAT_ERR_TOO_BIG},
        {"file larger than its chain: append", ALL,
         [](Base &b) { put32(b.bytes, b.fileEntry + 28, 40 * FAT_BLOCK_SIZE); }, APPEND_FILE,
         FAT_ERR_CORRUPT},
        {"size without a chain", ALL, [](Base &b) { set_entry_cluster(b, b.fileEntry, 0); },
         READ_FILE, FAT_ERR_CORRUPT},
        {"first cluster out of range", ALL,
         [](Base &b) { set_entry_cluster(b, b.fileEntry, b.vol.clusterCount + 2); }, OPEN_FILE,
         FAT_ERR_CORRUPT},
        {"first cluster 1", ALL, [](Base &b) { set_entry_cluster(b, b.fileEntry, 1); }, OPEN_FILE,
         FAT_ERR_CORRUPT},
        {"fixed root without an end marker", FAT12_16,
         [](Base &b) {
             size_t end = b.rootBytes + size_t{b.vol.rootEntries} * 32;
             for (size_t at = b.rootBytes; at < end; at += 32) {
                 // 0 marks the end of the folder and 0xE5 a deleted entry. With both replaced,
                 // only the fixed entry count can stop the search.
                 if (b.bytes[at] == 0 || b.bytes[at] == 0xE5) {
                     std::memcpy(b.bytes.data() + at, "JUNK    BIN", 11);
                     // Attribute 0 makes the slot a plain file, whatever the deleted entry held
                     // before, such as part of a long name.
                     b.bytes[at + 11] = 0;
                 }
             }
         },
         WALK_ROOT, FAT_ERR_NOT_FOUND},
        {"fixed root full: create", FAT12_16,
         [](Base &b) {
             size_t end = b.rootBytes + size_t{b.vol.rootEntries} * 32;
             for (size_t at = b.rootBytes; at < end; at += 32) {
                 // Only never-used slots need filling, because make_base() removes nothing and so
                 // leaves no deleted entries to reuse.
                 if (b.bytes[at] == 0) {
                     std::memcpy(b.bytes.data() + at, "JUNK    BIN", 11);
                 }
             }
         },
         CREATE_IN_ROOT, FAT_ERR_FULL},
        {"FAT32 root chain loops without an end marker", FAT32_ONLY,
         [](Base &b) {
             // The root's first cluster becomes its own successor. Filling that one cluster is
             // enough, since the walk never gets to another and meets no end marker in it.
             set_fat(b, b.vol.rootCluster, b.vol.rootCluster);
             size_t at0 = cluster_offset(b.vol, b.vol.rootCluster);
             for (size_t at = at0; at < at0 + b.vol.sectorsPerCluster * 512u; at += 32) {
                 if (b.bytes[at] == 0) {
                     std::memcpy(b.bytes.data() + at, "JUNK    BIN", 11);
                 }
             }
         },
         WALK_ROOT, FAT_ERR_CORRUPT},
        {"subfolder chain loops without an end marker", ALL,
         [](Base &b) {
             set_fat(b, b.subCluster, b.subCluster);
             size_t at0 = cluster_offset(b.vol, b.subCluster);
             for (size_t at = at0; at < at0 + b.vol.sectorsPerCluster * 512u; at += 32) {
                 if (b.bytes[at] == 0) {
                     std::memcpy(b.bytes.data() + at, "JUNK    BIN", 11);
                 }
             }
         },
         WALK_SUB, FAT_ERR_CORRUPT},
        {"subfolder chain leaves the volume", ALL,
         [](Base &b) {
             // Valid clusters run from 2 to clusterCount + 1, so clusterCount + 2 is the first one
             // outside and this lies further out. The folder's cluster is filled below, or the end
             // marker would stop the walk before it follows the bad link.
             set_fat(b, b.subCluster, b.vol.clusterCount + 7);
             size_t at0 = cluster_offset(b.vol, b.subCluster);
             for (size_t at = at0; at < at0 + b.vol.sectorsPerCluster * 512u; at += 32) {
                 if (b.bytes[at] == 0) {
                     std::memcpy(b.bytes.data() + at, "JUNK    BIN", 11);
                 }
             }
         },
         WALK_SUB, FAT_ERR_CORRUPT},
        {"subfolder at cluster 0", ALL, [](Base &b) { set_entry_cluster(b, b.subEntry, 0); },
         CHDIR_SUB, FAT_ERR_CORRUPT},
        {"subfolder out of range", ALL,
         [](Base &b) { set_entry_cluster(b, b.subEntry, b.vol.clusterCount + 2); }, CHDIR_SUB,
         FAT_ERR_CORRUPT},
    };
    return table;
}

TEST(FatHostile, EachDamageGivesItsErrorInBoundedTime)
{
    FAT_REQUIRE_TOOLS("mkfs.fat");
    for (int type : {12, 16, 32}) {
        for (const Damage &d : damages()) {
            // Maps 12, 16 and 32 to bits 0, 1 and 2 of the row's types.
            if (!(d.types & (1 << (type == 12 ? 0 : type == 16 ? 1 : 2)))) {
                continue;
            }
            SCOPED_TRACE(std::string(d.name) + " on FAT" + std::to_string(type));
            // A copy, so that one row's damage does not reach the next.
            Base b = base(type);
            d.apply(b);
            MemDisk disk;
            disk.bytes = b.bytes;
            // Reading the whole device four times over is the most any walk
            // may cost; running into the limit shows up as FAT_ERR_IO.
            disk.readLimit = 4 * (disk.bytes.size() / FAT_BLOCK_SIZE) + 64;
            EXPECT_EQ(probe(disk, d.probe), d.expect);
            // The probe and the full run each get the whole read allowance. The full run continues
            // on the same disk, including anything the probe wrote.
            disk.reads = 0;
            exercise(disk);
            EXPECT_LT(disk.reads, disk.readLimit);
        }
    }
}

// Random damage to the boot sector, the FATs and the directories: whatever
// comes of it, every operation ends within the read limit.
TEST(FatHostile, RandomDamageNeverHangsOrOverruns)
{
    FAT_REQUIRE_TOOLS("mkfs.fat");
    // The fixed seed repeats the same damage on every run. All types and rounds draw from this one
    // generator, so changing the order or number of draws changes every later round.
    std::mt19937 rng(1234);
    for (int type : {12, 16, 32}) {
        const Base &b = base(type);
        // The damaged range ends two clusters past the start of the later of SUB and FILE.BIN. It
        // thus covers the boot sector, the FATs, the root and the start of both chains.
        size_t meta = cluster_offset(b.vol, std::max(b.subCluster, b.fileCluster) + 2);
        for (int round = 0; round < 150; round++) {
            MemDisk disk;
            disk.bytes = b.bytes;
            // Between 1 and 16 bytes are overwritten; positions may repeat and a new value may
            // equal the old one.
            int flips = 1 + static_cast<int>(rng() % 16);
            for (int i = 0; i < flips; i++) {
                size_t at = rng() % meta;
                disk.bytes[at] = static_cast<uint8_t>(rng());
            }
            // For a 2 MiB image of 4096 blocks this allows 4 * 4096 + 64 = 16448 reads.
            disk.readLimit = 4 * (disk.bytes.size() / FAT_BLOCK_SIZE) + 64;
            exercise(disk);
            EXPECT_LT(disk.reads, disk.readLimit) << "FAT" << type << " round " << round;
        }
    }
}

// Block device failures reach the caller as FAT_ERR_IO.
TEST(FatHostile, DeviceFailuresGiveIoErrors)
{
    FAT_REQUIRE_TOOLS("mkfs.fat");
    const Base &b = base(16);
    MemDisk disk;
    disk.bytes = b.bytes;
    // No read succeeds at all, which must be told apart from a readable device without a volume.
    disk.readLimit = 0;
    FAT_BLOCKDEV dev = disk.dev();
    FAT_VOLUME vol;
    EXPECT_EQ(FAT_Mount(&vol, &dev), FAT_ERR_IO);
    disk.readLimit = UINT64_MAX;
    ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    FAT_FILE f;
    ASSERT_EQ(FAT_Open(&vol, &f, "FILE.BIN", FAT_READ), FAT_OK);
    // Sets the limit to the reads already made, so the mount and the open have succeeded and the
    // next block read is the one that fails.
    disk.readLimit = disk.reads;
    uint8_t buf[4096];
    EXPECT_EQ(FAT_Read(&f, buf, sizeof buf), -1);
    EXPECT_EQ(FAT_LastError(&vol), FAT_ERR_IO);

    // A device without a write function is read-only.
    disk.readLimit = UINT64_MAX;
    disk.readOnly = true;
    // The device description is fetched again after readOnly is set, and the volume mounted anew
    // on it.
    dev = disk.dev();
    ASSERT_EQ(FAT_Mount(&vol, &dev), FAT_OK);
    EXPECT_EQ(FAT_Open(&vol, &f, "FILE.BIN", FAT_READ), FAT_OK);
    EXPECT_NE(FAT_MkDir(&vol, "NEW"), FAT_OK);
    EXPECT_EQ(FAT_LastError(&vol), FAT_ERR_ACCESS);
    // The count covers the whole test, so the earlier mounts, opens and the failed read wrote
    // nothing either.
    EXPECT_EQ(disk.writes, 0u);
}

}   // namespace
