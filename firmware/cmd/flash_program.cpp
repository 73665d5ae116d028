// Programming the data flash from the host port.
#include "cmd/flash_program.h"

#include <cstring>

#include "board/board.h"
#include "content/serial_flash.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "touch/hotspot.h"
#include "touch/touch.h"

enum : uint32_t { FLASH_PAGE = 256 };

int ZN_ExtMem_ProgramArea(uint32_t address, const uint8_t *data, uint32_t count, int)
{
    if ((uint64_t)address + count > Flash1Size)
        return 1;
    if (count == 0)
        return 0;
    uint32_t r = (address + count) % FLASH_PAGE;
    if (count <= r) {
        WriteSerialFlash(address, count, data);
    } else {
        // The bytes reach into the next page: the part would wrap them to
        // the start of the first one.
        WriteSerialFlash(address, count - r, data);
        if (r != 0)
            WriteSerialFlash(address + count - r, r, data + count - r);
    }
    return 0;
}

int ZN_ExtMem_Erase_Sector(uint32_t unit)
{
    if (unit >= Flash1NumSectors)
        return 3;
    SectorEraseSerialFlash(unit);
    return 0;
}

int ZN_ExtMem_Erase_Chip(void)
{
    EraseSerialFlash();
    return 0;
}

void xmpDecodeLine(const char *text, uint32_t length, int64_t limit, XmpLine *out,
                   void (*echo)(uint32_t index, uint8_t value))
{
    out->count = 0;
    out->quit = 0;
    out->overflow = 0;
    out->pastEnd = 0;
    uint32_t i = 0;
    while (i < length) {
        if (out->count == XMP_DATA_MAX) {
            out->overflow = 1;
            return;
        }
        // "Beyond the end", not "at it": a line may collect one byte too
        // many and then has its write refused whole by ProgramArea.
        if ((int64_t)out->count > limit) {
            out->pastEnd = 1;
            return;
        }
        uint8_t c = (uint8_t)text[i++];
        if (c == ' ') {
            if (i >= length)
                return;   // a lone space at the end escapes nothing
            uint8_t e = (uint8_t)text[i++];
            switch (e) {
            case ' ':
                c = 0x20;
                break;
            case '0':
                c = 0x00;
                break;
            case 'B':
                c = 0x08;
                break;
            case 'N':
                c = 0x0A;
                break;
            case 'R':
                c = 0x0D;
                break;
            case 'X':
                c = 0x11;
                break;
            case 'Y':
                c = 0x13;
                break;
            case '[':
                c = 0x1B;
                break;
            case 'Q':
            case 'q':
                out->quit = 1;
                return;
            default:
                c = e;
                break;
            }
        }
        if (echo != nullptr)
            echo(out->count, c);
        out->data[out->count++] = c;
    }
}

static int penIsDown(void)
{
    uint8_t pen = 0;
    int32_t x = 0;
    int32_t y = 0;
    ZN_Touch_Get_State(&pen, &x, &y);
    return pen != 0;
}

int doEEPROMBinDownload(uint32_t address, uint32_t length, uint32_t timeout_ms)
{
    makeUartBinMain();
    txString(">\r");
    xonInvite();
    Deadline quiet = deadlineIn(timeout_ms);   // the host's silence allowed
    uint32_t remaining = length;
    int ok = 1;
    // A download of an image from its start programs the magic last.
    uint8_t magic[IMAGE_MAGIC_BYTES];
    bool holdMagic = address == 0 && length > IMAGE_MAGIC_BYTES;
    while (remaining != 0) {
        uint32_t block = remaining < (uint32_t)BDLD_BLOCK ? remaining : (uint32_t)BDLD_BLOCK;
        if (rxWaiting() >= block) {
            const uint8_t *data = rxOldest(block);
            uint32_t skip = holdMagic && remaining == length ? IMAGE_MAGIC_BYTES : 0;
            if (data != nullptr && skip != 0)
                memcpy(magic, data, IMAGE_MAGIC_BYTES);
            if (data == nullptr ||
                ZN_ExtMem_ProgramArea(address + skip, data + skip, block - skip, 0) != 0) {
                ok = 0;
                break;
            }
            quiet = deadlineIn(timeout_ms);
            rxRelease(block);
            remaining -= block;
            address += BDLD_BLOCK;
            xonIfDrained();
            continue;
        }
        if (rxFaulted() || deadlinePassed(quiet)) {
            ok = 0;
            break;
        }
        if (penIsDown())
            handle_touch();
        xonIfDrained();
        board_wfi();
    }
    if (ok && holdMagic)
        ok = ZN_ExtMem_ProgramArea(0, magic, IMAGE_MAGIC_BYTES, 0) == 0;
    restoreUartBinMain();
    return ok;
}
