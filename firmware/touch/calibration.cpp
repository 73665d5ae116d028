// Calibration ranges: the raw reading at each screen edge, extrapolated from
// two reference points per axis. The interactive calibration is not built yet.
#include "board/board.h"
#include "core/host_link.h"
#include "settings/eeprom.h"
#include "touch/touch.h"

enum { CAL_MIN_DIFF = 20 };

static const int32_t defaultCalX[4] = {15, 304, 20, 235};
static const int32_t defaultCalY[4] = {224, 15, 235, 20};

int32_t ZN_Touch_Log2Phys(int32_t v, int32_t l0, int32_t l1, int32_t p0, int32_t p1)
{
    // Wide intermediates: stored points are whatever the EEPROM holds.
    int64_t den = (int64_t)l1 - l0;
    if (den == 0)
        return p0;
    return (int32_t)(p0 + ((int64_t)p1 - p0) * ((int64_t)v - l0) / den);
}

static int64_t absDiff(int32_t a, int32_t b)
{
    int64_t d = (int64_t)a - b;
    return d < 0 ? -d : d;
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
    int32_t last = axis == 0 ? 799 : 479;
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

void ZN_Touch_Calibrate_Interactive(void) {}
