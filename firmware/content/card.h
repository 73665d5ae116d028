// The SD card service: the firmware's one FAT volume on the card slot, and
// the few file operations the image loader, config.ini and screenshots need.
// Everything runs in the main loop; results are FAT_* codes (FAT_OK = 0)
// unless a function says otherwise.
#pragma once

#include <cstdint>

#include "lib/fat/fat.h"

// 1 when a card is in the slot and its volume is mounted; mounts it on the
// first call after a card came in.
int ZN_Card_Ready(void);
// Initialises the card again and mounts its volume afresh (current directory
// back to the root). FAT_OK, or the error.
int ZN_Card_Reinit(void);

// Opens an 8.3 name of the current directory; mode FAT_READ, FAT_WRITE or
// FAT_APPEND.
int ZN_Card_Open(FAT_FILE *file, const char *name, int mode);
uint32_t ZN_Card_Length(const FAT_FILE *file);
int32_t ZN_Card_Read(FAT_FILE *file, void *data, uint32_t length);   // bytes, -1
int32_t ZN_Card_Write(FAT_FILE *file, const void *data, uint32_t length);   // bytes, -1
int ZN_Card_Rewind(FAT_FILE *file);
int ZN_Card_Close(FAT_FILE *file);
// 1 when the current directory holds a file of that name (opened and closed).
int ZN_Card_Exists(const char *name);
// Removes a file of the current directory (closed first).
int ZN_Card_Remove(const char *name);

// The current directory entry by entry, raw 8.3 names: 1 with an entry, 0 at
// the end, -1 on error.
int ZN_Card_DirOpen(FAT_DIR *dir);
int ZN_Card_DirNext(FAT_DIR *dir, FAT_DIRENT *entry);
// "VOXA1   BIN" -> "VOXA1.BIN"; out holds 13 characters.
void ZN_Card_EntryName(const uint8_t raw[11], char *out);
int ZN_Card_ChDir(const char *name);
// The code of the last failure on the card (FAT_ERR_*), 0 if none since the
// last ZN_Card_ClearError.
int ZN_Card_LastError(void);
void ZN_Card_ClearError(void);
