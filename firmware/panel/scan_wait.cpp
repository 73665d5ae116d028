#include "panel/scan_wait.h"

// STUB: no wait until the panel's scan wait is built; drawing may tear.
void wvr(int) {}
