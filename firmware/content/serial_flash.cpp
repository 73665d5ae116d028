#include "content/serial_flash.h"

#include <cstdint>

#include "board/board.h"
#include "content/image.h"

uint32_t Flash1Size;
uint32_t Flash1SectorSize;
uint32_t Flash1NumSectors;

namespace {

enum : uint8_t {
    FLASH_WREN = 0x06,
    FLASH_WRDI = 0x04,
    FLASH_RDID = 0x9F,
    FLASH_RDSR = 0x05,
    FLASH_PP = 0x02,
    FLASH_FAST_READ = 0x0B,
    FLASH_SE = 0xD8,
    FLASH_BE = 0xC7,
    FLASH_DUMMY = 0x00,
};

// One byte out, the byte clocked in at the same time back.
uint8_t xfer(uint8_t out)
{
    return board_spi_exchange(SPI_FLASH, out);
}

void select(void)
{
    board_gpio_set(OUT_FLASH_CS, 0);
}

void deselect(void)
{
    board_gpio_set(OUT_FLASH_CS, 1);
}

// A command with a 24-bit address, most significant byte first. What comes
// back meanwhile is not data and is dropped.
void commandAt(uint8_t command, uint32_t address)
{
    xfer(command);
    xfer((uint8_t)(address >> 16));
    xfer((uint8_t)(address >> 8));
    xfer((uint8_t)address);
}

void singleByte(uint8_t command)
{
    select();
    xfer(command);
    deselect();
}

void waitWhileBusy(void)
{
    while (SerialFlashStatus() & FLASH_STATUS_WIP)
        board_wfi();
}

}   // namespace

void InitSerialFlash(void)
{
    deselect();
}

uint32_t ReadSerialFlashID(void)
{
    select();
    xfer(FLASH_RDID);
    uint32_t id = 0;
    for (int i = 0; i < 3; i++)
        id = (id << 8) | xfer(FLASH_DUMMY);
    deselect();
    return id;
}

uint8_t SerialFlashStatus(void)
{
    select();
    xfer(FLASH_RDSR);
    uint8_t status = xfer(FLASH_DUMMY);
    deselect();
    return status;
}

void SetWriteEnable(void)
{
    singleByte(FLASH_WREN);
}

void ClearWriteEnable(void)
{
    singleByte(FLASH_WRDI);
}

void WriteSerialFlash(uint32_t address, uint32_t count, const uint8_t *data)
{
    SetWriteEnable();
    select();
    commandAt(FLASH_PP, address);
    for (uint32_t i = 0; i < count; i++)
        xfer(data[i]);
    deselect();
    waitWhileBusy();
    ClearWriteEnable();
}

void WriteSerialFlashButMagic(uint32_t count, const uint8_t *data)
{
    if (count > IMAGE_MAGIC_BYTES)
        WriteSerialFlash(IMAGE_MAGIC_BYTES, count - IMAGE_MAGIC_BYTES, data + IMAGE_MAGIC_BYTES);
}

void WriteSerialFlashMagic(const uint8_t *magic)
{
    WriteSerialFlash(0, IMAGE_MAGIC_BYTES, magic);
}

void ReadSerialFlash(uint32_t address, uint32_t count, uint8_t *buffer)
{
    select();
    commandAt(FLASH_FAST_READ, address);
    xfer(FLASH_DUMMY);
    for (uint32_t i = 0; i < count; i++)
        buffer[i] = xfer(FLASH_DUMMY);
    deselect();
}

void EraseSerialFlash(void)
{
    SetWriteEnable();
    singleByte(FLASH_BE);
    waitWhileBusy();
    ClearWriteEnable();
}

// The unit number is the top address byte; the 1 in the low byte is what the
// module has always sent and addresses the same sector.
void SectorEraseSerialFlash(uint32_t unit)
{
    SetWriteEnable();
    select();
    xfer(FLASH_SE);
    xfer((uint8_t)unit);
    xfer(0x00);
    xfer(0x01);
    deselect();
    waitWhileBusy();
    ClearWriteEnable();
}

uint32_t ZN_Flash_ReadID(void)
{
    InitSerialFlash();
    return ReadSerialFlashID();
}

void ZN_Flash_Geometry(uint32_t id)
{
    ExtMemSize = EXTMEM_BYTES;
    Flash1NumSectors = 64;
    switch (id & 0xFF) {
    case 0x17:
        Flash1Size = 0x800000;
        Flash1SectorSize = 0x20000;
        break;
    case 0x18:
        // The 16 MB part: only as much as the image buffer holds.
        Flash1Size = 0xB00000;
        Flash1SectorSize = 0x40000;
        break;
    default:
        Flash1Size = 0x400000;
        Flash1SectorSize = 0x10000;
        break;
    }
}
