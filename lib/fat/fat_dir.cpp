// Directories: 8.3 names, lookup, creating and removing entries, mkdir,
// chdir and the directory walk.
#include <cstring>

#include "lib/fat/fat_private.h"

namespace {

// A directory never holds more entries than this; a chain that goes on past
// it is broken.
constexpr uint32_t kMaxDirEntries = 65536;
// The longest long name takes 20 entries.
constexpr int kMaxLongEntries = 20;

// Only ASCII letters are folded; bytes from 0x80 up depend on a code page and stay as they are.
uint8_t upper(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

bool name_char_ok(uint8_t c)
{
    if (c <= 0x20 || c == 0x7F) {
        return false;
    }
    return strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool same_name(const uint8_t *a, const uint8_t *b)
{
    for (int i = 0; i < 11; i++) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// The first byte is enough, because FAT_MakeRawName refuses every name that starts with a dot
// except "." and "..".
bool is_dot_name(const uint8_t raw[11])
{
    return raw[0] == '.';
}

// The block holding the walk's entry `index`: 1 with the block, 0 past the
// directory's end, -1 on an error (recorded). `cluster` is the cluster of
// chain position `steps` (or 0 for the fixed root).
int dir_block(FAT_DIR *d, uint32_t *block)
{
    FAT_VOLUME *vol = d->vol;
    // The fixed root has no cluster chain: its blocks lie in a row and its end is the entry count
    // alone.
    if (d->cluster == 0) {
        if (d->index >= vol->rootEntries) {
            return 0;
        }
        *block = vol->rootStart + d->index / FAT_DIRENTS_PER_BLOCK;
        return 1;
    }
    // With 4 sectors per cluster and 16 entries per block, a cluster holds 64 entries. Index 150
    // is then chain position 2, and (150 % 64) / 16 = 1 selects that cluster's second block. The
    // walk only goes forward, so index must never be set back without a fresh dir_start.
    uint32_t perCluster = vol->sectorsPerCluster * FAT_DIRENTS_PER_BLOCK;
    while (d->index / perCluster > d->steps) {
        uint32_t next = fat_next_cluster(vol, d->cluster);
        if (next == 0) {
            return -1;
        }
        // d->cluster is left on the last real cluster, which scan_dir hands on as the place to
        // extend the chain. This test comes before the size limit, so a directory that ends
        // exactly at the limit is still valid.
        if (next == FAT_END_OF_CHAIN) {
            return 0;
        }
        // This is also what stops a chain that loops back on itself.
        if (d->index >= kMaxDirEntries) {
            fat_fail(vol, FAT_ERR_CORRUPT);
            return -1;
        }
        d->cluster = next;
        d->steps++;
    }
    *block = fat_cluster_block(vol, d->cluster) + (d->index % perCluster) / FAT_DIRENTS_PER_BLOCK;
    return 1;
}

void dir_start(FAT_DIR *d, FAT_VOLUME *vol, uint32_t first)
{
    d->vol = vol;
    d->cluster = first;
    d->index = 0;
    d->steps = 0;
}

// What one pass over a directory found.
struct Scan {
    bool found;
    uint8_t entry[FAT_DIRENT_SIZE];
    FAT_ENTRYPOS pos;
    FAT_ENTRYPOS longPos[kMaxLongEntries];   // the long-name entries before it
    // Restarted at every deleted or short entry, so when a match is found it covers only the
    // long-name entries directly before it.
    int longCount;
    bool haveFree;
    FAT_ENTRYPOS freePos;
    // Stays 0 when an end marker stopped the walk, and for the fixed root, which cannot grow.
    uint32_t lastCluster;   // the chain's last cluster when the walk ran off its end
    uint32_t entries;   // entries walked
};

// Walks the directory `first` looking for `raw` (nullptr: only free slots)
// up to its end marker.
int scan_dir(FAT_VOLUME *vol, uint32_t first, const uint8_t *raw, Scan *s)
{
    // entry and pos mean something only when found is set, and freePos only when haveFree is set.
    // A match returns at once, so entries is not filled in that case.
    s->found = false;
    s->longCount = 0;
    s->haveFree = false;
    s->lastCluster = 0;
    FAT_DIR d;
    dir_start(&d, vol, first);
    bool afterLong = false;
    for (;;) {
        uint32_t block;
        int r = dir_block(&d, &block);
        if (r < 0) {
            return vol->lastError;
        }
        if (r == 0) {
            s->lastCluster = d.cluster;
            s->entries = d.index;
            return FAT_OK;
        }
        // p points into the volume's single directory cache block, so it is fetched again for each
        // entry and must not be kept across another fat_cache_get.
        const uint8_t *p = fat_cache_get(vol, block);
        if (!p) {
            return vol->lastError;
        }
        uint16_t slot = static_cast<uint16_t>(d.index % FAT_DIRENTS_PER_BLOCK);
        const uint8_t *e = p + slot * FAT_DIRENT_SIZE;
        FAT_ENTRYPOS here = {block, slot};
        // 0x00 means that this slot and all after it are unused. An earlier deleted slot is
        // preferred, so the directory is not stretched while it has gaps.
        if (e[0] == 0x00) {
            if (!s->haveFree) {
                s->haveFree = true;
                s->freePos = here;
            }
            s->entries = d.index;
            return FAT_OK;
        }
        if (e[0] == 0xE5) {
            // A free slot right behind a live long name would be taken for
            // that name's short entry, so it is left alone.
            if (!s->haveFree && !afterLong) {
                s->haveFree = true;
                s->freePos = here;
            }
            // The deleted slot now separates the long name from what follows. After a long name
            // and two deleted slots, the first is passed over and the second may be used.
            afterLong = false;
            s->longCount = 0;
        } else if ((e[11] & 0x3F) == FAT_ATTR_LONG_NAME) {
            if (s->longCount < kMaxLongEntries) {
                s->longPos[s->longCount++] = here;
            }
            afterLong = true;
        } else {
            // A volume label is left out of the comparison, since it may hold the same 11 bytes as
            // a file name.
            if (raw && !(e[11] & FAT_ATTR_VOLUME_ID)) {
                uint8_t name[11];
                memcpy(name, e, 11);
                // A stored 0x05 stands for a real first byte of 0xE5. The comparison uses the real
                // byte, so callers must convert their key the same way before they pass it as raw.
                if (name[0] == 0x05) {
                    name[0] = 0xE5;
                }
                if (same_name(name, raw)) {
                    s->found = true;
                    memcpy(s->entry, e, FAT_DIRENT_SIZE);
                    s->pos = here;
                    return FAT_OK;
                }
            }
            afterLong = false;
            s->longCount = 0;
        }
        d.index++;
    }
}

int mark_deleted(FAT_VOLUME *vol, FAT_ENTRYPOS pos)
{
    // Only the cached copy changes here; the caller has to flush it.
    uint8_t *p = fat_cache_get(vol, pos.block);
    if (!p) {
        return vol->lastError;
    }
    p[pos.index * FAT_DIRENT_SIZE] = 0xE5;
    vol->cacheDirty = 1;
    return FAT_OK;
}

// Whether the directory starting at `first` holds only "." and "..".
int dir_is_empty(FAT_VOLUME *vol, uint32_t first, bool *empty)
{
    FAT_DIR d;
    dir_start(&d, vol, first);
    FAT_DIRENT e;
    int r;
    *empty = true;
    // FAT_DirNext passes over deleted, long-name and label entries, so a directory with only such
    // leftovers counts as empty.
    while ((r = FAT_DirNext(&d, &e)) == 1) {
        if (!is_dot_name(e.name)) {
            *empty = false;
            return FAT_OK;
        }
    }
    return r < 0 ? vol->lastError : FAT_OK;
}

bool mounted(FAT_VOLUME *vol)
{
    // Without a volume there is nowhere to record an error, which is why the callers return
    // FAT_ERR_NOT_MOUNTED themselves for a null one.
    if (!vol) {
        return false;
    }
    if (!vol->mounted) {
        fat_fail(vol, FAT_ERR_NOT_MOUNTED);
        return false;
    }
    return true;
}

// The directory a chdir-style entry leads to, as cwdCluster (0 = root).
uint32_t as_cwd(const FAT_VOLUME *vol, uint32_t cluster)
{
    // On FAT32 the root has a cluster number of its own. Folding it to 0 gives the root one form,
    // which chdir_one tests for ".." and FAT_MkDir stores in a new ".." entry.
    return cluster == fat_root_first(vol) ? 0 : cluster;
}

// One step of FAT_ChDir.
int chdir_one(FAT_VOLUME *vol, const char *name)
{
    uint8_t raw[11];
    if (FAT_MakeRawName(name, raw) != FAT_OK) {
        return fat_fail(vol, FAT_ERR_NAME);
    }
    // "." stays where it is. The blank second byte tells it from "..", which also starts with a
    // dot.
    if (raw[1] == ' ' && raw[0] == '.') {
        return FAT_OK;
    }
    // The root holds no ".." entry, so a lookup would fail.
    if (vol->cwdCluster == 0 && is_dot_name(raw)) {
        return FAT_OK;   // ".." of the root is the root
    }
    uint8_t e[FAT_DIRENT_SIZE] = {};   // filled by fat_find; GCC -O3 cannot tell
    FAT_ENTRYPOS pos;
    int rc = fat_find(vol, fat_cwd_first(vol), raw, e, &pos);
    if (rc != FAT_OK) {
        return rc;
    }
    if (!(e[11] & FAT_ATTR_DIRECTORY)) {
        return fat_fail(vol, FAT_ERR_NOT_DIR);
    }
    uint32_t c = fat_entry_cluster(vol, e);
    // A ".." entry with cluster 0 means that the parent is the root. For an ordinary name 0 gets
    // no such meaning and goes on to the validity check.
    if (c == 0 && is_dot_name(raw)) {
        vol->cwdCluster = 0;
        return FAT_OK;
    }
    if (!fat_cluster_valid(vol, c)) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    vol->cwdCluster = as_cwd(vol, c);
    return FAT_OK;
}

}   // namespace

int FAT_MakeRawName(const char *name, uint8_t raw[11])
{
    memset(raw, ' ', 11);
    if (!name) {
        return FAT_ERR_NAME;
    }
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        memcpy(raw, name, strlen(name));
        return FAT_OK;
    }
    int n = 0;
    // ext is -1 until the dot is seen and then counts extension characters. "VOXA1.BIN" ends with
    // n = 5 and ext = 3, the three letters at raw[8] to raw[10].
    int ext = -1;
    for (const char *p = name; *p; p++) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == '.') {
            // Refuses a second dot and a leading one, so "a.b.c" and ".txt" fail. "README." passes
            // and gets a blank extension, the same raw name as "README".
            if (ext >= 0 || n == 0) {
                return FAT_ERR_NAME;
            }
            ext = 0;
            continue;
        }
        if (!name_char_ok(c)) {
            return FAT_ERR_NAME;
        }
        if (ext < 0) {
            if (n == 8) {
                return FAT_ERR_NAME;
            }
            raw[n++] = upper(c);
        } else {
            if (ext == 3) {
                return FAT_ERR_NAME;
            }
            raw[8 + ext++] = upper(c);
        }
    }
    if (n == 0) {
        return FAT_ERR_NAME;
    }
    if (raw[0] == 0xE5) {
        raw[0] = 0x05;   // 0xE5 marks a deleted entry; stored as 0x05
    }
    return FAT_OK;
}

