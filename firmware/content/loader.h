// The image loader's steps, for the data-flash programming commands and the
// load commands.
#pragma once

#include <cstdint>

#include "lib/fat/fat.h"

// The image from the data flash into the buffer: 0 loaded, 1 failed (after
// a '!' message). Bitmap 1 is drawn early when it is the splash bitmap.
int Flash1LoadFile(void);
// An opened card file read whole into the buffer: 1 when every byte came and
// the magic is right.
int SDLoadBinFileAndSplash(FAT_FILE *file);
// An opened card file read into the buffer and programmed into the data
// flash: 0 done, 21 the read fell short.
int CopyBinFileToFlash1(FAT_FILE *file, const char *name);
// Erases and programs the data flash from memory; 0.
int CopyMemToFlash1(uint32_t length, const uint8_t *data);
