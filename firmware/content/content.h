// Stored content: the bitmap/macro image with its loader, bitmaps, macros
// and the serial data flash. Macros are not built yet: none is ever pending
// and no macro name resolves.
#pragma once

#include <cstdint>

#include "content/bitmap.h"
#include "content/image.h"
#include "content/serial_flash.h"


// The load decision of start-up and *LOAD: the card's voxa*.bin, copied into
// the data flash while flash1.ini is on the card, else the data flash; the
// card's splash.bmp is shown on the way. 1 = an image was loaded.
int ZN_Load_ExtMem(void);
// voxa*.bin from the card's current directory (sdload). 1 = loaded.
int ZN_Load_VoxaBin_To_ExtMem(void);

// The macro table's entry of macro n (1 to min(count, 255)), its offsets
// converted; nullptr when the image has no such macro.
const uint8_t *ZN_GetMacro(int number);
// A macro given by number or name: 1 with *number set, or 0 after a ':'
// notification saying why.
int convertStringtoIndexMacro(const char *text, int *number);

void ZN_Macro_Init(void);
int ZN_Macro_Pending(void);               // macro number, 0 = none
void ZN_Macro_Run(int number, const char *args);