int fat_find(FAT_VOLUME *vol, uint32_t first, const uint8_t raw[11], uint8_t entry[32],
             FAT_ENTRYPOS *pos)
{
    uint8_t key[11];
    memcpy(key, raw, 11);
    // Undoes the stored form that FAT_MakeRawName gives, because scan_dir compares real first
    // bytes.
    if (key[0] == 0x05) {
        key[0] = 0xE5;
    }
    Scan s;
    int rc = scan_dir(vol, first, key, &s);
    if (rc != FAT_OK) {
        return rc;
    }
    if (!s.found) {
        return fat_fail(vol, FAT_ERR_NOT_FOUND);
    }
    memcpy(entry, s.entry, FAT_DIRENT_SIZE);
    *pos = s.pos;
    return FAT_OK;
}

void fat_fill_entry(const FAT_VOLUME *vol, uint8_t *e, const uint8_t raw[11], uint8_t attr,
                    uint32_t cluster, uint32_t size)
{
    // The fields not set below stay 0. Nothing is marked dirty here: when e lies in the cache, the
    // caller sets cacheDirty.
    memset(e, 0, FAT_DIRENT_SIZE);
    memcpy(e, raw, 11);
    e[11] = attr;
    putLe16(e + 14, vol->stampTime);   // created
    putLe16(e + 16, vol->stampDate);
    putLe16(e + 18, vol->stampDate);   // last access
    putLe16(e + 22, vol->stampTime);   // last write
    putLe16(e + 24, vol->stampDate);
    fat_set_entry_cluster(e, cluster);
    putLe32(e + 28, size);
}

