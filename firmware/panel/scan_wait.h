// Waiting for the display refresh to pass a screen line, so that a picture
// drawn above that line does not tear.
#pragma once

// STUB: returns at once. The panel's scan wait (at most 20 ms on the frame
// timer) is not built yet.
void wvr(int line);
