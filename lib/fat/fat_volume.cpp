// The volume: finding and checking the boot sector, the block cache, the FAT
// and its clusters, FSInfo.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace {

// 1 January 2025, 12:00:00: the module has no clock, so everything it
// writes carries this date.
constexpr uint16_t kStampDate = ((2025 - 1980) << 9) | (1 << 5) | 1;
constexpr uint16_t kStampTime = 12 << 11;

constexpr uint32_t kFsInfoLead = 0x41615252;
constexpr uint32_t kFsInfoStruct = 0x61417272;
constexpr uint32_t kFsInfoTrail = 0xAA550000;
// Stands for a free count or next-free hint that is not known; count_free leaves such a count
// alone, and FAT_Flush writes the value to FSInfo as it is.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// Byte offsets of the boot sector's fields (the BIOS parameter block, then
// the FAT32 extension).
enum BootSector : uint32_t {
    BS_JUMP = 0,   // 0xEB or 0xE9: a jump to the boot code
    BPB_BYTES_PER_SECTOR = 11,
    BPB_SECTORS_PER_CLUSTER = 13,
    BPB_RESERVED_SECTORS = 14,
    BPB_NUM_FATS = 16,
    BPB_ROOT_ENTRIES = 17,
    BPB_TOTAL_SECTORS_16 = 19,
    BPB_FAT_SIZE_16 = 22,
    BPB_TOTAL_SECTORS_32 = 32,
    BPB_FAT_SIZE_32 = 36,
    BPB_EXT_FLAGS = 40,
    BPB_ROOT_CLUSTER = 44,
    BPB_FS_INFO = 48,
    BS_SIGNATURE = 510,   // 0x55 0xAA, also the partition table's
};

// Byte offsets in the FSInfo sector.
enum FsInfo : uint32_t {
    FSI_LEAD = 0,
    FSI_STRUCT = 484,
    FSI_FREE_COUNT = 488,
    FSI_NEXT_FREE = 492,
    FSI_TRAIL = 508,
};

// The partition table of a master boot record: four entries of 16 bytes.
enum Partition : uint32_t {
    // Four entries of 16 bytes from 446 end at 510, just where the signature begins.
    MBR_TABLE = 446,
    MBR_ENTRY = 16,
    PART_TYPE = 4,
    PART_FIRST = 8,
    PART_COUNT = 12,
};

// The type byte only picks candidates. The FAT width is settled later by read_boot_sector from the
// cluster count, so a wrong type among these does no harm.
bool is_fat_partition(uint8_t type)
{
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
           type == 0x0E;
}

int dev_read(FAT_VOLUME *vol, uint32_t block, uint32_t count, uint8_t *data)
{
    // Comparing count with what is left after block, rather than adding the two, keeps huge values
    // from wrapping: on 1000 blocks, block 998 with count 3 fails because 3 > 2.
    if (block >= vol->dev.blocks || count > vol->dev.blocks - block) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    if (vol->dev.read(vol->dev.ctx, block, count, data) != 0) {
        return fat_fail(vol, FAT_ERR_IO);
    }
    return FAT_OK;
}

int dev_write(FAT_VOLUME *vol, uint32_t block, const uint8_t *data)
{
    if (block >= vol->dev.blocks) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    // A device without a write function can still be mounted and read; the error appears when a
    // changed block has to go out.
    if (!vol->dev.write) {
        return fat_fail(vol, FAT_ERR_ACCESS);
    }
    if (vol->dev.write(vol->dev.ctx, block, data) != 0) {
        return fat_fail(vol, FAT_ERR_IO);
    }
    return FAT_OK;
}