int fat_create_entry(FAT_VOLUME *vol, uint32_t first, const uint8_t raw[11], uint8_t attr,
                     uint32_t cluster, FAT_ENTRYPOS *pos)
{
    uint8_t key[11];
    memcpy(key, raw, 11);
    if (key[0] == 0x05) {
        key[0] = 0xE5;
    }
    Scan s;
    int rc = scan_dir(vol, first, key, &s);
    if (rc != FAT_OK) {
        return rc;
    }
    if (s.found) {
        return fat_fail(vol, FAT_ERR_EXISTS);
    }
    if (!s.haveFree) {
        // The directory can grow only if it has a chain whose last cluster is known and it is
        // below the entry limit. A full fixed root ends here even when the volume has free
        // clusters.
        if (first == 0 || s.lastCluster == 0 || s.entries >= kMaxDirEntries) {
            return fat_fail(vol, FAT_ERR_FULL);
        }
        uint32_t c = fat_alloc_cluster(vol, s.lastCluster);
        if (c == 0) {
            return vol->lastError;
        }
        // The new cluster must read as zeros: the 0x00 after the new entry is the directory's end
        // marker, and old data there would be taken for entries.
        rc = fat_zero_cluster(vol, c);
        if (rc != FAT_OK) {
            return rc;
        }
        s.freePos.block = fat_cluster_block(vol, c);
        s.freePos.index = 0;
    }
    uint8_t *p = fat_cache_get(vol, s.freePos.block);
    if (!p) {
        return vol->lastError;
    }
    fat_fill_entry(vol, p + s.freePos.index * FAT_DIRENT_SIZE, raw, attr, cluster, 0);
    // The entry is only in the cache when this returns; FAT_MkDir flushes afterwards.
    vol->cacheDirty = 1;
    *pos = s.freePos;
    return FAT_OK;
}

