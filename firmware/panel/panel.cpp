#include "panel/panel.h"

#include "board/board.h"
#include "settings/eeprom.h"

uint32_t msPerFrame;

enum {
    DEF_HFP = 32, DEF_HPW = 2, DEF_HBP = 32,
    DEF_VFP = 8, DEF_VPW = 2, DEF_VBP = 20,
    PIXEL_CLOCK_KHZ = 16384,
};

static uint8_t orDefault(uint8_t v, uint8_t def)
{
    return v == 0xFF ? def : v;
}

void InitLCD(int xsize, int ysize, int bpp)
{
    (void)bpp;
    SettingsBlock &e = eepromData;
    e.hfp = orDefault(e.hfp, DEF_HFP);
    e.hpw = orDefault(e.hpw, DEF_HPW);
    e.hbp = orDefault(e.hbp, DEF_HBP);
    e.vfp = orDefault(e.vfp, DEF_VFP);
    e.vpw = orDefault(e.vpw, DEF_VPW);
    e.vbp = orDefault(e.vbp, DEF_VBP);

    board_lcd_scan_direction(e.orient & 3);
    board_gpio_set(OUT_VQ, xsize == 320 ? 0 : 1);
    board_lcd_timing t = {e.hfp, e.hpw, e.hbp, e.vfp, e.vpw, e.vbp, e.LCDshiftclock, 0};
    board_lcd_setup(&t);
    uint32_t htot = (uint32_t)e.hfp + e.hbp + (uint32_t)xsize + e.hpw;
    uint32_t vtot = (uint32_t)e.vfp + e.vbp + (uint32_t)ysize + e.vpw;
    msPerFrame = htot * 1000 * vtot / (PIXEL_CLOCK_KHZ * 1000);
}
