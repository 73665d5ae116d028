// The image and bitmap commands: *LOAD, sdload, xi, xit, xic, xio, i, ls.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "cmd/commands.h"
#include "content/card.h"
#include "content/content.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "graphics/gfx_state.h"
#include "lib/base/byte_order.h"
#include "lib/gui/gui.h"
#include "panel/scan_wait.h"

namespace {

// Converts an x from the host, which counts from the drawing origin, to a screen x. With Origin_X
// at 100, 20 becomes 120. Apply it once per coordinate: a value derived from a converted one
// already contains the origin.
inline int atX(int x)
{
    return addSat32(x, Origin_X);
}
inline int atY(int y)
{
    return addSat32(y, Origin_Y);
}

}   // namespace

// The line is not used, because the table takes this command only when the whole line equals the
// keyword.
int cmd_star_LOAD(char *)
{
    return ZN_Load_ExtMem() ? CMD_OK : CMD_FAIL;
}

// Each step depends on the one before: the card is started again, the directory is entered, and
// only then is the image loaded from it. The first failure ends the command.
int cmd_sdload(char *line)
{
    // Eight characters and the terminating NUL, which matches the width in %8s. The two must
    // change together. A longer name is cut, so "ABCDEFGHIJ" is looked up as "ABCDEFGH".
    char dir[9] = "";
    if (sscanf(line, "sdload %8s", dir) != 1)
        return CMD_FAIL;
    // The || stops at the first failure, so no directory change is tried on a card that did not
    // start.
    if (ZN_Card_Reinit() != FAT_OK || ZN_Card_ChDir(dir) != FAT_OK)
        return CMD_FAIL;
    return ZN_Load_VoxaBin_To_ExtMem() ? CMD_OK : CMD_FAIL;
}

// Draws bitmap n with its position counted from the origin; the reply follows the result of the
// draw call.
int cmd_xi(char *line)
{
    // The dispatcher has matched the same pattern already, but scanCount only counts conversions
    // and stores nothing, so the values are read here.
    int n = 0, x = 0, y = 0;
    if (sscanf(line, "xi %d%d%d", &n, &x, &y) != 3)
        return CMD_FAIL;
    return ZN_DrawBitmap(ZN_GetExtBitmap(n), atX(x), atY(y)) ? CMD_OK : CMD_FAIL;
}

// The key is a pixel value in hexadecimal; only its low 16 bits count.
int cmd_xit(char *line)
{
    int n = 0, x = 0, y = 0;
    unsigned key = 0;
    if (sscanf(line, "xit %d%d%d%x", &n, &x, &y, &key) != 4)
        return CMD_FAIL;
    // A number without a bitmap ends the command before anything is drawn.
    ZN_Bitmap b = ZN_GetExtBitmap(n);
    if (b == nullptr)
        return CMD_FAIL;
    // The mask drops the digits above the low four, so a key given as 1F81F is used as F81F.
    ZN_DrawBitmapTr(b, atX(x), atY(y), (uint16_t)(key & 0xFFFF));
    return CMD_OK;
}

