// The hot spot table and the main-loop touch handler that turns the touch
// position into press and release events, reports and macro runs.
#pragma once

#include <cstdint>

enum {
    HOTSPOTS = 256,
    HOTSPOT_FIRST_PLAIN = 128,   // 0-127 are bitmap buttons

    HS_INVERT = 1,   // types
    HS_PLAIN = 2,
    HS_MOMENTARY = 3,
    HS_TOGGLE = 4,
    HS_DISABLED_OFFSET = 5,   // a disabled hot spot is type + 5
    HS_UNDEFINED = 10,

    HSO_PRESS = 0x01,   // options bits
    HSO_RELEASE = 0x02,
    HSO_REPORTS = 0x04,
    HSO_BEEP = 0x08,
    HSO_POSITION = 0x10,
    HSO_QUIET_REPEAT = 0x20,

    HSS_REPEAT = 0x01,   // status bits
    HSS_PRESSED = 0x02,
};

struct HotSpot {
    int32_t type;
    int32_t x0, y0, x1, y1;   // inclusive, origin already added
    uint8_t pressMacro;
    uint8_t releaseMacro;
    uint8_t options;
    uint8_t status;
};

extern HotSpot TouchHotSpots[HOTSPOTS];
extern int32_t previousSpot;
extern int32_t currentSpot;
extern int32_t waitForRelease;
extern int32_t lastHotAX, lastHotAY, lastHotRX, lastHotRY;

// The main loop's touch handler: presses, releases and repeats of the hot
// spots, with their reports, beeps and macros.
void handle_touch(void);
// With no touch reported, handle_touch has nothing to do: no hot spot is
// held (nothing to release, no repeat to time).
bool hotspotQuiet(void);
int32_t ZN_SearchHotSpot(int32_t x, int32_t y);
int ZN_Touch_HotSpot_Unset(int n);
void ZN_Touch_HotSpot_Clear(void);
void updateSpot(int down, int n, int doEvents, int32_t x, int32_t y, int noMacro);
void spotProcess(int n, int down, int noMacro);
int buttonDisable(int n);
int buttonReEnable(int n, int silent);
