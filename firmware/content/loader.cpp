// Loading the bitmap/macro image: from the card's voxa*.bin, through the
// data flash while flash1.ini is on the card, or from the data flash alone;
// the card's splash.bmp is shown on the way.
#include <cstring>

#include "content/card.h"
#include "content/content.h"
#include "content/loader.h"
#include "content/serial_flash.h"
#include "core/host_link.h"
#include "core/settings_block.h"
#include "indicators/indicators.h"
#include "lib/base/byte_order.h"
#include "lib/gui/gui.h"

namespace {

enum {
    FLASH_READ_PIECE = 256,
    FLASH_PROGRAM_PIECE = 8,
    ERASE_UNIT = 0x10000,
    DOTS_EVERY = 16384,   // program pieces between dots: 128 KB
    COPY_READ_FAILED = 21,
    FLASH_HEADER_READ = 32,   // the header and the first two record entries
    SPLASH_BITMAP = 1,
};

void badMagic(uint32_t magic)
{
    perr("!Data Flash header is not valid!  Magic was 0x%04X, not 0x%04X\r", (unsigned)magic,
         (unsigned)IMAGE_MAGIC);
}

// Reads the data flash from `from` up to `to` into the buffer at the same
// offsets, in 256-byte pieces; the last piece may pass `to` but never the
// buffer's end.
void flashReadRange(uint32_t from, uint32_t to)
{
    for (uint64_t at = from; at < to; at += FLASH_READ_PIECE) {
        uint64_t n = FLASH_READ_PIECE;
        if (at + n > ExtMemSize)
            n = ExtMemSize - at;
        ReadSerialFlash((uint32_t)at, (uint32_t)n, ExtMemBuffer + at);
    }
}

// Bitmap 1 drawn as soon as its bytes are in, when the splash setting names
// it: the rest of a large image takes a while to read.
void earlySplash(void)
{
    if (eepromData.splashOn != SETTING_ON || eepromData.SPL != SPLASH_BITMAP)
        return;
    uint8_t *rec = ExtMemBuffer + IMAGE_HEADER + IMAGE_ENTRY;
    if (rec[0] != REC_BITMAP && rec[0] != REC_COMPRESSED && rec[0] != REC_TRANSPARENT)
        return;
    uint64_t end = (uint64_t)le32(rec + 4) + le32(rec + 8);
    if (end >= ExtMemSize)
        return;
    flashReadRange(FLASH_HEADER_READ, (uint32_t)end);
    if (!tryFixup(rec + 4))
        return;
    uint8_t *desc = ZN_ExtMem_At(le32(rec + 4), 12);
    if (desc == nullptr || !tryFixup(desc + 8))
        return;
    ZN_DrawBitmap(rec, 0, 0);
    splashShown = 1;
}

// The card's splash.bmp, read whole into the buffer and drawn at (0, 0).
void cardSplash(void)
{
    FAT_FILE f;
    if (ZN_Card_Open(&f, "splash.bmp", FAT_READ) != FAT_OK)
        return;
    uint32_t len = ZN_Card_Length(&f);
    int32_t got = len <= ExtMemSize ? ZN_Card_Read(&f, ExtMemBuffer, len) : -1;
    if (got >= 0 && (uint32_t)got == len) {
        GUI_CONTEXT saved;
        GUI_SaveContext_(&saved);
        GUI_BMP_Draw(ExtMemBuffer, len, 0, 0);
        GUI_RestoreContext(&saved);
        splashShown = 1;
    } else {
        perr(":splash.bmp could not be loaded\r");
    }
    ZN_Card_Close(&f);
}

// The first entry of the current directory named voxa*.bin in any case that
// opens; its name goes to `name` (13 characters).
int findImageFile(FAT_FILE *f, char *name)
{
    FAT_DIR dir;
    if (ZN_Card_DirOpen(&dir) != FAT_OK)
        return 0;
    FAT_DIRENT e;
    while (ZN_Card_DirNext(&dir, &e) == 1) {
        char low[11];
        for (int i = 0; i < 11; i++)
            low[i] =
                (e.name[i] >= 'A' && e.name[i] <= 'Z') ? (char)(e.name[i] + 32) : (char)e.name[i];
        if (memcmp(low, "voxa", 4) != 0 || memcmp(low + 8, "bin", 3) != 0)
            continue;
        ZN_Card_EntryName(e.name, name);
        if (ZN_Card_Open(f, name, FAT_READ) == FAT_OK)
            return 1;
    }
    return 0;
}

int fromFlash(void)
{
    if (Flash1LoadFile() == 0) {
        ZN_Fixup_ExtMem();
        return 1;
    }
    perr("!No SD Card and failed to load from Data Flash(%d)\r\n", 1);
    return 0;
}

}   // namespace

int Flash1LoadFile(void)
{
    ReadSerialFlash(0, FLASH_HEADER_READ, ExtMemBuffer);
    if (ZN_ExtMem_Magic() != IMAGE_MAGIC) {
        badMagic(ZN_ExtMem_Magic());
        return 1;
    }
    if (ZN_ExtMem_ImageSize() > ExtMemSize) {
        perr("!Data Flash size is not valid! (%d)\r", (int)ZN_ExtMem_ImageSize());
        return 1;
    }
    earlySplash();
    ReadSerialFlash(0, IMAGE_HEADER, ExtMemBuffer);
    if (ZN_ExtMem_Magic() != IMAGE_MAGIC) {
        badMagic(ZN_ExtMem_Magic());
        return 1;
    }
    uint32_t size = ZN_ExtMem_ImageSize();
    perr(":loading %dKB bitmap/macro file from data flash\r", (int)(size / 1024));
    flashReadRange(IMAGE_HEADER, size <= ExtMemSize ? size : ExtMemSize);
    return 0;
}

