// Files: open, read, write, seek, close.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace {

constexpr uint32_t kMaxFileSize = 0xFFFFFFFF;

bool file_ok(FAT_FILE *file)
{
    if (!file || !file->vol) {
        return false;
    }
    if (!file->vol->mounted) {
        fat_fail(file->vol, FAT_ERR_NOT_MOUNTED);
        return false;
    }
    if (file->mode == 0) {
        fat_fail(file->vol, FAT_ERR_ACCESS);
        return false;
    }
    return true;
}

bool writable(const FAT_FILE *file)
{
    return (file->mode & (FAT_WRITE | FAT_APPEND)) != 0;
}

// The cluster at chain position `index`, walking on from the remembered one.
// With `grow`, the chain is extended to reach it. 0 on a failure (recorded).
uint32_t cluster_at(FAT_FILE *file, uint32_t index, bool grow)
{
    FAT_VOLUME *vol = file->vol;
    if (index >= vol->clusterCount) {
        // Longer than the volume: a loop, or a size the volume cannot hold.
        fat_fail(vol, grow ? FAT_ERR_FULL : FAT_ERR_CORRUPT);
        return 0;
    }
    if (file->firstCluster == 0) {
        if (!grow) {
            fat_fail(vol, FAT_ERR_CORRUPT);
            return 0;
        }
        uint32_t c = fat_alloc_cluster(vol, 0);
        if (c == 0) {
            return 0;
        }
        file->firstCluster = c;
        file->cluster = c;
        file->clusterIndex = 0;
        file->dirty = 1;
    }
    if (file->cluster == 0 || file->clusterIndex > index) {
        if (!fat_cluster_valid(vol, file->firstCluster)) {
            fat_fail(vol, FAT_ERR_CORRUPT);
            return 0;
        }
        file->cluster = file->firstCluster;
        file->clusterIndex = 0;
    }
    while (file->clusterIndex < index) {
        uint32_t next = fat_next_cluster(vol, file->cluster);
        if (next == 0) {
            return 0;
        }
        if (next == FAT_END_OF_CHAIN) {
            // The chain may only grow past what the size needs; a chain that
            // ends before the size promises is damaged.
            uint64_t needed =
                (uint64_t{file->size} + fat_cluster_bytes(vol) - 1) / fat_cluster_bytes(vol);
            if (!grow || file->clusterIndex + 1 < needed) {
                fat_fail(vol, FAT_ERR_CORRUPT);
                return 0;
            }
            next = fat_alloc_cluster(vol, file->cluster);
            if (next == 0) {
                return 0;
            }
        }
        file->cluster = next;
        file->clusterIndex++;
    }
    return file->cluster;
}

// Writes `length` bytes from data (nullptr: zeros) at the position.
int32_t write_bytes(FAT_FILE *file, const uint8_t *data, uint32_t length)
{
    FAT_VOLUME *vol = file->vol;
    if (length > INT32_MAX) {
        length = INT32_MAX;
    }
    if (length > kMaxFileSize - file->pos) {
        length = kMaxFileSize - file->pos;
        if (length == 0) {
            fat_fail(vol, FAT_ERR_TOO_BIG);
            return -1;
        }
    }
    uint32_t clusterBytes = fat_cluster_bytes(vol);
    uint32_t done = 0;
    while (done < length) {
        uint32_t c = cluster_at(file, file->pos / clusterBytes, true);
        if (c == 0) {
            break;
        }
        uint32_t inCluster = file->pos % clusterBytes;
        uint32_t block = fat_cluster_block(vol, c) + inCluster / FAT_BLOCK_SIZE;
        uint32_t inBlock = file->pos % FAT_BLOCK_SIZE;
        uint32_t left = length - done;
        uint32_t n;
        if (data && inBlock == 0 && left >= FAT_BLOCK_SIZE) {
            // Whole blocks go straight from the caller's memory.
            uint32_t blocks = left / FAT_BLOCK_SIZE;
            uint32_t room = vol->sectorsPerCluster - inCluster / FAT_BLOCK_SIZE;
            if (blocks > room) {
                blocks = room;
            }
            uint32_t i = 0;
            for (; i < blocks; i++) {
                if (fat_block_write(vol, block + i, data + done + i * FAT_BLOCK_SIZE) != FAT_OK) {
                    break;
                }
            }
            n = i * FAT_BLOCK_SIZE;
            if (i < blocks) {
                file->pos += n;
                done += n;
                break;
            }
        } else {
            n = FAT_BLOCK_SIZE - inBlock;
            if (n > left) {
                n = left;
            }
            // A block that starts at or past the end holds nothing yet.
            uint8_t *p = (inBlock == 0 && file->pos >= file->size) ? fat_cache_claim(vol, block)
                                                                   : fat_cache_get(vol, block);
            if (!p) {
                break;
            }
            if (data) {
                memcpy(p + inBlock, data + done, n);
            } else {
                memset(p + inBlock, 0, n);
            }
            vol->cacheDirty = 1;
        }
        file->pos += n;
        done += n;
        if (file->pos > file->size) {
            file->size = file->pos;
            file->dirty = 1;
        }
    }
    if (file->pos > file->size) {
        file->size = file->pos;
        file->dirty = 1;
    }
    if (done == 0 && length > 0) {
        return -1;
    }
    return static_cast<int32_t>(done);
}

}   // namespace