// Checks the boot sector at `start` of a volume of at most `limit` blocks and
// fills the geometry. FAT_OK or FAT_ERR_NO_VOLUME.
int read_boot_sector(FAT_VOLUME *vol, uint32_t start, uint32_t limit)
{
    // b points into the shared block cache, so it holds the boot sector only until another block
    // is loaded.
    const uint8_t *b = fat_cache_get(vol, start);
    if (!b) {
        return vol->lastError;
    }
    if (b[BS_JUMP] != 0xEB && b[BS_JUMP] != 0xE9) {
        return FAT_ERR_NO_VOLUME;
    }
    uint32_t bytesPerSector = le16(b + BPB_BYTES_PER_SECTOR);
    uint32_t spc = b[BPB_SECTORS_PER_CLUSTER];
    uint32_t reserved = le16(b + BPB_RESERVED_SECTORS);
    uint32_t numFats = b[BPB_NUM_FATS];
    uint32_t rootEntries = le16(b + BPB_ROOT_ENTRIES);
    uint32_t total = le16(b + BPB_TOTAL_SECTORS_16);
    if (total == 0) {
        total = le32(b + BPB_TOTAL_SECTORS_32);
    }
    uint32_t fatSize = le16(b + BPB_FAT_SIZE_16);
    bool fat32Layout = fatSize == 0;
    if (fat32Layout) {
        fatSize = le32(b + BPB_FAT_SIZE_32);
    }
    // The rest of this module relies on these checks: blocks match the device's size, blocks per
    // cluster is a power of two, and the volume fits within the space it was given.
    if (bytesPerSector != FAT_BLOCK_SIZE || spc == 0 || (spc & (spc - 1)) != 0 || reserved == 0 ||
        numFats == 0 || numFats > 4 || total == 0 || fatSize == 0 || total > limit) {
        return FAT_ERR_NO_VOLUME;
    }
    // Rounds the fixed root directory up to whole blocks: with 512-byte blocks, 512 entries take
    // 32 blocks and 513 take 33.
    uint64_t rootBlocks =
        (static_cast<uint64_t>(rootEntries) * FAT_DIRENT_SIZE + FAT_BLOCK_SIZE - 1) /
        FAT_BLOCK_SIZE;
    // Worked out in 64 bits so that a damaged FAT size cannot wrap. Once firstData is known to be
    // below total, the 32-bit block numbers stored further down fit as well.
    uint64_t firstData = reserved + static_cast<uint64_t>(numFats) * fatSize + rootBlocks;
    if (firstData >= total) {
        return FAT_ERR_NO_VOLUME;
    }
    uint64_t clusters = (total - firstData) / spc;
    // The cluster count alone decides the width: 4084 clusters give FAT12, 4085 give FAT16 and
    // 65525 give FAT32. The layout fields must then agree with it.
    uint32_t type = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    uint64_t fatBytes;
    if (type == 32) {
        // Cluster numbers start at 2, so this limit makes the highest one 0x0FFFFFF4, below the
        // values that mark bad clusters and chain ends.
        if (!fat32Layout || rootEntries != 0 || clusters > 0x0FFFFFF5 - 2) {
            return FAT_ERR_NO_VOLUME;
        }
        fatBytes = (clusters + 2) * 4;
    } else {
        if (fat32Layout || rootEntries == 0) {
            return FAT_ERR_NO_VOLUME;
        }
        // FAT12 packs an entry into a byte and a half, rounded up: 3 clusters need 5 entries,
        // which is (15 + 1) / 2 = 8 bytes.
        fatBytes = type == 16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
    }
    if (clusters == 0 || fatBytes > static_cast<uint64_t>(fatSize) * FAT_BLOCK_SIZE) {
        return FAT_ERR_NO_VOLUME;
    }

    // The geometry is filled in before the FAT32 checks below, so a failure there leaves it partly
    // set. It counts only once FAT_Mount sets mounted, and the next candidate overwrites it.
    vol->fatType = static_cast<uint8_t>(type);
    vol->numFats = static_cast<uint8_t>(numFats);
    vol->fatCopies = static_cast<uint8_t>(numFats);
    vol->sectorsPerCluster = static_cast<uint8_t>(spc);
    vol->volumeStart = start;
    vol->fatStart = start + reserved;
    vol->fatSize = fatSize;
    vol->rootEntries = rootEntries;
    vol->rootStart = start + reserved + numFats * fatSize;
    vol->dataStart = start + static_cast<uint32_t>(firstData);
    vol->clusterCount = static_cast<uint32_t>(clusters);
    vol->rootCluster = 0;
    vol->fsInfoBlock = 0;
    vol->freeCount = kUnknown;
    vol->freeHint = 2;
    if (type == 32) {
        vol->rootEntries = 0;
        vol->rootStart = 0;
        vol->rootCluster = le32(b + BPB_ROOT_CLUSTER) & 0x0FFFFFFF;
        uint32_t flags = le16(b + BPB_EXT_FLAGS);
        if (flags & 0x80) {
            // Mirroring off: only the active FAT is used and kept.
            uint32_t active = flags & 0x0F;
            if (active >= numFats) {
                return FAT_ERR_NO_VOLUME;
            }
            // Moving fatStart to the active copy and keeping a single copy makes
            // fat_fatcache_flush leave the other FATs untouched.
            vol->fatStart += active * fatSize;
            vol->fatCopies = 1;
        }
        if (!fat_cluster_valid(vol, vol->rootCluster)) {
            return FAT_ERR_NO_VOLUME;
        }
        uint32_t fsInfo = le16(b + BPB_FS_INFO);
        // FSInfo must lie in the reserved area after the boot sector. Otherwise fsInfoBlock stays
        // 0, which tells FAT_Flush that there is none to update.
        if (fsInfo >= 1 && fsInfo < reserved) {
            // This load replaces the boot sector in the cache, so b must not be read from here on.
            const uint8_t *f = fat_cache_get(vol, start + fsInfo);
            if (!f) {
                return vol->lastError;
            }
            if (le32(f + FSI_LEAD) == kFsInfoLead && le32(f + FSI_STRUCT) == kFsInfoStruct &&
                le32(f + FSI_TRAIL) == kFsInfoTrail) {
                vol->fsInfoBlock = start + fsInfo;
                uint32_t count = le32(f + FSI_FREE_COUNT);
                // FSInfo is only a hint and may be stale: a count larger than the volume is
                // treated as unknown, and an invalid next-free cluster leaves the search starting
                // at 2.
                vol->freeCount = count <= vol->clusterCount ? count : kUnknown;
                uint32_t next = le32(f + FSI_NEXT_FREE);
                if (fat_cluster_valid(vol, next)) {
                    vol->freeHint = next;
                }
            }
        }
    }
    return FAT_OK;
}

