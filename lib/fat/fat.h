// FAT file system on a 512-byte block device: FAT12, FAT16 and FAT32, on a
// whole-disk image with an MBR partition table (the first FAT partition) or
// on a bare volume. Short 8.3 names only: long-name entries are skipped when
// reading a directory and never broken when writing one.
//
// No global state: everything lives in the caller's FAT_VOLUME and FAT_FILE,
// so the firmware keeps one volume for the card and host tools may keep as
// many as they like. Nothing here allocates or calls anything but the block
// device's two functions.
//
// Every function that can fail returns a FAT_ERR_* code (FAT_OK = 0) or, for
// reads and writes, the byte count or -1; the volume's lastError keeps the
// code of the last failure (FAT_LastError).
#pragma once

#include <cstdint>

enum { FAT_BLOCK_SIZE = 512 };

enum {
    FAT_OK = 0,
    FAT_ERR_IO = 1,   // the block device failed
    FAT_ERR_NO_VOLUME = 2,   // no FAT boot sector / partition found
    FAT_ERR_NOT_FOUND = 3,
    FAT_ERR_EXISTS = 4,
    FAT_ERR_NAME = 5,   // not a valid 8.3 name
    FAT_ERR_FULL = 6,   // no free cluster or directory entry
    FAT_ERR_CORRUPT = 7,   // a chain that loops, leaves the volume or ends early
    FAT_ERR_NOT_DIR = 8,
    FAT_ERR_IS_DIR = 9,
    FAT_ERR_ACCESS = 10,   // wrong open mode, read-only entry, file not open
    FAT_ERR_NOT_MOUNTED = 11,
    FAT_ERR_NOT_EMPTY = 12,   // removing a directory that still holds entries
    FAT_ERR_TOO_BIG = 13,   // a file would pass 4 GiB - 1 bytes
};

// The block device: read `count` consecutive 512-byte blocks (the whole
// blocks of a file's contiguous clusters come in one transfer), or write one
// block; 0 = done.
struct FAT_BLOCKDEV {
    int (*read)(void *ctx, uint32_t block, uint32_t count, uint8_t *data);
    int (*write)(void *ctx, uint32_t block, const uint8_t *data);
    void *ctx;
    uint32_t blocks;   // size of the device in blocks
};

struct FAT_VOLUME {
    FAT_BLOCKDEV dev;
    uint8_t mounted;
    uint8_t fatType;   // 12, 16 or 32
    uint8_t numFats;
    uint8_t fatCopies;   // FATs kept up to date (1 when FAT32 mirroring is off)
    uint8_t sectorsPerCluster;
    uint32_t volumeStart;   // first block of the volume on the device
    uint32_t fatStart;   // first block of the first FAT (the active one)
    uint32_t fatSize;   // blocks per FAT
    uint32_t rootStart;   // FAT12/16: first block of the fixed root directory
    uint32_t rootEntries;   // FAT12/16: entries in the fixed root directory
    uint32_t rootCluster;   // FAT32: first cluster of the root directory
    uint32_t dataStart;   // block of cluster 2
    uint32_t clusterCount;   // data clusters (highest cluster number + 1 - 2)
    uint32_t cwdCluster;   // current directory, 0 = the root
    uint32_t freeHint;   // where to start looking for a free cluster
    // FAT32: the FSInfo block (0 = none) and the free-cluster count kept in it,
    // tracked through every allocation; 0xFFFFFFFF when it was not known.
    uint32_t fsInfoBlock;
    uint32_t freeCount;
    uint8_t fsInfoDirty;
    // Stamped on entries that are created or written (FAT date and time
    // words). Mount sets a fixed date, as the module has no clock; a host
    // tool may set its own after mounting.
    uint16_t stampDate, stampTime;
    int lastError;
    // One cached block for directories and partial file blocks, and one for
    // the FAT, so that walking or growing a chain never evicts the data.
    uint32_t cacheBlock;
    uint8_t cacheValid, cacheDirty;
    uint8_t cache[FAT_BLOCK_SIZE];
    uint32_t fatCacheBlock;
    uint8_t fatCacheValid, fatCacheDirty;
    uint8_t fatCache[FAT_BLOCK_SIZE];
};

enum {
    FAT_READ = 1,   // an existing file, from its start
    FAT_WRITE = 2,   // created, or truncated to 0 if it exists
    FAT_APPEND = 4,   // created if missing, written at its end
};

