// Waiting for the display refresh to pass a screen line, so that a picture
// drawn above that line does not tear.
#pragma once

#include <cstdint>

// The millisecond of the frame, counted from its start, by which the scan
// has passed `line` (plus a margin of 2), never beyond the frame period.
int64_t ZN_ScanTarget(int64_t line, uint32_t msPerFrame);
// Waits until the scan has just passed `line` or is far from it; gives up
// after 20 ms.
void wvr(int line);