// ---------------------------------------------------------------------------

int FAT_Remove(FAT_VOLUME *vol, const char *name)
{
    if (!mounted(vol)) {
        return vol ? vol->lastError : FAT_ERR_NOT_MOUNTED;
    }
    uint8_t raw[11];
    if (FAT_MakeRawName(name, raw) != FAT_OK) {
        return fat_fail(vol, FAT_ERR_NAME);
    }
    if (is_dot_name(raw)) {
        return fat_fail(vol, FAT_ERR_ACCESS);
    }
    if (raw[0] == 0x05) {
        raw[0] = 0xE5;
    }
    Scan s;
    int rc = scan_dir(vol, fat_cwd_first(vol), raw, &s);
    if (rc != FAT_OK) {
        return rc;
    }
    if (!s.found) {
        return fat_fail(vol, FAT_ERR_NOT_FOUND);
    }
    uint8_t attr = s.entry[11];
    if (attr & FAT_ATTR_READ_ONLY) {
        return fat_fail(vol, FAT_ERR_ACCESS);
    }
    uint32_t c = fat_entry_cluster(vol, s.entry);
    // Cluster 0 is normal for an empty file, which has no chain to free. A directory has at least
    // the cluster with its "." and "..", so 0 is refused for it below.
    if (c != 0 && !fat_cluster_valid(vol, c)) {
        return fat_fail(vol, FAT_ERR_CORRUPT);
    }
    if (attr & FAT_ATTR_DIRECTORY) {
        if (c == 0) {
            return fat_fail(vol, FAT_ERR_CORRUPT);
        }
        bool empty;
        // This walk reuses the directory cache. The entry and its positions are copies in s, so
        // they remain usable afterwards.
        rc = dir_is_empty(vol, c, &empty);
        if (rc != FAT_OK) {
            return rc;
        }
        if (!empty) {
            return fat_fail(vol, FAT_ERR_NOT_EMPTY);
        }
    }
    // The entry goes first, its long name with it, then the chain: a failure
    // in between leaves lost clusters, never an entry on freed ones.
    rc = mark_deleted(vol, s.pos);
    // A long name may begin in an earlier block than its short entry, so each part is deleted
    // through its own recorded position.
    for (int i = 0; rc == FAT_OK && i < s.longCount; i++) {
        rc = mark_deleted(vol, s.longPos[i]);
    }
    if (rc == FAT_OK) {
        // Flushing before the chain is freed is what makes that order hold on the card and not
        // just in memory.
        rc = fat_cache_flush(vol);
    }
    if (rc == FAT_OK && c != 0) {
        rc = fat_free_chain(vol, c);
    }
    if (rc != FAT_OK) {
        return rc;
    }
    return FAT_Flush(vol);
}

