// The data-flash programming commands (xma, xmpmax, xmc, xmp, bdld), the
// checksums of the image, the data flash and the screen, and *BMOFF.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "cmd/commands.h"
#include "cmd/flash_program.h"
#include "content/card.h"
#include "content/image.h"
#include "content/loader.h"
#include "content/serial_flash.h"
#include "core/crc16.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/tick.h"

namespace {

// The longest range *CEXT checks in one call, since the range is read whole into cextBuf before
// its CRC is taken.
constexpr uint32_t CEXT_MAX = 8192;
uint8_t cextBuf[CEXT_MAX];
char xmpLine[XMP_LINE_MAX + 1];
XmpLine xmpData;

const char *plural(uint32_t n)
{
    return n == 1 ? "" : "s";
}

void echoByte(uint32_t index, uint8_t value)
{
    pout("byte %u: %02X\r", (unsigned)index, (unsigned)value);
}

// Sends text of any length in pieces the transmit buffer takes.
void sendLong(const char *text, uint32_t length)
{
    // One character more than a piece, for the 0 that txString needs at its end.
    char piece[CMD_LINE_MAX + 1];
    for (uint32_t at = 0; at < length; at += CMD_LINE_MAX) {
        // A text of CMD_LINE_MAX + 5 characters goes out as one full piece and one of 5; an empty
        // text sends nothing.
        uint32_t n = std::min<uint32_t>(length - at, CMD_LINE_MAX);
        memcpy(piece, text + at, n);
        piece[n] = 0;
        txString(piece);
    }
}

// Waits for a whole line; 0 when the link reported a fault instead.
int waitDataLine(void)
{
    for (;;) {
        // Polled with a 1 ms pause and no time limit, so a silent host holds the caller here until
        // a line or a fault arrives.
        int state = isLineAvail();
        if (state == LINE_READY)
            return 1;
        if (state != LINE_NONE)
            return 0;
        ZN_Delay(1);
    }
}

// The line as the host typed it: a backspace takes back the character
// before it (none at the start) and is not kept, as on a command line; xmp's
// own " B" stands for a byte 0x08. Returns the new length.
uint32_t applyBackspaces(char *text, uint32_t length)
{
    // Works in place: kept is at most i, so a store cannot overwrite a character still to be read.
    // 'A' 'B' 0x08 'C' becomes "AC" and returns 2; what lies behind the new length is stale until
    // the caller ends the text.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length; i++) {
        if (text[i] != 0x08)
            text[kept++] = text[i];
        else if (kept > 0)
            kept--;
    }
    return kept;
}

// Counterpart of the setBinaryEnable(0) at the start of xmp and bdld. After *BMOFF the flag
// binaryDisable is set, and the mode stays off.
void binaryBackOn(void)
{
    if (!binaryDisable)
        setBinaryEnable(1);
}

// The end of a transfer: the new image into RAM when the data flash holds
// one, and the fix-up pass either way.
int reloadImage(void)
{
    uint8_t magic[2] = {0, 0};
    ReadSerialFlash(0, 2, magic);
    // The magic is stored low byte first: 0x34 0x12 reads as 0x1234. Flash1LoadFile runs only when
    // it matches, and a failed load returns before the fix-up pass.
    if ((uint32_t)(magic[0] | (magic[1] << 8)) == IMAGE_MAGIC && Flash1LoadFile() != 0) {
        txString(":Failed to copy new image from Data Flash to memory!\r");
        return CMD_FAIL;
    }
    ZN_Fixup_ExtMem();
    return CMD_OK;
}

