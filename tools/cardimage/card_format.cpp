// Formatting an empty FAT volume in memory, with or without a partition
// table in front of it.
#include <algorithm>
#include <cstring>
#include <string>

#include "tools/cardimage/card_image.h"

namespace cardimage {

namespace {

constexpr uint32_t kBlock = FAT_BLOCK_SIZE;
constexpr uint32_t kPartitionStart = 2048;   // 1 MiB, where cards put their first partition
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kFat32Reserved = 32;
constexpr uint32_t kFat32FsInfo = 1;
constexpr uint32_t kFat32Backup = 6;

void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

struct Geometry {
    int type = 0;
    uint32_t spc = 0;   // sectors per cluster
    uint32_t reserved = 0;
    uint32_t rootEntries = 0;
    uint32_t fatSize = 0;
    uint32_t clusters = 0;
};

// The layout of a volume of `blocks` with type and cluster size given, or
// false when the cluster count does not fit the type.
bool lay_out(uint32_t blocks, int type, uint32_t spc, Geometry *g)
{
    g->type = type;
    g->spc = spc;
    g->reserved = type == 32 ? kFat32Reserved : 1;
    g->rootEntries = type == 32 ? 0 : kRootEntries;
    uint32_t rootBlocks = g->rootEntries * 32 / kBlock;
    // The FAT must cover the clusters that remain after it: grow it until it does.
    uint64_t fat = 1;
    uint64_t clusters = 0;
    for (int i = 0; i < 64; i++) {
        uint64_t meta = g->reserved + 2 * fat + rootBlocks;
        if (meta >= blocks) {
            return false;
        }
        clusters = (blocks - meta) / spc;
        uint64_t bytes = type == 12 ? ((clusters + 2) * 3 + 1) / 2 : (clusters + 2) * (type / 8);
        uint64_t need = (bytes + kBlock - 1) / kBlock;
        if (need <= fat) {
            break;
        }
        fat = need;
    }
    g->fatSize = static_cast<uint32_t>(fat);
    g->clusters = static_cast<uint32_t>(clusters);
    switch (type) {
    case 12:
        return clusters >= 1 && clusters < 4085;
    case 16:
        return clusters >= 4085 && clusters < 65525;
    default:
        return clusters >= 65525 && clusters < 0x0FFFFFF5 - 2;
    }
}

// Cluster sizes as cards usually have them: small clusters for FAT32 up to
// 260 MiB, 4 KiB up to 8 GiB, then larger; for FAT16 and FAT12 the smallest
// that keeps the cluster count in range.
bool choose(uint32_t blocks, int type, Geometry *g)
{
    if (type == 32) {
        uint64_t mib = uint64_t{blocks} * kBlock / MiB;
        uint32_t spc = mib <= 260     ? 1
                       : mib <= 8192  ? 8
                       : mib <= 16384 ? 16
                       : mib <= 32768 ? 32
                                      : 64;
        return lay_out(blocks, 32, spc, g);
    }
    for (uint32_t spc = 1; spc <= 128; spc *= 2) {
        if (lay_out(blocks, type, spc, g)) {
            return true;
        }
        // Too few clusters for the type only gets worse with larger ones.
        if (g->clusters < (type == 12 ? 1u : 4085u)) {
            return false;
        }
    }
    return false;
}

// Cylinder, head, sector of a block for the partition table (255 heads, 63
// sectors), or the "beyond" value that LBA-only tables use.
void put_chs(uint8_t *p, uint32_t lba)
{
    uint32_t cyl = lba / (255 * 63);
    if (cyl > 1023) {
        p[0] = 0xFE;
        p[1] = 0xFF;
        p[2] = 0xFF;
        return;
    }
    uint32_t head = (lba / 63) % 255;
    uint32_t sector = lba % 63 + 1;
    p[0] = static_cast<uint8_t>(head);
    p[1] = static_cast<uint8_t>(sector | ((cyl >> 2) & 0xC0));
    p[2] = static_cast<uint8_t>(cyl);
}

void write_boot_sector(uint8_t *b, const Geometry &g, uint32_t start, uint32_t blocks)
{
    std::memset(b, 0, kBlock);
    uint32_t codeAt = g.type == 32 ? 0x5A : 0x3E;
    b[0] = 0xEB;
    b[1] = static_cast<uint8_t>(codeAt - 2);
    b[2] = 0x90;
    std::memcpy(b + 3, "VOXA5   ", 8);
    put16(b + 11, kBlock);
    b[13] = static_cast<uint8_t>(g.spc);
    put16(b + 14, g.reserved);
    b[16] = 2;
    put16(b + 17, g.rootEntries);
    if (blocks < 65536 && g.type != 32) {
        put16(b + 19, blocks);
    } else {
        put32(b + 32, blocks);
    }
    b[21] = 0xF8;   // fixed disk
    put16(b + 24, 63);
    put16(b + 26, 255);
    put32(b + 28, start);
    uint8_t *ext = b + 36;
    if (g.type == 32) {
        put16(b + 22, 0);
        put32(b + 36, g.fatSize);
        put16(b + 40, 0);   // both FATs mirrored
        put16(b + 42, 0);
        put32(b + 44, 2);   // root folder
        put16(b + 48, kFat32FsInfo);
        put16(b + 50, kFat32Backup);
        ext = b + 64;
    } else {
        put16(b + 22, g.fatSize);
    }
    ext[0] = 0x80;   // drive number
    ext[2] = 0x29;   // extended boot signature: id, label and type follow
    put32(ext + 3, 0x56430000u ^ blocks ^ (start << 8));
    std::memcpy(ext + 7, "NO NAME    ", 11);
    std::memcpy(ext + 18, g.type == 32 ? "FAT32   " : g.type == 16 ? "FAT16   " : "FAT12   ", 8);
    // Not a boot disk: the code stops the processor.
    b[codeAt] = 0xF4;   // hlt
    b[codeAt + 1] = 0xEB;   // jmp back to it
    b[codeAt + 2] = 0xFD;
    b[510] = 0x55;
    b[511] = 0xAA;
}

}   // namespace

std::vector<uint8_t> format(uint64_t bytes, const BuildOptions &options)
{
    uint64_t total = bytes / kBlock;
    uint32_t start = options.partitioned ? kPartitionStart : 0;
    if (total > 0xFFFFFFFFu) {
        throw Error("card image: " + std::to_string(bytes) +
                    " bytes is more than a FAT volume holds");
    }
    if (total <= start + 64) {
        throw Error("card image: " + std::to_string(bytes) + " bytes is too small for a volume");
    }
    uint32_t blocks = static_cast<uint32_t>(total) - start;
    Geometry g;
    int type = options.fatType;
    if (type == 0) {
        type = choose(blocks, 32, &g) ? 32 : choose(blocks, 16, &g) ? 16 : 12;
    }
    if (type != 12 && type != 16 && type != 32) {
        throw Error("card image: FAT type " + std::to_string(type) + " is not 12, 16 or 32");
    }
    if (!choose(blocks, type, &g)) {
        throw Error("card image: a volume of " + std::to_string(uint64_t{blocks} * kBlock) +
                    " bytes cannot be FAT" + std::to_string(type));
    }

    std::vector<uint8_t> image(total * kBlock, 0);
    if (options.partitioned) {
        uint8_t *mbr = image.data();
        put32(mbr + 440, 0x56584135u ^ blocks);   // disk signature
        uint8_t *p = mbr + 446;
        p[0] = 0x00;
        put_chs(p + 1, start);
        p[4] = g.type == 32 ? 0x0C : g.type == 16 ? (blocks < 65536 ? 0x04 : 0x06) : 0x01;
        put_chs(p + 5, start + blocks - 1);
        put32(p + 8, start);
        put32(p + 12, blocks);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
    }
    uint8_t *vol = image.data() + uint64_t{start} * kBlock;
    write_boot_sector(vol, g, start, blocks);
    for (uint32_t copy = 0; copy < 2; copy++) {
        uint8_t *fat = vol + (uint64_t{g.reserved} + uint64_t{copy} * g.fatSize) * kBlock;
        if (g.type == 12) {
            fat[0] = 0xF8;
            fat[1] = 0xFF;
            fat[2] = 0xFF;
        } else if (g.type == 16) {
            put16(fat, 0xFFF8);
            put16(fat + 2, 0xFFFF);
        } else {
            put32(fat, 0x0FFFFFF8);
            put32(fat + 4, 0x0FFFFFFF);
            put32(fat + 8, 0x0FFFFFFF);   // the root folder's cluster
        }
    }
    if (g.type == 32) {
        uint8_t *fs = vol + kFat32FsInfo * kBlock;
        put32(fs, 0x41615252);
        put32(fs + 484, 0x61417272);
        put32(fs + 488, g.clusters - 1);
        put32(fs + 492, 3);
        put32(fs + 508, 0xAA550000);
        // The backup boot sector and its FSInfo.
        std::memcpy(vol + kFat32Backup * kBlock, vol, 2 * kBlock);
    }
    return image;
}

}   // namespace cardimage
