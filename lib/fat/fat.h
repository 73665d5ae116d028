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
    FAT_ERR_IO = 1,          // the block device failed
    FAT_ERR_NO_VOLUME = 2,   // no FAT boot sector / partition found
    FAT_ERR_NOT_FOUND = 3,
    FAT_ERR_EXISTS = 4,
    FAT_ERR_NAME = 5,        // not a valid 8.3 name
    FAT_ERR_FULL = 6,        // no free cluster or directory entry
    FAT_ERR_CORRUPT = 7,     // a chain that loops, leaves the volume or ends early
    FAT_ERR_NOT_DIR = 8,
    FAT_ERR_IS_DIR = 9,
    FAT_ERR_ACCESS = 10,     // wrong open mode, read-only entry, file not open
    FAT_ERR_NOT_MOUNTED = 11,
};

// The block device: read or write one 512-byte block, 0 = done.
struct FAT_BLOCKDEV {
    int (*read)(void *ctx, uint32_t block, uint8_t *data);
    int (*write)(void *ctx, uint32_t block, const uint8_t *data);
    void *ctx;
    uint32_t blocks;         // size of the device in blocks
};

struct FAT_VOLUME {
    FAT_BLOCKDEV dev;
    uint8_t mounted;
    uint8_t fatType;         // 12, 16 or 32
    uint8_t numFats;
    uint8_t sectorsPerCluster;
    uint32_t volumeStart;    // first block of the volume on the device
    uint32_t fatStart;       // first block of the first FAT
    uint32_t fatSize;        // blocks per FAT
    uint32_t rootStart;      // FAT12/16: first block of the fixed root directory
    uint32_t rootEntries;    // FAT12/16: entries in the fixed root directory
    uint32_t rootCluster;    // FAT32: first cluster of the root directory
    uint32_t dataStart;      // block of cluster 2
    uint32_t clusterCount;   // data clusters (highest cluster number + 1 - 2)
    uint32_t cwdCluster;     // current directory, 0 = the root
    uint32_t freeHint;       // where to start looking for a free cluster
    int lastError;
    // One cached block, shared by FAT and directory access.
    uint32_t cacheBlock;
    uint8_t cacheValid, cacheDirty;
    uint8_t cache[FAT_BLOCK_SIZE];
};

enum {
    FAT_READ = 1,            // an existing file, from its start
    FAT_WRITE = 2,           // created, or truncated to 0 if it exists
    FAT_APPEND = 4,          // created if missing, written at its end
};

struct FAT_FILE {
    FAT_VOLUME *vol;
    uint8_t mode;            // 0 = not open
    uint32_t firstCluster;
    uint32_t size;
    uint32_t pos;
    uint32_t cluster;        // cluster holding pos (0 before the first)
    uint32_t clusterIndex;   // its index in the chain
    uint32_t dirBlock;       // where the directory entry lives
    uint16_t dirIndex;       // entry within that block
    uint8_t dirty;           // size or first cluster changed since open
};

// A raw directory entry as the directory walk gives it.
struct FAT_DIRENT {
    uint8_t name[11];        // 8 name and 3 extension characters, space-padded
    uint8_t attr;            // FAT_ATTR_*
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
    uint32_t cluster;        // 0 = fixed root of FAT12/16
    uint32_t index;          // next entry, counted from the directory's start
    uint32_t steps;          // clusters walked, to stop a looping chain
};

// Finds the volume (partition 1..4 of an MBR of type FAT, else a bare boot
// sector at block 0), checks its boot sector and sets the current directory
// to the root.
int FAT_Mount(FAT_VOLUME *vol, const FAT_BLOCKDEV *dev);
// Writes back the cached block. Files must be closed first to keep their size.
int FAT_Unmount(FAT_VOLUME *vol);

// Names are 8.3 ("VOXA1.BIN", "splash.bmp"), matched without regard to case,
// looked up in the current directory. Returns FAT_OK or an error.
int FAT_Open(FAT_VOLUME *vol, FAT_FILE *file, const char *name, int mode);
int32_t FAT_Read(FAT_FILE *file, void *data, uint32_t length);     // bytes read, -1 on error
int32_t FAT_Write(FAT_FILE *file, const void *data, uint32_t length);  // bytes written, -1
int FAT_Seek(FAT_FILE *file, uint32_t position);   // past the end: error for reading
uint32_t FAT_Length(const FAT_FILE *file);
int FAT_Close(FAT_FILE *file);                      // updates the directory entry, flushes
int FAT_Remove(FAT_VOLUME *vol, const char *name);  // a file, or an empty directory
int FAT_MkDir(FAT_VOLUME *vol, const char *name);
// Enters a subdirectory of the current one; ".." goes up, "/" or "" to the root.
int FAT_ChDir(FAT_VOLUME *vol, const char *name);

// Directory walk over the current directory in directory order: deleted
// entries, long-name entries and the volume label are skipped; "." and ".."
// are given. FAT_DirNext returns 1 with an entry, 0 at the end, -1 on error.
int FAT_DirOpen(FAT_VOLUME *vol, FAT_DIR *dir);
int FAT_DirNext(FAT_DIR *dir, FAT_DIRENT *entry);

// "VOXA1   BIN" -> "VOXA1.BIN" (no dot when the extension is blank). out
// holds at least 13 characters.
void FAT_EntryName(const uint8_t raw[11], char *out);

int FAT_LastError(const FAT_VOLUME *vol);