int SDLoadBinFileAndSplash(FAT_FILE *file)
{
    // The error reported for a failed load is the read's own.
    ZN_Card_ClearError();
    uint32_t len = ZN_Card_Length(file);
    if (len > ExtMemSize)
        return 0;
    int32_t got = ZN_Card_Read(file, ExtMemBuffer, len);
    if (got < 0 || (uint32_t)got != len)
        return 0;
    if (ZN_ExtMem_Magic() != IMAGE_MAGIC) {
        badMagic(len >= 2 ? ZN_ExtMem_Magic() : 0);
        return 0;
    }
    return 1;
}

int CopyMemToFlash1(uint32_t length, const uint8_t *data)
{
    if (length == 0) {
        perr(": No memory to copy to Data Flash?\r");
        return 0;
    }
    FlashLed(100);
    perr(":Copy SD Card to Data Flash:");
    // Erase units are 64 KB whatever the part's sectors; every byte of the
    // image lies in an erased unit before it is programmed.
    uint32_t units = (uint32_t)(((uint64_t)length + ERASE_UNIT - 1) / ERASE_UNIT);
    for (uint32_t i = 0; i < units; i++) {
        if (i % 8 == 1)
            perr("+");
        SectorEraseSerialFlash(i);
        uint8_t status = SerialFlashStatus();
        if (status != 0)
            perr("\r! Sector erase has status 0x%X!  Continuing... ", (unsigned)status);
    }
    WriteSerialFlashButMagic(FLASH_PROGRAM_PIECE, data);
    uint32_t pieces = 1;
    for (uint32_t at = FLASH_PROGRAM_PIECE; at < length; at += FLASH_PROGRAM_PIECE) {
        WriteSerialFlash(at, FLASH_PROGRAM_PIECE, data + at);
        if (++pieces % DOTS_EVERY == 0)
            perr(".");
    }
    WriteSerialFlashMagic(data);
    FlashLed(0);
    perr("  DONE!\r");
    return 0;
}

int CopyBinFileToFlash1(FAT_FILE *file, const char *name)
{
    uint32_t len = ZN_Card_Length(file);
    int32_t got = len <= ExtMemSize ? ZN_Card_Read(file, ExtMemBuffer, len) : -1;
    if (got < 0 || (uint32_t)got != len) {
        perr("!Failed to read file '%s' into memory\r", name);
        return COPY_READ_FAILED;
    }
    // The header tells the flash loader how much to read back.
    uint32_t n = (uint32_t)got;
    ExtMemBuffer[4] = (uint8_t)n;
    ExtMemBuffer[5] = (uint8_t)(n >> 8);
    ExtMemBuffer[6] = (uint8_t)(n >> 16);
    ExtMemBuffer[7] = (uint8_t)(n >> 24);
    return CopyMemToFlash1(n, ExtMemBuffer);
}

int ZN_Load_ExtMem(void)
{
    ZN_ExtMem_Forget();
    if (!ZN_Card_Ready())
        return fromFlash();
    cardSplash();
    int copyToFlash = ZN_Card_Exists("flash1.ini");

    FAT_FILE f;
    char name[13];
    if (!findImageFile(&f, name))
        return fromFlash();
    uint32_t len = ZN_Card_Length(&f);

    if (copyToFlash) {
        if (len > Flash1Size) {
            perr("!Failed to copy *.BIN file (%d bytes) from SD Card to Data Flash (max %d "
                 "bytes)\r",
                 (int)len, (int)Flash1Size);
            ZN_Card_Close(&f);
            return 0;
        }
        setSDled(1);
        int r = CopyBinFileToFlash1(&f, name);
        setSDled(0);
        ZN_Card_Close(&f);
        if (r != 0) {
            perr("!Failed to copy *.BIN file from SD Card to Data Flash(%d)\r", r);
            return 0;
        }
        ZN_Fixup_ExtMem();
        return 1;
    }

    perr(":loading %dKB bitmap/macro file from SD card\r", (int)(len / 1024));
    int ok = SDLoadBinFileAndSplash(&f);
    ZN_Card_Close(&f);
    if (!ok) {
        perr("!SD card error %d\r", ZN_Card_LastError());
        return 0;
    }
    ZN_Fixup_ExtMem();
    return 1;
}

int ZN_Load_VoxaBin_To_ExtMem(void)
{
    FAT_FILE f;
    char name[13];
    if (!findImageFile(&f, name))
        return 0;
    ZN_ExtMem_Forget();
    perr(":loading %dKB bitmap/macro file from SD card...\r", (int)(ZN_Card_Length(&f) / 1024));
    int ok = SDLoadBinFileAndSplash(&f);
    ZN_Card_Close(&f);
    if (!ok) {
        perr(":!SD card error %d\r", ZN_Card_LastError());
        return 0;
    }
    ZN_Fixup_ExtMem();
    return 1;
}
