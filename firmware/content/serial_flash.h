// The serial data flash: the driver of the M25P-family part on the flash SPI
// port and the geometry taken from its identification at start-up. Its
// diagnostic commands (*fhelp, *fid, *fst, *frd, *fwr, *fer, *fser, *fwe,
// *fwd, *fcmpem) are in serial_flash_commands.cpp.
//
// Every operation returns when the part has finished; programs and erases
// poll the status register, with board_wfi() on each turn, without a time
// limit. The driver runs in the main loop only.
#pragma once

#include <cstdint>

// Set once at start-up by ZN_Flash_Geometry; never changed afterwards.
extern uint32_t Flash1Size;   // usable bytes: 0x400000, 0x800000 or 0xB00000
extern uint32_t Flash1SectorSize;   // erase sector: 0x10000, 0x20000 or 0x40000
extern uint32_t Flash1NumSectors;   // 64

enum : uint8_t {
    FLASH_STATUS_WIP = 0x01,   // write in progress
    FLASH_STATUS_WEL = 0x02,   // write enable latch
};

// Chip select high: the part idle between commands.
void InitSerialFlash(void);
// (manufacturer << 16) | (memory type << 8) | capacity code; 0x202016 for
// the m25p32.
uint32_t ReadSerialFlashID(void);
// Bit 0 write in progress, bit 1 write enable latch, bits 2-4 block
// protection, bit 7 status register write protect.
uint8_t SerialFlashStatus(void);
void SetWriteEnable(void);
void ClearWriteEnable(void);
// Programs count bytes from address; a call stays inside one 256-byte page
// (bytes past the page's end would wrap to its start on the part).
void WriteSerialFlash(uint32_t address, uint32_t count, const uint8_t *data);
// An image goes into the flash with its magic (its first two bytes) last: a
// programming cut off anywhere leaves the magic erased, so the start-up finds
// no valid image instead of loading a torn one. The first call programs the
// start of the image but the magic (`count` bytes of page 0 from address 0),
// the second the magic once everything else is in.
enum { IMAGE_MAGIC_BYTES = 2 };
void WriteSerialFlashButMagic(uint32_t count, const uint8_t *data);
void WriteSerialFlashMagic(const uint8_t *magic);
void ReadSerialFlash(uint32_t address, uint32_t count, uint8_t *buffer);
// The whole part back to 0xFF.
void EraseSerialFlash(void);
// Erases 64 KB unit `unit` (its low 8 bits go out as the top address byte);
// on a part with larger sectors, the whole sector holding it.
void SectorEraseSerialFlash(uint32_t unit);

// Start-up: sets up the port and returns the identification.
uint32_t ZN_Flash_ReadID(void);
// The geometry for an identification (its capacity code) and ExtMemSize.
void ZN_Flash_Geometry(uint32_t id);