int FAT_MkDir(FAT_VOLUME *vol, const char *name)
{
    if (!mounted(vol)) {
        return vol ? vol->lastError : FAT_ERR_NOT_MOUNTED;
    }
    uint8_t raw[11];
    if (FAT_MakeRawName(name, raw) != FAT_OK) {
        return fat_fail(vol, FAT_ERR_NAME);
    }
    if (is_dot_name(raw)) {
        return fat_fail(vol, FAT_ERR_EXISTS);
    }
    uint32_t parent = fat_cwd_first(vol);
    uint8_t e[FAT_DIRENT_SIZE];
    FAT_ENTRYPOS pos;
    int rc = fat_find(vol, parent, raw, e, &pos);
    if (rc == FAT_OK) {
        return fat_fail(vol, FAT_ERR_EXISTS);
    }
    // Only "not found" lets the work go on; a read error must not be taken for a free name.
    if (rc != FAT_ERR_NOT_FOUND) {
        return rc;
    }
    uint32_t c = fat_alloc_cluster(vol, 0);
    if (c == 0) {
        return vol->lastError;
    }
    rc = fat_zero_cluster(vol, c);
    if (rc == FAT_OK) {
        uint8_t *p = fat_cache_get(vol, fat_cluster_block(vol, c));
        if (!p) {
            rc = vol->lastError;
        } else {
            uint8_t dot[11], dotdot[11];
            FAT_MakeRawName(".", dot);
            FAT_MakeRawName("..", dotdot);
            // ".." of a directory in the root holds 0, on FAT32 too.
            fat_fill_entry(vol, p, dot, FAT_ATTR_DIRECTORY, c, 0);
            fat_fill_entry(vol, p + FAT_DIRENT_SIZE, dotdot, FAT_ATTR_DIRECTORY, vol->cwdCluster,
                           0);
            // Must be set before fat_create_entry, which loads the parent's block into the same
            // cache; without the mark "." and ".." would be lost. The parent gets its entry last,
            // so it never names a directory that has not been filled in.
            vol->cacheDirty = 1;
            rc = fat_create_entry(vol, parent, raw, FAT_ATTR_DIRECTORY, c, &pos);
        }
    }
    if (rc != FAT_OK) {
        // The clean-up below may record errors of its own, so the first one is saved and put back
        // as the result.
        int err = vol->lastError;
        fat_free_chain(vol, c);
        FAT_Flush(vol);
        return fat_fail(vol, err ? err : rc);
    }
    return FAT_Flush(vol);
}

