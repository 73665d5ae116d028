#include "content/content.h"

#include <cstdlib>

#include "board/board.h"
#include "core/host_link.h"

uint32_t ExtMemSize = 0xB00000;
uint32_t Flash1Size;
uint32_t Flash1SectorSize;
uint32_t Flash1NumSectors;

enum { FLASH_RDID = 0x9F };

uint32_t ZN_Flash_ReadID(void)
{
    board_gpio_set(OUT_FLASH_CS, 0);
    board_spi_exchange(SPI_FLASH, FLASH_RDID);
    uint32_t id = 0;
    for (int i = 0; i < 3; i++)
        id = (id << 8) | board_spi_exchange(SPI_FLASH, 0xFF);
    board_gpio_set(OUT_FLASH_CS, 1);
    return id;
}

void ZN_Flash_Geometry(uint32_t id)
{
    ExtMemSize = 0xB00000;
    Flash1NumSectors = 64;
    switch (id & 0xFF) {
    case 0x17:
        Flash1Size = 0x800000;
        Flash1SectorSize = 0x20000;
        break;
    case 0x18:
        Flash1Size = 0xB00000;
        Flash1SectorSize = 0x40000;
        break;
    default:
        Flash1Size = 0x400000;
        Flash1SectorSize = 0x10000;
        break;
    }
}

// Stubs until the image loader, bitmaps and macros are built.
int ZN_Load_ExtMem(void) { return 0; }
void ZN_Reset_LUT(void) {}
int ZN_DrawBitmap(int, int, int) { return 0; }
void ZN_Macro_Init(void) {}
int ZN_Macro_Pending(void) { return 0; }
void ZN_Macro_Run(int, const char *) {}

// Stubs until the image is loaded: a number stands for itself, a name cannot
// be looked up because there is no image to hold the names.
const uint8_t *ZN_GetExtBitmap(int) { return nullptr; }
const uint8_t *ZN_GetMacro(int) { return nullptr; }

int convertStringtoIndexMacro(const char *text, int *number)
{
    if (text[0] >= '0' && text[0] <= '9') {
        *number = atoi(text);
        return 1;
    }
    txNotify(":Macro external memory record not found\r");
    *number = -3;
    return 0;
}