uint32_t end_mark(const FAT_VOLUME *vol)
{
    return vol->fatType == 12 ? 0xFFF : vol->fatType == 16 ? 0xFFFF : 0x0FFFFFFF;
}

}   // namespace

int fat_fail(FAT_VOLUME *vol, int code)
{
    vol->lastError = code;
    return code;
}

// ---------------------------------------------------------------------------
// Block cache

int fat_cache_flush(FAT_VOLUME *vol)
{
    // The changed flag is dropped only after a successful write, so a failed flush keeps the data
    // and the next call tries again.
    if (!vol->cacheValid || !vol->cacheDirty) {
        return FAT_OK;
    }
    int rc = dev_write(vol, vol->cacheBlock, vol->cache);
    if (rc == FAT_OK) {
        vol->cacheDirty = 0;
    }
    return rc;
}

int fat_fatcache_flush(FAT_VOLUME *vol)
{
    if (!vol->fatCacheValid || !vol->fatCacheDirty) {
        return FAT_OK;
    }
    // The copies lie fatSize blocks apart. If one write fails the block stays marked as changed,
    // and a later flush writes every copy again.
    for (uint32_t i = 0; i < vol->fatCopies; i++) {
        int rc = dev_write(vol, vol->fatCacheBlock + i * vol->fatSize, vol->fatCache);
        if (rc != FAT_OK) {
            return rc;
        }
    }
    vol->fatCacheDirty = 0;
    return FAT_OK;
}

