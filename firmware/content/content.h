// Stored content: the bitmap/macro image, bitmaps, macros and the serial
// data flash. Not built yet: there is no image, so loading fails, no bitmap
// exists and no macro is ever pending.
#pragma once

#include <cstdint>

extern uint32_t ExtMemSize;
extern uint32_t Flash1Size;
extern uint32_t Flash1SectorSize;
extern uint32_t Flash1NumSectors;

uint32_t ZN_Flash_ReadID(void);           // JEDEC identification, 24 bits
void ZN_Flash_Geometry(uint32_t id);

int ZN_Load_ExtMem(void);                 // 1 = image loaded
void ZN_Reset_LUT(void);
int ZN_DrawBitmap(int number, int x, int y);   // 0 = no such bitmap

// Lookups by number: nullptr when the image holds no such bitmap or macro.
const uint8_t *ZN_GetExtBitmap(int number);
const uint8_t *ZN_GetMacro(int number);
// A macro given by number or name: 1 with *number set, or 0 after a ':'
// notification saying why.
int convertStringtoIndexMacro(const char *text, int *number);

void ZN_Macro_Init(void);
int ZN_Macro_Pending(void);               // macro number, 0 = none
void ZN_Macro_Run(int number, const char *args);
