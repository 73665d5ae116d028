// The scan wait. The tick restarts frameTimer at every frame start, so it
// tells where in the frame the controller's scan is, to the millisecond.
#include "panel/scan_wait.h"

#include <cstdio>

#include "board/board.h"
#include "core/arith.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "graphics/gfx_state.h"
#include "panel/panel.h"

enum {
    SCAN_WAIT_LIMIT_MS = 20,
    SCAN_MARGIN_MS = 2,
};

int64_t ZN_ScanTarget(int64_t line, uint32_t frameMs)
{
    // A host line number may be anything; 64 bits hold the product.
    int64_t t = (LCD_YSIZE / 2 + (int64_t)frameMs * line) / LCD_YSIZE + SCAN_MARGIN_MS;
    return t < (int64_t)frameMs ? t : (int64_t)frameMs;
}

void wvr(int line)
{
    const int64_t target = ZN_ScanTarget(line, msPerFrame);
    const int64_t half = msPerFrame / 2;
    Deadline end = deadlineIn(SCAN_WAIT_LIMIT_MS);
    while (!deadlinePassed(end)) {
        const int64_t now = frameTimer;
        // Far ahead of the line, or just past it: drawing now stays clear of
        // the scan.
        if (now <= target && target - now > half)
            return;
        if (now > target && now - target < half)
            return;
        board_wfi();
    }
}