struct FAT_FILE {
    FAT_VOLUME *vol;
    uint8_t mode;   // 0 = not open
    uint32_t firstCluster;
    uint32_t size;
    uint32_t pos;
    uint32_t cluster;   // a cluster of the chain, remembered near pos (0 = none)
    uint32_t clusterIndex;   // its index in the chain
    uint32_t dirBlock;   // where the directory entry lives
    uint16_t dirIndex;   // entry within that block
    uint8_t dirty;   // size or first cluster changed since open
};

// A raw directory entry as the directory walk gives it.
struct FAT_DIRENT {
    uint8_t name[11];   // 8 name and 3 extension characters, space-padded
    uint8_t attr;   // FAT_ATTR_*
    uint32_t size;
    uint32_t firstCluster;
};

enum {
    FAT_ATTR_READ_ONLY = 0x01,
    FAT_ATTR_HIDDEN = 0x02,
    FAT_ATTR_SYSTEM = 0x04,
    FAT_ATTR_VOLUME_ID = 0x08,
    FAT_ATTR_DIRECTORY = 0x10,
    FAT_ATTR_ARCHIVE = 0x20,
};

struct FAT_DIR {
    FAT_VOLUME *vol;
    uint32_t cluster;   // the cluster being walked; 0 = fixed root of FAT12/16
    uint32_t index;   // next entry, counted from the directory's start
    uint32_t steps;   // clusters walked (cluster's place in the chain)
};

// Finds the volume (partition 1..4 of an MBR of type FAT, else a bare boot
// sector at block 0), checks its boot sector and sets the current directory
// to the root.
int FAT_Mount(FAT_VOLUME *vol, const FAT_BLOCKDEV *dev);
// Writes back the cached block (and the FSInfo block). Files must be closed
// first to keep their size.
int FAT_Unmount(FAT_VOLUME *vol);
// The same without unmounting: after it the card holds everything written so
// far except the sizes of files still open.
int FAT_Flush(FAT_VOLUME *vol);

// Names are 8.3 ("VOXA1.BIN", "splash.bmp"), matched without regard to case,
// looked up in the current directory. Returns FAT_OK or an error.
// FAT_READ may be combined with FAT_WRITE or FAT_APPEND to read as well.
// One FAT_FILE per file at a time: two open handles on one file do not see
// each other's changes, and a file must be closed before it is removed.
int FAT_Open(FAT_VOLUME *vol, FAT_FILE *file, const char *name, int mode);
// Bytes read (0 at the end), or -1 on error. A failure after some bytes
// returns those bytes; the next call returns -1. A length above INT32_MAX is
// read as INT32_MAX.
int32_t FAT_Read(FAT_FILE *file, void *data, uint32_t length);
// Bytes written, or -1 on error; the same rules as FAT_Read. A full volume
// gives FAT_ERR_FULL.
int32_t FAT_Write(FAT_FILE *file, const void *data, uint32_t length);
// Past the end: an error when reading only; a writable file grows with
// zeros up to the position.
int FAT_Seek(FAT_FILE *file, uint32_t position);
uint32_t FAT_Length(const FAT_FILE *file);
int FAT_Close(FAT_FILE *file);   // updates the directory entry, flushes
int FAT_Remove(FAT_VOLUME *vol, const char *name);   // a file, or an empty directory
int FAT_MkDir(FAT_VOLUME *vol, const char *name);
// Enters a subdirectory of the current one; ".." goes up, "/" or "" to the root.
// A path of several names separated by "/" is walked name by name (from the
// root when it starts with "/"); on failure the current directory stays.
int FAT_ChDir(FAT_VOLUME *vol, const char *name);

// Directory walk over the current directory in directory order: deleted
// entries, long-name entries and the volume label are skipped; "." and ".."
// are given. FAT_DirNext returns 1 with an entry, 0 at the end, -1 on error.
int FAT_DirOpen(FAT_VOLUME *vol, FAT_DIR *dir);
int FAT_DirNext(FAT_DIR *dir, FAT_DIRENT *entry);

// "voxa1.bin" -> "VOXA1   BIN": the raw, space-padded, upper-case form of an
// 8.3 name, FAT_OK or FAT_ERR_NAME. "." and ".." are taken as themselves.
int FAT_MakeRawName(const char *name, uint8_t raw[11]);

// "VOXA1   BIN" -> "VOXA1.BIN" (no dot when the extension is blank). out
// holds at least 13 characters.
void FAT_EntryName(const uint8_t raw[11], char *out);

int FAT_LastError(const FAT_VOLUME *vol);