int FAT_ChDir(FAT_VOLUME *vol, const char *name)
{
    if (!mounted(vol)) {
        return vol ? vol->lastError : FAT_ERR_NOT_MOUNTED;
    }
    if (!name) {
        return fat_fail(vol, FAT_ERR_NAME);
    }
    // chdir_one moves the current directory after every name, so a path that fails halfway needs
    // the starting point to return to.
    uint32_t saved = vol->cwdCluster;
    const char *p = name;
    if (*p == '/' || *p == 0) {
        vol->cwdCluster = 0;
    }
    while (*p) {
        // Repeated and trailing slashes are skipped, so "a//b/" is walked as "a", then "b".
        while (*p == '/') {
            p++;
        }
        if (!*p) {
            break;
        }
        char part[13];
        size_t n = 0;
        while (p[n] && p[n] != '/') {
            n++;
        }
        // The longest 8.3 name has 8 + 1 + 3 = 12 characters, which fills part with its
        // terminator; 13 or more is refused before the copy.
        if (n >= sizeof part) {
            vol->cwdCluster = saved;
            return fat_fail(vol, FAT_ERR_NAME);
        }
        memcpy(part, p, n);
        part[n] = 0;
        p += n;
        int rc = chdir_one(vol, part);
        if (rc != FAT_OK) {
            vol->cwdCluster = saved;
            return rc;
        }
    }
    return FAT_OK;
}

int FAT_DirOpen(FAT_VOLUME *vol, FAT_DIR *dir)
{
    if (!mounted(vol)) {
        return vol ? vol->lastError : FAT_ERR_NOT_MOUNTED;
    }
    if (!dir) {
        return fat_fail(vol, FAT_ERR_ACCESS);
    }
    // The walk keeps its own position from here on, so a later FAT_ChDir does not redirect it.
    dir_start(dir, vol, fat_cwd_first(vol));
    return FAT_OK;
}

int FAT_DirNext(FAT_DIR *dir, FAT_DIRENT *entry)
{
    if (!dir || !dir->vol || !entry) {
        return -1;
    }
    FAT_VOLUME *vol = dir->vol;
    if (!mounted(vol)) {
        return -1;
    }
    // Bounded by dir_block: the fixed root's size, or the chain's length up to
    // the most entries a directory may hold.
    while (dir->index != UINT32_MAX) {
        uint32_t block;
        int r = dir_block(dir, &block);
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            break;
        }
        const uint8_t *p = fat_cache_get(vol, block);
        if (!p) {
            return -1;
        }
        const uint8_t *e = p + (dir->index % FAT_DIRENTS_PER_BLOCK) * FAT_DIRENT_SIZE;
        if (e[0] == 0x00) {
            break;
        }
        // Moves on before the entry is judged, so that skipped entries and returned ones are both
        // passed. e still points at the current entry.
        dir->index++;
        if (e[0] == 0xE5 || (e[11] & 0x3F) == FAT_ATTR_LONG_NAME || (e[11] & FAT_ATTR_VOLUME_ID)) {
            continue;
        }
        memcpy(entry->name, e, 11);
        if (entry->name[0] == 0x05) {
            entry->name[0] = 0xE5;
        }
        entry->attr = e[11];
        entry->size = le32(e + 28);
        entry->firstCluster = fat_entry_cluster(vol, e);
        return 1;
    }
    // Makes the end permanent: further calls return 0 until FAT_DirOpen starts a new walk. The
    // error returns above do not set it.
    dir->index = UINT32_MAX;
    return 0;
}

void FAT_EntryName(const uint8_t raw[11], char *out)
{
    int n = 0;
    int end = 8;
    // Only trailing blanks are padding; a blank inside the name is kept.
    while (end > 0 && raw[end - 1] == ' ') {
        end--;
    }
    for (int i = 0; i < end; i++) {
        // Takes both forms of the first byte: a stored 0x05 becomes 0xE5, and the 0xE5 that
        // FAT_DirNext has already restored is copied as it is.
        out[n++] = static_cast<char>(i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]);
    }
    int extEnd = 11;
    while (extEnd > 8 && raw[extEnd - 1] == ' ') {
        extEnd--;
    }
    if (extEnd > 8) {
        out[n++] = '.';
        for (int i = 8; i < extEnd; i++) {
            out[n++] = static_cast<char>(raw[i]);
        }
    }
    out[n] = 0;
}