// One round per line: prompt, receive, decode, program, advance. A link fault, a line too long or
// a refused write ends the transfer with CMD_OK and without a reload; CMD_FAIL can come only from
// reloadImage after a quit line.
int xmpTransfer(uint32_t address, int verbose)
{
    for (;;) {
        // The prompt paces the host: it is sent again only after the previous line has been
        // programmed.
        txString("p>\r");
        if (!waitDataLine())
            return CMD_OK;
        uint32_t got = applyBackspaces(xmpLine, (uint32_t)rxDataLine(xmpLine, (int)sizeof xmpLine));
        // An unsigned got - 1 at 0 would wrap, and the store below would land far outside xmpLine.
        uint32_t length = got > 0 ? got - 1 : 0;   // the terminator dropped
        xmpLine[length] = 0;
        if (verbose) {
            txString("\rSaw: '");
            sendLong(xmpLine, length);
            txString("'\r");
        }
        // Room before the end; an address past it has none (and one less).
        int64_t limit = (int64_t)Flash1Size - (int64_t)address;
        xmpDecodeLine(xmpLine, length, limit, &xmpData, verbose ? echoByte : nullptr);
        // Both refusals come before programming, so nothing of the offending line reaches the
        // flash, while earlier lines stay written. A line with both faults is reported as past the
        // end.
        if (xmpData.pastEnd) {
            txString("\rCannot write past end of external memory!\r");
            return CMD_OK;
        }
        if (xmpData.overflow) {
            txString("\rInput buffer overflowed!\r");
            return CMD_OK;
        }
        uint32_t n = xmpData.count;
        if (n != 0) {
            if (verbose)
                pout("Programming %u byte%s @ 0x%08X...\r", (unsigned)n, plural(n),
                     (unsigned)address);
            // n is at most XMP_DATA_MAX, 128, which is also the most ZN_ExtMem_ProgramArea accepts
            // per call.
            if (ZN_ExtMem_ProgramArea(address, xmpData.data, n, 0) != 0) {
                perr("\rWrite to external memory failed! (%u byte%s @ 0x%04X%04X)\r", (unsigned)n,
                     plural(n), (unsigned)(address >> 16), (unsigned)(address & 0xFFFF));
                return CMD_OK;
            }
            // The next line continues where this one ended: 128 bytes at 0x100 move the address to
            // 0x180.
            address += n;
        }
        // Tested last, so that data standing before the " Q" on the same line is programmed before
        // the image is reloaded.
        if (xmpData.quit)
            return reloadImage();
    }
}

}   // namespace

// Answers three sizes: the target, its erase unit and the external memory. With SD_dnld.ini on a
// ready card the target is the external memory itself and the unit 1048576; otherwise both
// describe the data flash.
int cmd_xma(char *)
{
    if (ZN_Card_Ready() && ZN_Card_Exists("SD_dnld.ini"))
        pout("%ld %ld %ld\r", (long)ExtMemSize, 1048576L, (long)ExtMemSize);
    else
        pout("%ld %ld %ld\r", (long)Flash1Size, (long)Flash1SectorSize, (long)ExtMemSize);
    return CMD_OK;
}

// The data bytes a host may put on one xmp line; one byte more sets overflow and ends the
// transfer.
int cmd_xmpmax(char *)
{
    pout("%d\r", (int)XMP_DATA_MAX);
    return CMD_OK;
}

// The magic guards against an accidental erase. Followed by a number it erases that sector, alone
// it erases the chip.
int cmd_xmc(char *line)
{
    unsigned magic = 0;
    int unit = 0;
    int n = sscanf(line, "xmc %x %d", &magic, &unit);
    // sscanf gives 0 or EOF when no hex number follows, and the message then shows 0.
    if (n < 1 || magic != IMAGE_MAGIC) {
        perr(":Magic value was wrong (got 0x%X, should be 0x%X\r", n < 1 ? 0u : magic,
             (unsigned)IMAGE_MAGIC);
        return CMD_FAIL;
    }
    if (n == 2) {
        pout(":Erasing sector %d...", unit);
        // The sign is tested before the cast, which would turn -1 into 4294967295.
        if (unit < 0 || ZN_ExtMem_Erase_Sector((uint32_t)unit) != 0) {
            perr("\r:Erase sector %d failed\r", unit);
            return CMD_FAIL;
        }
        txString(" done\r");
        return CMD_OK;
    }
    pout(":Erasing chip...");
    if (ZN_ExtMem_Erase_Chip() != 0) {
        txString("\r:Erase failed\r");
        return CMD_FAIL;
    }
    txString(" done\r");
    return CMD_OK;
}

int cmd_xmp(char *line)
{
    unsigned high = 0;
    unsigned low = 0;
    int verbose = 0;
    sscanf(line, "xmp %x %x %d", &high, &low, &verbose);
    // The address comes as two 16-bit hex halves: "xmp 12 3400" starts at 0x00123400. Halves not
    // given stay 0.
    uint32_t address = ((high & 0xFFFFu) << 16) | (low & 0xFFFFu);
    setBinaryEnable(0);
    int result = xmpTransfer(address, verbose);
    binaryBackOn();
    return result;
}

