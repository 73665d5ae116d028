// What the file system's own files share; not for the firmware.
#pragma once

#include <cstdint>

#include "lib/base/byte_order.h"
#include "lib/fat/fat.h"

enum { FAT_DIRENT_SIZE = 32, FAT_DIRENTS_PER_BLOCK = FAT_BLOCK_SIZE / FAT_DIRENT_SIZE };
enum { FAT_ATTR_LONG_NAME = 0x0F };
// Chain values at or above this (after fat_is_end) end a chain.
enum : uint32_t { FAT_END_OF_CHAIN = 0xFFFFFFFFu };

// Records the failure in the volume and returns it.
int fat_fail(FAT_VOLUME *vol, int code);

// ---------------------------------------------------------------------------
// The block cache and direct block access (fat_volume.cpp). Block numbers
// are absolute on the device.

// Loads `block` into the cache (writing back what was there) and returns the
// cache, or nullptr on a failure already recorded.
uint8_t *fat_cache_get(FAT_VOLUME *vol, uint32_t block);
// Takes the cache for `block` without reading it: zero-filled and marked
// changed, for a block that is about to be written from its start.
uint8_t *fat_cache_claim(FAT_VOLUME *vol, uint32_t block);
// Writes back the cached block if it changed.
int fat_cache_flush(FAT_VOLUME *vol);
// The same pair for FAT blocks; a changed FAT block goes to every copy.
uint8_t *fat_fatcache_get(FAT_VOLUME *vol, uint32_t block);
int fat_fatcache_flush(FAT_VOLUME *vol);
// Whole blocks straight to or from the caller's memory, kept coherent with
// the cache.
int fat_blocks_read(FAT_VOLUME *vol, uint32_t block, uint32_t count, uint8_t *data);
int fat_block_write(FAT_VOLUME *vol, uint32_t block, const uint8_t *data);

// ---------------------------------------------------------------------------
// Clusters and the FAT (fat_volume.cpp).

inline uint32_t fat_cluster_bytes(const FAT_VOLUME *vol)
{
    return static_cast<uint32_t>(vol->sectorsPerCluster) * FAT_BLOCK_SIZE;
}
inline bool fat_cluster_valid(const FAT_VOLUME *vol, uint32_t c)
{
    return c >= 2 && c - 2 < vol->clusterCount;
}
// First block of a valid cluster.
inline uint32_t fat_cluster_block(const FAT_VOLUME *vol, uint32_t c)
{
    return vol->dataStart + (c - 2) * vol->sectorsPerCluster;
}
// The cluster after c: a valid cluster, or FAT_END_OF_CHAIN. A free, bad,
// reserved or out-of-range value is FAT_ERR_CORRUPT (returned as 0 with the
// error recorded; also 0 on an I/O error).
uint32_t fat_next_cluster(FAT_VOLUME *vol, uint32_t c);
// Raw FAT entry access.
int fat_get_entry(FAT_VOLUME *vol, uint32_t c, uint32_t *value);
int fat_set_entry(FAT_VOLUME *vol, uint32_t c, uint32_t value);
// Takes a free cluster, marks it as the end of a chain and links it after
// `prev` (0 = a new chain). Returns the cluster, or 0 with the error recorded.
uint32_t fat_alloc_cluster(FAT_VOLUME *vol, uint32_t prev);
// Frees the chain from `first` on (bounded by the cluster count).
int fat_free_chain(FAT_VOLUME *vol, uint32_t first);
// Writes zeros over a whole cluster.
int fat_zero_cluster(FAT_VOLUME *vol, uint32_t c);
// The root directory's first cluster for cluster-chained directories: the
// FAT32 root, or 0 for the fixed root of FAT12/16.
inline uint32_t fat_root_first(const FAT_VOLUME *vol)
{
    return vol->fatType == 32 ? vol->rootCluster : 0;
}

// ---------------------------------------------------------------------------
// Directories (fat_dir.cpp).

// Where a directory entry lives.
struct FAT_ENTRYPOS {
    uint32_t block;
    uint16_t index;   // entry within the block
};

// Looks up a raw name in the directory starting at `first` (0 = fixed root).
// FAT_OK with a copy of the 32-byte entry and its place, or an error.
int fat_find(FAT_VOLUME *vol, uint32_t first, const uint8_t raw[11], uint8_t entry[32],
             FAT_ENTRYPOS *pos);
// Creates an entry in the directory `first` for a name that is not there
// yet (FAT_ERR_EXISTS when it is), taking a free slot or growing the
// directory. The entry is filled with the name, attr, first cluster, size 0
// and the volume's stamp.
int fat_create_entry(FAT_VOLUME *vol, uint32_t first, const uint8_t raw[11], uint8_t attr,
                     uint32_t cluster, FAT_ENTRYPOS *pos);
// Fills a 32-byte entry (name, attr, cluster, size, stamps).
void fat_fill_entry(const FAT_VOLUME *vol, uint8_t *e, const uint8_t raw[11], uint8_t attr,
                    uint32_t cluster, uint32_t size);
// The current directory as a directory's first cluster (0 = fixed root).
inline uint32_t fat_cwd_first(const FAT_VOLUME *vol)
{
    return vol->cwdCluster ? vol->cwdCluster : fat_root_first(vol);
}
inline uint32_t fat_entry_cluster(const FAT_VOLUME *vol, const uint8_t *e)
{
    uint32_t c = le16(e + 26);
    if (vol->fatType == 32) {
        c |= static_cast<uint32_t>(le16(e + 20)) << 16;
    }
    return c;
}
inline void fat_set_entry_cluster(uint8_t *e, uint32_t c)
{
    putLe16(e + 26, c);
    putLe16(e + 20, c >> 16);
}