// A plain or compressed bitmap is drawn inside a screen rectangle; for a
// transparent one the rectangle counts from the bitmap's own corner.
int cmd_xic(char *line)
{
    int n = 0, x = 0, y = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (sscanf(line, "xic %d%d%d%d%d%d%d", &n, &x, &y, &x0, &y0, &x1, &y1) != 7)
        return CMD_FAIL;
    // The null test has to come before ZN_BitmapType, which is asked about this bitmap below.
    ZN_Bitmap b = ZN_GetExtBitmap(n);
    if (b == nullptr)
        return CMD_FAIL;
    int bx = atX(x), by = atY(y);
    // The same numbers select different areas in the two branches. With the origin at 0, x at 50
    // and x0 at 10, a transparent bitmap is cut at screen column 60 and any other at column 10.
    if (ZN_BitmapType(b) == REC_TRANSPARENT) {
        // The corners are added to bx and by, which already include the origin, so atX and atY
        // must not be used on them.
        ZN_DrawBitmapTrClipAbs(b, bx, by, addSat32(bx, x0), addSat32(by, y0), addSat32(bx, x1),
                               addSat32(by, y1), ZN_BitmapKey(b));
        return CMD_OK;
    }
    // The clip rectangle belongs to the GUI and outlasts this command. It is saved here and put
    // back after the drawing, or later commands would stay confined to this rectangle.
    GUI_RECT saved;
    GUI_GetClipRect(&saved);
    GUI_RECT clip = {atX(x0), atY(y0), atX(x1), atY(y1)};
    GUI_SetClipRect(&clip);
    // The result of the draw is not looked at, so the restore below runs whatever it was.
    ZN_DrawBitmap(b, bx, by);
    GUI_SetClipRect(&saved);
    return CMD_OK;
}

// A band of rows (dir 0) or columns of an uncompressed bitmap.
int cmd_xio(char *line)
{
    int n = 0, x = 0, y = 0, dir = 0, len = 0, off = 0;
    if (sscanf(line, "xio %d%d%d%d%d%d", &n, &x, &y, &dir, &len, &off) != 6)
        return CMD_FAIL;
    ZN_Bitmap b = ZN_GetExtBitmap(n);
    // Clearing b sends a compressed bitmap through the same exit as a missing one. The host then
    // gets both messages, first the reason and then ":invalid bitmap".
    if (b != nullptr && ZN_BitmapType(b) == REC_COMPRESSED) {
        txString(":bitmap must be uncompressed\r");
        b = nullptr;
    }
    if (b == nullptr) {
        txString(":invalid bitmap\r");
        return CMD_FAIL;
    }
    // From here on b is not null and not compressed, so its size can be read.
    int bx = atX(x), by = atY(y);
    int w = ZN_BitmapWidth(b), h = ZN_BitmapHeight(b);
    int sx0, sy0, sx1, sy1;
    // Any dir other than 0 selects columns.
    if (dir == 0) {
        // The sum is formed in 64 bits because by and len both come from the host and could
        // overflow an int. With an LCD_YSIZE of 480, by at 400 and len at 100 the band would end
        // at 500, so len is cut to 80.
        if ((int64_t)by + len > LCD_YSIZE)
            len = (int)clamp64((int64_t)LCD_YSIZE - by, INT32_MIN, INT32_MAX);
        sx0 = 0;
        sx1 = (int64_t)bx + w > LCD_XSIZE ? LCD_XSIZE : w;
        sy0 = off;
        // The band starts at off and its end is off plus the shortened len: 30 and 20 give 30 and
        // 50.
        sy1 = addSat32(off, len);
    } else {
        // The same cut for columns, measured from bx against the screen width.
        if ((int64_t)bx + len > LCD_XSIZE)
            len = (int)clamp64((int64_t)LCD_XSIZE - bx, INT32_MIN, INT32_MAX);
        sy0 = 0;
        sy1 = (int64_t)by + h > LCD_YSIZE ? LCD_YSIZE : h;
        sx0 = off;
        sx1 = addSat32(off, len);
    }
    // Uses sy1, so it has to follow the branches that set it, and it comes before the drawing.
    wvr(addSat32(by, sy1));
    return ZN_DrawBitmapCutOff(b, bx, by, sx0, sy0, sx1, sy1) ? CMD_OK : CMD_FAIL;
}

int cmd_i(char *line)
{
    int k = 0, x = 0, y = 0;
    // Only 1 and 2 are accepted, so the choice below needs just one test: 1 draws bmbbutton_up and
    // 2 draws bmbbutton_dn.
    if (sscanf(line, "i %d%d%d", &k, &x, &y) != 3 || (k != 1 && k != 2))
        return CMD_FAIL;
    GUI_DrawBitmap(k == 1 ? &bmbbutton_up : &bmbbutton_dn, atX(x), atY(y));
    return CMD_OK;
}

