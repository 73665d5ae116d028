// Stored content: the bitmap/macro image with its loader, bitmaps, macros
// and the serial data flash.
#pragma once

#include <cstdint>

#include "content/bitmap.h"
#include "content/image.h"
#include "content/macro.h"
#include "content/serial_flash.h"

// The load decision of start-up and *LOAD: the card's voxa*.bin, copied into
// the data flash while flash1.ini is on the card, else the data flash; the
// card's splash.bmp is shown on the way. 1 = an image was loaded.
int ZN_Load_ExtMem(void);
// voxa*.bin from the card's current directory (sdload). 1 = loaded.
int ZN_Load_VoxaBin_To_ExtMem(void);
