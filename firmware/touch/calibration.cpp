// Calibration ranges: the raw reading at each screen edge, extrapolated from
// two reference points per axis. The procedure that measures the points on
// the screen is in calibration_ui.cpp.
#include "board/board.h"
#include "core/arith.h"
#include "core/host_link.h"
#include "core/settings_block.h"
#include "touch/touch.h"

enum {
    CAL_MIN_DIFF = 20,
    LAST_X = LCD_XSIZE - 1,
    LAST_Y = LCD_YSIZE - 1,
};

int32_t ZN_Touch_Log2Phys(int32_t v, int32_t l0, int32_t l1, int32_t p0, int32_t p1)
{
    // 32-bit arithmetic that wraps as the chip's does; the stored points are
    // whatever the EEPROM holds, so nothing here may overflow as C++ sees it.
    int32_t den = (int32_t)((uint32_t)l1 - (uint32_t)l0);
    if (den == 0)
        return p0;
    int32_t num = (int32_t)(((uint32_t)p1 - (uint32_t)p0) * ((uint32_t)v - (uint32_t)l0));
    int32_t q = den == -1 ? (int32_t)(0u - (uint32_t)num) : num / den;
    return (int32_t)((uint32_t)p0 + (uint32_t)q);
}

int ZN_Touch_Calibrate(int axis, int32_t l0, int32_t l1, int32_t p0, int32_t p1)
{
    if (absDiff(p1, p0) < CAL_MIN_DIFF) {
        if (debug_touch)
            txString("Physical diff < 20!\r\n");
        return 0;
    }
    if (absDiff(l1, l0) < CAL_MIN_DIFF) {
        if (debug_touch)
            txString("Logical diff < 20!\r\n");
        return 0;
    }
    int32_t last = axis == 0 ? LAST_X : LAST_Y;
    uint16_t lo = (uint16_t)ZN_Touch_Log2Phys(0, l0, l1, p0, p1);
    uint16_t hi = (uint16_t)ZN_Touch_Log2Phys(last, l0, l1, p0, p1);
    int at = axis == 0 ? 0 : 2;
    uint32_t irq = board_irq_save();
    xyPhysMinMax[at] = lo;
    xyPhysMinMax[at + 1] = hi;
    board_irq_restore(irq);
    if (debug_touch)
        perr("%s min: %d max: %d\r\n", axis == 0 ? "X" : "Y", lo, hi);
    return 1;
}

static int calibrateFrom(const int32_t *cx, const int32_t *cy)
{
    if (!ZN_Touch_Calibrate(0, cx[0], cx[1], cx[2], cx[3]))
        return 0;
    return ZN_Touch_Calibrate(1, cy[0], cy[1], cy[2], cy[3]);
}

int ZN_Touch_Calibrate_from_EEPROM(void)
{
    return calibrateFrom(eepromData.calX, eepromData.calY);
}

int ZN_Touch_Calibrate_Default(void)
{
    return calibrateFrom(defaultCalX, defaultCalY);
}