// The FAT has its own one-block cache, so following a chain does not push out the data block in
// the other one. The returned pointer is good only until a different FAT block is asked for.
uint8_t *fat_fatcache_get(FAT_VOLUME *vol, uint32_t block)
{
    if (vol->fatCacheValid && vol->fatCacheBlock == block) {
        return vol->fatCache;
    }
    if (fat_fatcache_flush(vol) != FAT_OK) {
        return nullptr;
    }
    // Marked invalid before the read, since a failed transfer may leave the buffer half
    // overwritten; it must not pass for the old block afterwards.
    vol->fatCacheValid = 0;
    if (dev_read(vol, block, 1, vol->fatCache) != FAT_OK) {
        return nullptr;
    }
    vol->fatCacheBlock = block;
    vol->fatCacheValid = 1;
    vol->fatCacheDirty = 0;
    return vol->fatCache;
}

uint8_t *fat_cache_get(FAT_VOLUME *vol, uint32_t block)
{
    if (vol->cacheValid && vol->cacheBlock == block) {
        return vol->cache;
    }
    if (fat_cache_flush(vol) != FAT_OK) {
        return nullptr;
    }
    vol->cacheValid = 0;
    if (dev_read(vol, block, 1, vol->cache) != FAT_OK) {
        return nullptr;
    }
    vol->cacheBlock = block;
    vol->cacheValid = 1;
    vol->cacheDirty = 0;
    return vol->cache;
}

uint8_t *fat_cache_claim(FAT_VOLUME *vol, uint32_t block)
{
    if (!(vol->cacheValid && vol->cacheBlock == block)) {
        if (fat_cache_flush(vol) != FAT_OK) {
            return nullptr;
        }
        // No read takes place here, so the range check that dev_read would make has to be done by
        // hand.
        if (block >= vol->dev.blocks) {
            fat_fail(vol, FAT_ERR_CORRUPT);
            return nullptr;
        }
        vol->cacheBlock = block;
        vol->cacheValid = 1;
    }
    memset(vol->cache, 0, sizeof vol->cache);
    vol->cacheDirty = 1;
    return vol->cache;
}

int fat_blocks_read(FAT_VOLUME *vol, uint32_t block, uint32_t count, uint8_t *data)
{
    if (count == 1 && vol->cacheValid && vol->cacheBlock == block) {
        memcpy(data, vol->cache, FAT_BLOCK_SIZE);
        return FAT_OK;
    }
    int rc = dev_read(vol, block, count, data);
    // The cached block may hold changes the card has not seen yet.
    if (rc == FAT_OK && vol->cacheValid && vol->cacheBlock - block < count) {
        // The unsigned subtraction tests both ends at once. For blocks 100 to 107, a cached 103
        // gives 3 and is copied over the fourth block; a cached 98 wraps to a huge number and is
        // skipped.
        memcpy(data + (vol->cacheBlock - block) * FAT_BLOCK_SIZE, vol->cache, FAT_BLOCK_SIZE);
    }
    return rc;
}