int FAT_Open(FAT_VOLUME *vol, FAT_FILE *file, const char *name, int mode)
{
    if (!vol) {
        return FAT_ERR_NOT_MOUNTED;
    }
    if (!vol->mounted) {
        return fat_fail(vol, FAT_ERR_NOT_MOUNTED);
    }
    if (!file || (mode & ~(FAT_READ | FAT_WRITE | FAT_APPEND)) != 0 || mode == 0) {
        return fat_fail(vol, FAT_ERR_ACCESS);
    }
    memset(file, 0, sizeof *file);
    uint8_t raw[11];
    if (FAT_MakeRawName(name, raw) != FAT_OK) {
        return fat_fail(vol, FAT_ERR_NAME);
    }
    if (raw[0] == '.') {
        return fat_fail(vol, FAT_ERR_IS_DIR);
    }
    uint32_t dir = fat_cwd_first(vol);
    uint8_t e[32];
    FAT_ENTRYPOS pos;
    int rc = fat_find(vol, dir, raw, e, &pos);
    bool write = (mode & (FAT_WRITE | FAT_APPEND)) != 0;
    if (rc == FAT_ERR_NOT_FOUND && write) {
        rc = fat_create_entry(vol, dir, raw, FAT_ATTR_ARCHIVE, 0, &pos);
        if (rc != FAT_OK) {
            return rc;
        }
        rc = FAT_Flush(vol);
        if (rc != FAT_OK) {
            return rc;
        }
        memset(e, 0, sizeof e);
    } else if (rc != FAT_OK) {
        return rc;
    } else {
        if (e[11] & FAT_ATTR_DIRECTORY) {
            return fat_fail(vol, FAT_ERR_IS_DIR);
        }
        if (write && (e[11] & FAT_ATTR_READ_ONLY)) {
            return fat_fail(vol, FAT_ERR_ACCESS);
        }
    }
    uint32_t first = fat_entry_cluster(vol, e);
    uint32_t size = le32(e + 28);
    if (mode & FAT_WRITE) {
        // Truncate: the entry first, then the chain.
        uint8_t *p = fat_cache_get(vol, pos.block);
        if (!p) {
            return vol->lastError;
        }
        uint8_t *d = p + pos.index * 32;
        fat_set_entry_cluster(d, 0);
        putLe32(d + 28, 0);
        vol->cacheDirty = 1;
        rc = fat_cache_flush(vol);
        if (rc != FAT_OK) {
            return rc;
        }
        if (fat_cluster_valid(vol, first)) {
            // A damaged chain is dropped as far as it goes.
            fat_free_chain(vol, first);
        }
        rc = FAT_Flush(vol);
        if (rc != FAT_OK) {
            return rc;
        }
        first = 0;
        size = 0;
        file->dirty = 1;
    } else if (first != 0 && !fat_cluster_valid(vol, first)) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    file->vol = vol;
    file->mode = static_cast<uint8_t>(mode);
    file->firstCluster = first;
    file->size = size;
    file->pos = (mode & FAT_APPEND) ? size : 0;
    file->dirBlock = pos.block;
    file->dirIndex = pos.index;
    return FAT_OK;
}

// Blocks from block `first` of the file's current cluster on to the end of
// the run of clusters that follow it on the card, `most` at most. Walks the
// file's position in the chain along as a read of those blocks would; a
// broken link only ends the run (the next step of the read reports it).
static uint32_t contiguous_blocks(FAT_FILE *file, uint32_t first, uint32_t most)
{
    FAT_VOLUME *vol = file->vol;
    uint32_t perCluster = vol->sectorsPerCluster;
    uint32_t blocks = perCluster - first;
    while (blocks < most) {
        uint32_t next = fat_next_cluster(vol, file->cluster);
        if (next != file->cluster + 1) {
            break;
        }
        file->cluster = next;
        file->clusterIndex++;
        blocks += perCluster;
    }
    return blocks;
}

