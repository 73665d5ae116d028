// The card's file system on any disk: the input is a disk image (its first
// four bytes the disk's size in blocks, the rest its first blocks; blocks
// past the data read as zeros). Mount, walk every directory a few levels
// deep, read every file, seek, then create, write, grow and remove files and
// directories, unmount, and mount and walk again. Beyond the sanitizers it
// checks that directory walks end and that reads never give more than asked
// or than the file holds.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "lib/fat/fat.h"

namespace {

struct MemDisk {
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::unordered_map<uint32_t, std::array<uint8_t, FAT_BLOCK_SIZE>> written;
};

void disk_read_one(const MemDisk &d, uint32_t block, uint8_t *out)
{
    auto w = d.written.find(block);
    if (w != d.written.end()) {
        memcpy(out, w->second.data(), FAT_BLOCK_SIZE);
        return;
    }
    memset(out, 0, FAT_BLOCK_SIZE);
    size_t at = (size_t)block * FAT_BLOCK_SIZE;
    if (at < d.size)
        memcpy(out, d.data + at, std::min<size_t>(FAT_BLOCK_SIZE, d.size - at));
}

int disk_read(void *ctx, uint32_t block, uint32_t count, uint8_t *out)
{
    const MemDisk &d = *static_cast<MemDisk *>(ctx);
    for (uint32_t i = 0; i < count; i++)
        disk_read_one(d, block + i, out + (size_t)i * FAT_BLOCK_SIZE);
    return 0;
}

int disk_write(void *ctx, uint32_t block, const uint8_t *in)
{
    MemDisk &d = *static_cast<MemDisk *>(ctx);
    // A disk of a few hundred megabytes written all over would only cost time.
    if (d.written.size() >= 4096 && d.written.find(block) == d.written.end())
        return 1;
    memcpy(d.written[block].data(), in, FAT_BLOCK_SIZE);
    return 0;
}

[[noreturn]] void finding(const char *what)
{
    fprintf(stderr, "finding: %s\n", what);
    abort();
}

constexpr int MAX_ENTRIES = 70000;   // more than a FAT directory can hold
constexpr uint32_t MAX_READ = 1u << 20;   // bytes read per file

void read_file(FAT_VOLUME &vol, const char *name)
{
    FAT_FILE f{};
    if (FAT_Open(&vol, &f, name, FAT_READ) != FAT_OK)
        return;
    // (By its own length: a directory may hold two entries of one name.)
    uint32_t size = FAT_Length(&f);
    static uint8_t buf[4096];
    uint32_t total = 0;
    for (;;) {
        uint32_t ask = 1 + (total * 7 + 511) % sizeof buf;
        int32_t n = FAT_Read(&f, buf, ask);
        if (n < 0 || n == 0)
            break;
        if ((uint32_t)n > ask)
            finding("FAT_Read gave more than asked");
        total += (uint32_t)n;
        if (total > size)
            finding("FAT_Read gave more than the file holds");
        if (total >= MAX_READ)
            break;
    }
    FAT_Seek(&f, size / 2);
    FAT_Read(&f, buf, 100);
    FAT_Seek(&f, size + 1);
    FAT_Read(&f, buf, 100);
    FAT_Close(&f);
}

void walk(FAT_VOLUME &vol, int depth)
{
    FAT_DIR dir{};
    if (FAT_DirOpen(&vol, &dir) != FAT_OK)
        return;
    FAT_DIRENT e{};
    char names[8][13];
    int subdirs = 0;
    for (int n = 0;; n++) {
        int r = FAT_DirNext(&dir, &e);
        if (r != 1)
            break;
        if (n > MAX_ENTRIES)
            finding("the directory walk does not end");
        char name[13];
        FAT_EntryName(e.name, name);
        if (e.attr & FAT_ATTR_DIRECTORY) {
            if (subdirs < 8 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
                memcpy(names[subdirs++], name, sizeof name);
        } else if (n < 64) {
            read_file(vol, name);
        }
    }
    if (depth >= 3)
        return;
    for (int i = 0; i < subdirs; i++) {
        if (FAT_ChDir(&vol, names[i]) != FAT_OK)
            continue;
        walk(vol, depth + 1);
        FAT_ChDir(&vol, "..");
    }
}

void change(FAT_VOLUME &vol)
{
    static uint8_t block[3000];
    for (size_t i = 0; i < sizeof block; i++)
        block[i] = (uint8_t)(i * 13);
    FAT_FILE f{};
    if (FAT_Open(&vol, &f, "FUZZ.TXT", FAT_WRITE) == FAT_OK) {
        FAT_Write(&f, block, sizeof block);
        FAT_Seek(&f, 70000);
        FAT_Write(&f, block, 10);
        FAT_Close(&f);
    }
    if (FAT_Open(&vol, &f, "FUZZ.TXT", FAT_APPEND | FAT_READ) == FAT_OK) {
        FAT_Write(&f, block, 600);
        FAT_Close(&f);
    }
    FAT_MkDir(&vol, "FZDIR");
    if (FAT_ChDir(&vol, "FZDIR") == FAT_OK) {
        if (FAT_Open(&vol, &f, "IN.BIN", FAT_WRITE) == FAT_OK) {
            FAT_Write(&f, block, 1);
            FAT_Close(&f);
        }
        FAT_Remove(&vol, "IN.BIN");
        FAT_ChDir(&vol, "..");
    }
    FAT_Remove(&vol, "FZDIR");
    FAT_Remove(&vol, "FUZZ.TXT");
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A shorter input is a disk whose missing size bytes are zeros, with no
    // data: every input reaches the driver, so a run can start from an empty
    // corpus (the target's own code gives no coverage feedback).
    size_t head = size < 4 ? size : 4;
    uint32_t blocks = 0;
    if (head != 0)
        memcpy(&blocks, data, head);
    MemDisk disk;
    disk.data = data + head;
    disk.size = size - head;
    FAT_BLOCKDEV dev{disk_read, disk_write, &disk, blocks};
    FAT_VOLUME vol{};
    if (FAT_Mount(&vol, &dev) != FAT_OK)
        return 0;
    walk(vol, 0);
    FAT_ChDir(&vol, "/");
    change(vol);
    FAT_Unmount(&vol);
    FAT_VOLUME again{};
    if (FAT_Mount(&again, &dev) == FAT_OK) {
        walk(again, 0);
        FAT_Unmount(&again);
    }
    return 0;
}