int fat_block_write(FAT_VOLUME *vol, uint32_t block, const uint8_t *data)
{
    int rc = dev_write(vol, block, data);
    // The cached copy of the same block must follow the direct write. Left changed, it would later
    // be flushed over the newer data; left unchanged, reads would return the old contents.
    if (rc == FAT_OK && vol->cacheValid && vol->cacheBlock == block) {
        memcpy(vol->cache, data, FAT_BLOCK_SIZE);
        vol->cacheDirty = 0;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// FAT entries and clusters

int fat_get_entry(FAT_VOLUME *vol, uint32_t c, uint32_t *value)
{
    if (c >= vol->clusterCount + 2) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    if (vol->fatType == 12) {
        // Two FAT12 entries share three bytes. Cluster 4 starts at byte 6 and uses the low 12 bits
        // of the pair; cluster 5 starts at byte 7 and uses the high 12.
        uint32_t off = c + c / 2;
        const uint8_t *p = fat_fatcache_get(vol, vol->fatStart + off / FAT_BLOCK_SIZE);
        if (!p) {
            return vol->lastError;
        }
        uint32_t v = p[off % FAT_BLOCK_SIZE];
        // The second byte may be in the next block: with 512-byte blocks, cluster 341 has its
        // bytes at 511 and 512. The first byte is saved in v before the cache is reused.
        p = fat_fatcache_get(vol, vol->fatStart + (off + 1) / FAT_BLOCK_SIZE);
        if (!p) {
            return vol->lastError;
        }
        v |= static_cast<uint32_t>(p[(off + 1) % FAT_BLOCK_SIZE]) << 8;
        *value = (c & 1) ? v >> 4 : v & 0xFFF;
        return FAT_OK;
    }
    uint32_t width = vol->fatType / 8;
    uint32_t off = c * width;
    const uint8_t *p = fat_fatcache_get(vol, vol->fatStart + off / FAT_BLOCK_SIZE);
    if (!p) {
        return vol->lastError;
    }
    p += off % FAT_BLOCK_SIZE;
    *value = width == 2 ? le16(p) : le32(p) & 0x0FFFFFFF;
    return FAT_OK;
}

int fat_set_entry(FAT_VOLUME *vol, uint32_t c, uint32_t value)
{
    // Entries 0 and 1 belong to no cluster; fat_get_entry lets them be read, but they are never
    // written here.
    if (c < 2 || c >= vol->clusterCount + 2) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    if (vol->fatType == 12) {
        uint32_t off = c + c / 2;
        value &= 0xFFF;
        uint8_t *p = fat_fatcache_get(vol, vol->fatStart + off / FAT_BLOCK_SIZE);
        if (!p) {
            return vol->lastError;
        }
        uint8_t &lo = p[off % FAT_BLOCK_SIZE];
        // An odd cluster shares this byte with its even neighbour, whose four bits must survive.
        // Storing 0xABC for cluster 5 puts 0xC in the upper half of byte 7 and 0xAB in byte 8.
        lo = (c & 1) ? static_cast<uint8_t>((lo & 0x0F) | (value << 4))
                     : static_cast<uint8_t>(value);
        // Must be set before the next call, which may have to write this block back to make room
        // for the following one; otherwise the first half of the entry would be lost.
        vol->fatCacheDirty = 1;
        p = fat_fatcache_get(vol, vol->fatStart + (off + 1) / FAT_BLOCK_SIZE);
        if (!p) {
            return vol->lastError;
        }
        uint8_t &hi = p[(off + 1) % FAT_BLOCK_SIZE];
        hi = (c & 1) ? static_cast<uint8_t>(value >> 4)
                     : static_cast<uint8_t>((hi & 0xF0) | (value >> 8));
        vol->fatCacheDirty = 1;
        return FAT_OK;
    }
    uint32_t width = vol->fatType / 8;
    uint32_t off = c * width;
    uint8_t *p = fat_fatcache_get(vol, vol->fatStart + off / FAT_BLOCK_SIZE);
    if (!p) {
        return vol->lastError;
    }
    p += off % FAT_BLOCK_SIZE;
    if (width == 2) {
        putLe16(p, value);
    } else {
        // The top four bits are reserved and stay as they are.
        putLe32(p, (le32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
    }
    vol->fatCacheDirty = 1;
    return FAT_OK;
}

uint32_t fat_next_cluster(FAT_VOLUME *vol, uint32_t c)
{
    uint32_t v = 0;   // set by fat_get_entry on success; GCC -O3 cannot tell
    if (fat_get_entry(vol, c, &v) != FAT_OK) {
        return 0;
    }
    uint32_t end = end_mark(vol);
    // The eight highest values all end a chain, for example 0xFFF8 to 0xFFFF on FAT16. The
    // bad-cluster mark just below them exceeds any valid cluster number and so fails the next
    // check.
    if (v >= end - 7) {
        return FAT_END_OF_CHAIN;
    }
    if (!fat_cluster_valid(vol, v)) {
        fat_fail(vol, FAT_ERR_CORRUPT);
        return 0;
    }
    return v;
}

// Only the sign of delta matters: each call moves the count by one, held between 0 and the cluster
// count. FSInfo is marked changed even when the count is unknown, because the hint may have moved.
static void count_free(FAT_VOLUME *vol, int delta)
{
    if (vol->freeCount != kUnknown) {
        if (delta < 0) {
            vol->freeCount = vol->freeCount ? vol->freeCount - 1 : 0;
        } else if (vol->freeCount < vol->clusterCount) {
            vol->freeCount++;
        }
    }
    vol->fsInfoDirty = 1;
}

uint32_t fat_alloc_cluster(FAT_VOLUME *vol, uint32_t prev)
{
    uint32_t n = vol->clusterCount;
    uint32_t start = fat_cluster_valid(vol, vol->freeHint) ? vol->freeHint - 2 : 0;
    // Tries each cluster once, starting at the hint and wrapping round: with 100 clusters and hint
    // 100 the order is 100, 101, 2, 3. The volume is called full only after this scan, never on
    // the word of freeCount.
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = 2 + (start + i) % n;
        uint32_t v;
        if (fat_get_entry(vol, c, &v) != FAT_OK) {
            return 0;
        }
        if (v != 0) {
            continue;
        }
        // End mark first, then the link: a failure in between leaves a lost
        // cluster rather than a chain into a free one.
        if (fat_set_entry(vol, c, end_mark(vol)) != FAT_OK) {
            return 0;
        }
        // Overwrites whatever prev pointed to, so prev must be the last cluster of its chain or
        // the clusters after it are lost.
        if (prev != 0 && fat_set_entry(vol, prev, c) != FAT_OK) {
            return 0;
        }
        count_free(vol, -1);
        vol->freeHint = c + 1 - 2 < n ? c + 1 : 2;
        return c;
    }
    fat_fail(vol, FAT_ERR_FULL);
    return 0;
}

// The caller must first remove the chain from its directory entry, as FAT_Open does when
// truncating, so that no entry on the card points to freed clusters.
int fat_free_chain(FAT_VOLUME *vol, uint32_t first)
{
    uint32_t c = first;
    for (uint32_t steps = 0; steps <= vol->clusterCount; steps++) {
        if (!fat_cluster_valid(vol, c)) {
            return fat_fail(vol, FAT_ERR_CORRUPT);
        }
        uint32_t v;
        int rc = fat_get_entry(vol, c, &v);
        if (rc != FAT_OK) {
            return rc;
        }
        if (v == 0) {
            // Already free: the chain came back into itself.
            return FAT_OK;
        }
        // The link was read into v beforehand, as clearing the entry destroys the only record of
        // the next cluster.
        rc = fat_set_entry(vol, c, 0);
        if (rc != FAT_OK) {
            return rc;
        }
        count_free(vol, +1);
        // Lowering the hint lets the next allocation find the freed space without going round the
        // whole FAT.
        if (c < vol->freeHint) {
            vol->freeHint = c;
        }
        if (v >= end_mark(vol) - 7) {
            return FAT_OK;
        }
        // v is not checked yet; the next pass does so, and a bad link is then reported after the
        // clusters before it have been freed.
        c = v;
    }
    return fat_fail(vol, FAT_ERR_CORRUPT);
}

int fat_zero_cluster(FAT_VOLUME *vol, uint32_t c)
{
    uint32_t block = fat_cluster_block(vol, c);
    // Each claim writes back the block before it, so only the last one is left for the final
    // flush. On success the zeros are all on the device.
    for (uint32_t i = 0; i < vol->sectorsPerCluster; i++) {
        if (!fat_cache_claim(vol, block + i)) {
            return vol->lastError;
        }
    }
    return fat_cache_flush(vol);
}

// ---------------------------------------------------------------------------
// Mounting

int FAT_Mount(FAT_VOLUME *vol, const FAT_BLOCKDEV *dev)
{
    if (!vol) {
        return FAT_ERR_NOT_MOUNTED;
    }
    // Clears any earlier state without writing it back, so a volume in use must go through
    // FAT_Unmount first.
    memset(vol, 0, sizeof *vol);
    if (!dev || !dev->read || dev->blocks == 0) {
        return fat_fail(vol, FAT_ERR_NO_VOLUME);
    }
    // The device description is copied, but ctx is only a pointer and must stay usable as long as
    // the volume is.
    vol->dev = *dev;
    vol->stampDate = kStampDate;
    vol->stampTime = kStampTime;

    const uint8_t *b = fat_cache_get(vol, 0);
    if (!b) {
        return vol->lastError;
    }
    if (b[BS_SIGNATURE] == 0x55 && b[BS_SIGNATURE + 1] == 0xAA) {
        // Copy the table out: reading a candidate boot sector reuses the cache.
        uint8_t table[4 * MBR_ENTRY];
        memcpy(table, b + MBR_TABLE, sizeof table);
        for (int i = 0; i < 4; i++) {
            const uint8_t *p = table + MBR_ENTRY * i;
            uint32_t first = le32(p + PART_FIRST);
            uint32_t count = le32(p + PART_COUNT);
            // First block 0 would be the partition table itself, and one past the device cannot be
            // read; both are skipped.
            if (!is_fat_partition(p[PART_TYPE]) || first == 0 || first >= dev->blocks) {
                continue;
            }
            // A missing or oversized partition length falls back to the rest of the device: with
            // 1000 blocks, first 100 and count 5000, the limit is 900.
            uint32_t limit = dev->blocks - first;
            if (count != 0 && count < limit) {
                limit = count;
            }
            int rc = read_boot_sector(vol, first, limit);
            // A read error ends the mount, while a partition that merely holds no usable volume
            // lets the search go on.
            if (rc == FAT_ERR_IO) {
                return rc;
            }
            if (rc == FAT_OK) {
                vol->mounted = 1;
                vol->lastError = FAT_OK;
                return FAT_OK;
            }
        }
    }
    // Without a usable partition the device is tried as one volume from block 0. This also covers
    // boot sectors, which carry the same signature as a partition table.
    int rc = read_boot_sector(vol, 0, dev->blocks);
    if (rc != FAT_OK) {
        return fat_fail(vol, rc);
    }
    vol->mounted = 1;
    vol->lastError = FAT_OK;
    return FAT_OK;
}

int FAT_Flush(FAT_VOLUME *vol)
{
    if (!vol || !vol->mounted) {
        return vol ? fat_fail(vol, FAT_ERR_NOT_MOUNTED) : FAT_ERR_NOT_MOUNTED;
    }
    // Loading FSInfo first pushes any changed data block out to the device. The FAT is written
    // next and FSInfo last, from the cache.
    if (vol->fsInfoDirty && vol->fsInfoBlock) {
        uint8_t *f = fat_cache_get(vol, vol->fsInfoBlock);
        if (!f) {
            return vol->lastError;
        }
        putLe32(f + FSI_FREE_COUNT, vol->freeCount);
        putLe32(f + FSI_NEXT_FREE, fat_cluster_valid(vol, vol->freeHint) ? vol->freeHint : kUnknown);
        vol->cacheDirty = 1;
    }
    int rc = fat_fatcache_flush(vol);
    if (rc == FAT_OK) {
        rc = fat_cache_flush(vol);
    }
    if (rc == FAT_OK) {
        // Kept set after a failure, so the next flush fills in FSInfo again.
        vol->fsInfoDirty = 0;
    }
    return rc;
}

// Files must be closed before this, since a new size or first cluster stays in the FAT_FILE until
// FAT_Close, which refuses an unmounted volume. The caches are dropped even when the flush fails,
// so those changes are gone and the result is the only sign.
int FAT_Unmount(FAT_VOLUME *vol)
{
    int rc = FAT_Flush(vol);
    if (vol) {
        vol->mounted = 0;
        vol->cacheValid = 0;
        vol->fatCacheValid = 0;
    }
    return rc;
}

// Successful reads and flushes do not reset the value, so it may describe an older failure; look
// at it only after a call has reported one.
int FAT_LastError(const FAT_VOLUME *vol)
{
    return vol ? vol->lastError : FAT_ERR_NOT_MOUNTED;
}