// ls, lsbmp [n]: the records of the image.
int cmd_ls(char *line)
{
    // The magic is checked first because the record count and sizes read below mean nothing in
    // memory that does not hold an image.
    uint32_t magic = ZN_ExtMem_Magic();
    if (magic != IMAGE_MAGIC) {
        perr("external memory invalid (found %04X, expected %04X).\r", (unsigned)magic,
             (unsigned)IMAGE_MAGIC);
        return CMD_FAIL;
    }
    uint32_t count = ZN_ExtMem_RecordCount();
    // Both sizes are rounded down to whole units of 1024 bytes, so 1500 bytes used is shown as 1.
    perr("%dKB of %dKb Bitmap/Macro storage used\r", (int)(ZN_ExtMem_ImageSize() / 1024),
         (int)(ExtMemSize / 1024));
    // Record 0 is counted in the image but is not listed. A count of 5 is reported as 4, for
    // records 1 to 4 of whatever type.
    perr("# of Bitmaps: %d\r", (int)count - 1);
    int only = 0;
    // The upper end is exclusive, so a count of 0 or 1 leaves nothing to list.
    uint32_t first = 1, last = count;   // records first .. last - 1
    // A plain "ls", or "lsbmp" with no number, converts nothing here and keeps the full range.
    if (sscanf(line, "lsbmp %d", &only) == 1) {
        // A number outside the image is not an error: the host gets the heading lines and a
        // success code. With a count of 5, "lsbmp 4" lists one record and "lsbmp 5" none. Testing
        // for less than 1 first keeps negative numbers away from the unsigned comparison.
        if (only < 1 || (uint32_t)only >= count)
            return CMD_OK;
        first = (uint32_t)only;
        last = first + 1;
    }
    for (uint32_t n = first; n < last; n++) {
        // A record that cannot be reached ends the listing, and the command still reports success.
        uint8_t *rec = ZN_ExtMem_Record(n);
        if (rec == nullptr)
            break;
        int type = rec[0];
        // Stays null for the types that have no width and height to show.
        const uint8_t *desc = nullptr;
        if (type == REC_BITMAP || type == REC_COMPRESSED || type == REC_TRANSPARENT) {
            // The word at rec + 4 is used as the position of the bitmap data only after tryFixup
            // has accepted it. Four bytes are asked for because the width and height read below
            // take two each. A failure here leaves the whole loop, not just this record.
            desc = tryFixup(rec + 4) ? ZN_ExtMem_At(le32(rec + 4), 4) : nullptr;
            if (desc == nullptr)
                break;
        }
        perr("%3d: %u bytes ", (int)n, (unsigned)le32(rec + 8));
        // Both sizes are stored low byte first: the bytes 0x40 0x01 give 0x40 + 0x100, which is
        // 320.
        int w = desc ? desc[0] | (desc[1] << 8) : 0, h = desc ? desc[2] | (desc[3] << 8) : 0;
        // Each break in this switch leaves only the switch, so the listing goes on with the next
        // record, even after a type that is not known.
        switch (type) {
        case REC_BLANK:
            perr("Blank Record\r");
            break;
        case REC_BITMAP:
            perr("Uncompressed Bitmap: %dx%d\r", w, h);
            break;
        case REC_COMPRESSED:
            perr("Compressed Bitmap: %dx%d\r", w, h);
            break;
        case REC_FONT:
            perr("    User Font\r");
            break;
        case REC_TRANSPARENT:
            perr("Uncompressed Transparent Bitmap: %dx%d\r", w, h);
            break;
        default:
            perr("Unknown record type!\r");
            break;
        }
    }
    // Also reached when the loop stopped early at a record it could not read, so success does not
    // mean that all records were listed.
    return CMD_OK;
}