int cmd_bdld(char *line)
{
    int type = 0;
    unsigned long address = 0;
    long length = 0;
    long timeout = 0;
    // Unlike xmp, no argument has a default: all four must be there before the binary mode is
    // touched.
    if (sscanf(line, "bdld %d %lx %ld %ld", &type, &address, &length, &timeout) != 4)
        return CMD_FAIL;
    // Address and length must each fit 24 bits. Their sum is not tested here; doEEPROMBinDownload
    // aborts by itself on a refused write.
    if (type != 4 || length < 0 || timeout < 0 || address > 0xFFFFFFul ||
        (unsigned long)length > 0xFFFFFFul)
        return CMD_FAIL;
    setBinaryEnable(0);
    // Where long has 64 bits, a larger time-out is cut to 0x7FFFFFFF instead of being wrapped by
    // the cast.
    int done = doEEPROMBinDownload((uint32_t)address, (uint32_t)length,
                                   timeout > 0x7FFFFFFFL ? 0x7FFFFFFFu : (uint32_t)timeout);
    binaryBackOn();
    return done ? CMD_OK : CMD_FAIL;
}

// With two hex addresses, the CRC of that data flash range, end included; with none, the CRC of
// the image in external memory.
int cmd_star_CEXT(char *line)
{
    unsigned long start = 0;
    unsigned long end = 0;
    // The skipped command word is not counted, so n is 2, 1, or below 1 without arguments.
    int n = sscanf(line, "%*s %lx %lx", &start, &end);
    if (n == 1) {
        txString(":missing argument\r");
        return CMD_FAIL;
    }
    if (n == 2) {
        // The order matters: once end is below Flash1Size and not below start, the length cannot
        // wrap. 0 to 1FFF is 8192 bytes and just passes; 0 to 2000 is 8193 and is refused.
        if (end >= Flash1Size || end < start || end - start + 1 > CEXT_MAX) {
            txString(":arg error\r");
            return CMD_FAIL;
        }
        uint32_t count = (uint32_t)(end - start + 1);
        ReadSerialFlash((uint32_t)start, count, cextBuf);
        perr("0x%04lX\r", (unsigned long)CalcCRC(cextBuf, count));
        return CMD_OK;
    }
    uint32_t magic = ZN_ExtMem_Magic();
    if (magic != IMAGE_MAGIC) {
        perr(":External memory invalid (%04X vs %04X)\r", (unsigned)magic, (unsigned)IMAGE_MAGIC);
        return CMD_FAIL;
    }
    uint32_t size = ZN_ExtMem_ImageSize();
    // The upper bound keeps CalcCRC inside ExtMemBuffer, since the size comes from the image
    // itself.
    if (size == 0 || size == 255 || size > ExtMemSize) {
        perr(":External memory invalid size 0x%08X\r", (unsigned)size);
        return CMD_FAIL;
    }
    perr("0x%04X\r", (unsigned)CalcCRC(ExtMemBuffer, size));
    return CMD_OK;
}

// The CRC of a range of the boot flash, read in pieces.
static uint16_t bootFlashCRC(uint32_t start, uint32_t length)
{
    uint8_t piece[512];
    // The CRC is carried from piece to piece, so the pieces must be read in address order.
    uint16_t crc = 0xFFFF;
    for (uint32_t done = 0; done < length; done += sizeof piece) {
        // Only the last piece can be shorter than 512 bytes; BOOT_AREA_SIZE, 0x1000, makes 8 full
        // ones.
        uint32_t n = length - done < sizeof piece ? length - done : (uint32_t)sizeof piece;
        board_boot_flash_read(start + done, piece, n);
        crc = CalcCRCMore(crc, piece, n);
    }
    return crc;
}

// The firmware area starts at 0x10000 and ends just before 0x800000.
enum {
    FIRMWARE_AREA = 0x10000,
    FIRMWARE_AREA_SIZE = 0x7F0000,
    BOOT_AREA_SIZE = 0x1000,
};

int cmd_star_CSUM(char *)
{
    perr("0x%04X\r", (unsigned)bootFlashCRC(FIRMWARE_AREA, FIRMWARE_AREA_SIZE));
    return CMD_OK;
}

// This answer ends with a space where *CSUM sends a CR, so a host must not wait for a line end.
int cmd_star_CSUMB(char *)
{
    perr("0x%04X ", (unsigned)bootFlashCRC(0, BOOT_AREA_SIZE));
    return CMD_OK;
}

// Taken over the live frame buffer at two bytes per pixel, so the value changes with whatever is
// drawn.
int cmd_star_CRC(char *)
{
    const uint8_t *fb = reinterpret_cast<const uint8_t *>(board_lcd_framebuffer());
    perr("0x%04X\r", (unsigned)CalcCRC(fb, (uint32_t)LCD_XSIZE * LCD_YSIZE * 2));
    return CMD_OK;
}

int cmd_star_BMOFF(char *)
{
    // The flag outlasts this command: binaryBackOn tests it, so a later xmp or bdld does not
    // switch the mode on again.
    binaryDisable = 1;
    setBinaryEnable(0);
    return CMD_OK;
}