int32_t FAT_Read(FAT_FILE *file, void *data, uint32_t length)
{
    if (!file_ok(file)) {
        return -1;
    }
    FAT_VOLUME *vol = file->vol;
    if (!(file->mode & FAT_READ) || (!data && length > 0)) {
        fat_fail(vol, FAT_ERR_ACCESS);
        return -1;
    }
    uint8_t *out = static_cast<uint8_t *>(data);
    if (length > INT32_MAX) {
        length = INT32_MAX;
    }
    uint32_t left = file->size - file->pos;
    if (length > left) {
        length = left;
    }
    uint32_t clusterBytes = fat_cluster_bytes(vol);
    uint32_t done = 0;
    while (done < length) {
        uint32_t c = cluster_at(file, file->pos / clusterBytes, false);
        if (c == 0) {
            break;
        }
        uint32_t inCluster = file->pos % clusterBytes;
        uint32_t block = fat_cluster_block(vol, c) + inCluster / FAT_BLOCK_SIZE;
        uint32_t inBlock = file->pos % FAT_BLOCK_SIZE;
        uint32_t want = length - done;
        uint32_t n;
        if (inBlock == 0 && want >= FAT_BLOCK_SIZE) {
            // Whole blocks straight into the caller's memory in one transfer:
            // the rest of this cluster and of the clusters that follow it on
            // the card; the FAT block stays in the cache.
            uint32_t blocks = want / FAT_BLOCK_SIZE;
            uint32_t room = contiguous_blocks(file, inCluster / FAT_BLOCK_SIZE, blocks);
            if (blocks > room) {
                blocks = room;
            }
            if (fat_blocks_read(vol, block, blocks, out + done) != FAT_OK) {
                break;
            }
            n = blocks * FAT_BLOCK_SIZE;
            file->pos += n;
            done += n;
        } else {
            const uint8_t *p = fat_cache_get(vol, block);
            if (!p) {
                break;
            }
            n = FAT_BLOCK_SIZE - inBlock;
            if (n > want) {
                n = want;
            }
            memcpy(out + done, p + inBlock, n);
            file->pos += n;
            done += n;
        }
    }
    if (done == 0 && length > 0) {
        return -1;
    }
    return static_cast<int32_t>(done);
}

int32_t FAT_Write(FAT_FILE *file, const void *data, uint32_t length)
{
    if (!file_ok(file)) {
        return -1;
    }
    if (!writable(file) || (!data && length > 0)) {
        fat_fail(file->vol, FAT_ERR_ACCESS);
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    return write_bytes(file, static_cast<const uint8_t *>(data), length);
}

int FAT_Seek(FAT_FILE *file, uint32_t position)
{
    if (!file_ok(file)) {
        return file && file->vol ? file->vol->lastError : FAT_ERR_NOT_MOUNTED;
    }
    if (position <= file->size) {
        file->pos = position;
        return FAT_OK;
    }
    if (!writable(file)) {
        return fat_fail(file->vol, FAT_ERR_ACCESS);
    }
    file->pos = file->size;
    while (file->pos < position) {
        int32_t n = write_bytes(file, nullptr, position - file->pos);
        if (n <= 0) {
            return file->vol->lastError;
        }
    }
    return FAT_OK;
}

uint32_t FAT_Length(const FAT_FILE *file)
{
    return file ? file->size : 0;
}

int FAT_Close(FAT_FILE *file)
{
    if (!file_ok(file)) {
        return file && file->vol ? file->vol->lastError : FAT_ERR_NOT_MOUNTED;
    }
    FAT_VOLUME *vol = file->vol;
    file->mode = 0;
    if (file->dirty) {
        // The chain reaches the card before the entry that gives the size: a
        // power cut between them leaves lost clusters, never a file longer
        // than its chain.
        if (fat_fatcache_flush(vol) != FAT_OK) {
            return vol->lastError;
        }
        uint8_t *p = fat_cache_get(vol, file->dirBlock);
        if (!p) {
            return vol->lastError;
        }
        uint8_t *e = p + (file->dirIndex % FAT_DIRENTS_PER_BLOCK) * FAT_DIRENT_SIZE;
        fat_set_entry_cluster(e, file->firstCluster);
        putLe32(e + 28, file->size);
        putLe16(e + 22, vol->stampTime);
        putLe16(e + 24, vol->stampDate);
        putLe16(e + 18, vol->stampDate);
        e[11] |= FAT_ATTR_ARCHIVE;
        vol->cacheDirty = 1;
        file->dirty = 0;
    }
    return FAT_Flush(vol);
}
