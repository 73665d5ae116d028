// Display panel set-up from the settings block, and giving the controller
// its timing.
#include "panel/panel.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/host_link.h"
#include "core/settings_block.h"
#include "lib/gui/gui.h"

// Holds the panel timing in the RAM settings block and passes it to the display controller through
// two apply functions. InitLCD replaces unset timing bytes with defaults, sets up the controller
// and derives msPerFrame, the period the scan wait works with. The commands and the adjustment
// screen then edit the same RAM bytes and apply them at once, without recalculating msPerFrame.
// Timing changes survive a restart only if the block is saved, which the ! key and the orientation
// command do.
uint32_t msPerFrame;

enum {
    DEF_HFP = 32,
    DEF_HPW = 2,
    DEF_HBP = 32,
    DEF_VFP = 8,
    DEF_VPW = 2,
    DEF_VBP = 20,
    PIXEL_CLOCK_KHZ = 16384,
};

// 0xFF is what the settings defaults store in all six timing bytes, so it means "not set" here; 0
// passes through unchanged.
static uint8_t orDefault(uint8_t v, uint8_t def)
{
    return v == 0xFF ? def : v;
}

uint32_t ZN_Panel_FrameMs(uint32_t hfp, uint32_t hpw, uint32_t hbp, uint32_t vfp, uint32_t vpw,
                          uint32_t vbp, uint32_t width, uint32_t height)
{
    // Eight-bit porches on an 800x480 panel: at most 1565 x 1000 x 1245, which
    // needs 64 bits on the way.
    uint64_t htot = (uint64_t)hfp + hbp + width + hpw;
    uint64_t vtot = (uint64_t)vfp + vbp + height + vpw;
    // The clock in kHz equals pixels per millisecond. The default timing at 800x480 gives 866 x
    // 510 = 441,660 pixels, and 441,660 / 16,384 = 26.9, so 26 ms.
    return (uint32_t)(htot * 1000 * vtot / ((uint64_t)PIXEL_CLOCK_KHZ * 1000));
}

void ZN_Panel_ApplyHTiming(void)
{
    // The board call takes all three horizontal values, so changing one sends the other two again
    // from RAM.
    board_lcd_set_htiming(eepromData.hfp, eepromData.hpw, eepromData.hbp);
}

void ZN_Panel_ApplyVTiming(void)
{
    board_lcd_set_vtiming(eepromData.vfp, eepromData.vpw, eepromData.vbp);
}

void InitLCD(int xsize, int ysize, int bpp)
{
    (void)bpp;
    SettingsBlock &e = eepromData;
    // The defaults are written back into the RAM copy, so later queries and adjustments start from
    // the values in force, not from 0xFF.
    e.hfp = orDefault(e.hfp, DEF_HFP);
    e.hpw = orDefault(e.hpw, DEF_HPW);
    e.hbp = orDefault(e.hbp, DEF_HBP);
    e.vfp = orDefault(e.vfp, DEF_VFP);
    e.vpw = orDefault(e.vpw, DEF_VPW);
    e.vbp = orDefault(e.vbp, DEF_VBP);

    // The mask keeps the direction in 0..3 whatever the byte holds; 0xFF gives 3.
    board_lcd_scan_direction(e.orient & 3);
    board_gpio_set(OUT_VQ, xsize == 320 ? 0 : 1);
    board_lcd_timing t = {e.hfp, e.hpw, e.hbp, e.vfp, e.vpw, e.vbp, e.LCDshiftclock, 0};
    board_lcd_setup(&t);
    // Negative sizes become 0 first, because the cast would turn -1 into 4294967295.
    msPerFrame = ZN_Panel_FrameMs(e.hfp, e.hpw, e.hbp, e.vfp, e.vpw, e.vbp,
                                  xsize < 0 ? 0 : (uint32_t)xsize, ysize < 0 ? 0 : (uint32_t)ysize);
}

// ---------------------------------------------------------------------------
// Commands
