/*
 * Turns the touch position into press, release and repeat events for the hot spot table. On a
 * pass, handle_touch finds the spot under the touch, compares it with previousSpot, releases the
 * old spot first and then presses the new one. Both go through updateSpot, which offers a press to
 * the sliders before it draws and reports according to the type. The table, the two spot numbers,
 * waitForRelease and the repeat countdown are changed without masking the tick, so these functions
 * belong to the main loop.
 */
#include "touch/hotspot.h"

#include <cstdio>

#include "core/arith.h"
#include "core/host_link.h"
#include "core/rs485.h"
#include "core/settings_block.h"
#include "core/tick.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "touch/touch.h"
#include "touch/touch_hooks.h"

HotSpot TouchHotSpots[HOTSPOTS];
// The spot whose press was last handled. It is also set to -1 in the middle of a hold, to make the
// next pass press the same spot again as a repeat.
int32_t previousSpot = -1;
int32_t currentSpot = -1;
// Set to 1 once a press has been reported; further press reports are held back until a release or
// an untouched pass clears it.
int32_t waitForRelease;
int32_t lastHotAX, lastHotAY, lastHotRX, lastHotRY;
// The auto-repeat countdown, the handler's alone: the time to the next
// repeat while a repeating hot spot is held, 0 once run out.
static Deadline typematic;

static uint32_t typematicLeft(void)
{
    return countdownLeft(typematic);
}

static bool validSpot(int n)
{
    return n >= 0 && n < HOTSPOTS;
}

// Auto-repeat applies to inverting, plain and momentary hot spots only.
static bool repeats(int n)
{
    const HotSpot &h = TouchHotSpots[n];
    return (h.status & HSS_REPEAT) && h.type >= HS_INVERT && h.type <= HS_MOMENTARY;
}

// Edges are inclusive, and where hot spots overlap the lowest number wins. Disabled types (6 to 9)
// and HS_UNDEFINED (10) lie above HS_TOGGLE, so they are not found.
int32_t ZN_SearchHotSpot(int32_t x, int32_t y)
{
    if (x == -1 || y == -1)
        return -1;
    for (int n = 0; n < HOTSPOTS; n++) {
        const HotSpot &h = TouchHotSpots[n];
        if (h.type >= 0 && h.type <= HS_TOGGLE && x >= h.x0 && x <= h.x1 && y >= h.y0 && y <= h.y1)
            return n;
    }
    return -1;
}

int ZN_Touch_HotSpot_Unset(int n)
{
    if (!validSpot(n))
        return 0;
    HotSpot &h = TouchHotSpots[n];
    h.type = HS_UNDEFINED;
    h.x0 = h.y0 = h.x1 = h.y1 = 0;
    h.pressMacro = 0;
    h.releaseMacro = 0;
    // Beep and quiet repeat are the user's taste and outlive the hot spot.
    h.options &= HSO_BEEP | HSO_QUIET_REPEAT;
    // With HSS_PRESSED cleared, a hot spot unset while held gets no release event from
    // handle_touch.
    h.status &= (uint8_t) ~(HSS_REPEAT | HSS_PRESSED);
    touchHookMacroArgsFree(n);
    touchHookSliderFree(n);
    return 1;
}

void ZN_Touch_HotSpot_Clear(void)
{
    for (int n = 0; n < HOTSPOTS; n++)
        ZN_Touch_HotSpot_Unset(n);
}

int buttonDisable(int n)
{
    if (!validSpot(n))
        return 0;
    HotSpot &h = TouchHotSpots[n];
    // A momentary spot, type 3, becomes 8. A spot already disabled is outside the tested range, so
    // a second call does not shift it again.
    if (h.type >= HS_INVERT && h.type <= HS_TOGGLE)
        h.type += HS_DISABLED_OFFSET;
    return 1;
}

int buttonReEnable(int n, int silent)
{
    if (!validSpot(n))
        return 0;
    HotSpot &h = TouchHotSpots[n];
    if (h.type >= HS_DISABLED_OFFSET && h.type <= HS_TOGGLE + HS_DISABLED_OFFSET)
        h.type -= HS_DISABLED_OFFSET;
    if (!silent) {
        if (h.type == HS_MOMENTARY) {
            // Redraw only: doEvents 0 and noMacro 1 keep reports, beep and macros out of it.
            updateSpot(0, n, 0, 0, 0, 1);
        } else if (h.type == HS_TOGGLE) {
            // Drawing a toggle press flips it: flip first so it shows as it was.
            touchHookButtonToggle(n);
            updateSpot(1, n, 0, 0, 0, 1);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Reports: text or, when the host asked, binary; both as notifications.

static void reportShort(char letter, char binLetter, int n)
{
    if (binaryResponses) {
        uint8_t b[2] = {(uint8_t)binLetter, (uint8_t)n};
        txNotifyBinary(b, 2);
    } else {
        char buf[8];
        snprintf(buf, sizeof buf, "%c%d\r", letter, n);
        txNotify(buf);
    }
}

static void reportPosition(int n, int32_t rx, int32_t ry)
{
    if (binaryResponses) {
        // Coordinates go low byte first: 300 is sent as 0x2C, 0x01.
        uint8_t b[6] = {'X',
                        (uint8_t)n,
                        (uint8_t)(rx & 0xFF),
                        (uint8_t)((rx >> 8) & 0xFF),
                        (uint8_t)(ry & 0xFF),
                        (uint8_t)((ry >> 8) & 0xFF)};
        txNotifyBinary(b, 6);
    } else {
        char buf[32];
        snprintf(buf, sizeof buf, "x%d %d %d\r", n, (int)rx, (int)ry);
        txNotify(buf);
    }
}

static void reportSlider(int n, int32_t value)
{
    if (binaryResponses) {
        uint8_t b[4] = {'L', (uint8_t)n, (uint8_t)(value & 0xFF), (uint8_t)((value >> 8) & 0xFF)};
        txNotifyBinary(b, 4);
    } else {
        char buf[24];
        snprintf(buf, sizeof buf, "l%d:%d\r", n, (int)value);
        txNotify(buf);
    }
}

static void reportToggle(int n, int state)
{
    if (binaryResponses) {
        uint8_t b[3] = {'S', (uint8_t)n, (uint8_t)state};
        txNotifyBinary(b, 3);
    } else {
        char buf[16];
        snprintf(buf, sizeof buf, "s%d %d\r", n, state);
        txNotify(buf);
    }
}

static void runMacro(int macro, int n, int which)
{
    if (macro != 0)
        touchHookScheduleMacro(macro, n, which);
}

// ---------------------------------------------------------------------------
// Events

void spotProcess(int n, int down, int noMacro)
{
    if (!validSpot(n))
        return;
    const HotSpot &h = TouchHotSpots[n];
    if (down) {
        // Only the report waits for waitForRelease; the press macro below runs regardless.
        if ((h.options & HSO_REPORTS) && (h.options & HSO_PRESS) && waitForRelease == 0) {
            reportShort('x', 'X', n);
            waitForRelease = 1;
        }
        if (!noMacro)
            runMacro(h.pressMacro, n, 1);
    } else {
        if ((h.options & HSO_REPORTS) && (h.options & HSO_RELEASE))
            reportShort('r', 'R', n);
        if (!noMacro)
            runMacro(h.releaseMacro, n, 0);
        waitForRelease = 0;
    }
}

struct DrawSave {
    int drawMode, textMode, textAlign, posX, posY;
    uint32_t color;
};

// updateSpot may run between other drawing, so the GUI settings it or a button hook could change
// are taken here and put back by restoreDrawing.
static DrawSave saveDrawing(void)
{
    DrawSave s;
    s.drawMode = GUI_GetDrawMode();
    s.color = GUI_GetColor();
    s.textMode = GUI_GetTextMode();
    s.textAlign = GUI_GetTextAlign();
    s.posX = GUI_GetDispPosX();
    s.posY = GUI_GetDispPosY();
    return s;
}

static void restoreDrawing(const DrawSave &s)
{
    GUI_SetDrawMode(s.drawMode);
    GUI_SetColor(s.color);
    GUI_SetTextMode(s.textMode);
    GUI_SetTextAlign(s.textAlign);
    GUI_GotoXY(s.posX, s.posY);
}

static void plainEvent(int down, int n, int doEvents, int32_t x, int32_t y, int noMacro)
{
    const HotSpot &h = TouchHotSpots[n];
    if (!doEvents)
        return;
    if (h.options & HSO_POSITION) {
        // A position press has no release report.
        if (!down)
            return;
        // Kept even when reports are off. The relative pair counts from the spot's x0, y0 corner:
        // x = 150 with x0 = 100 gives 50. Widening x0 before negating it keeps the most negative
        // value from overflowing.
        lastHotAX = x;
        lastHotAY = y;
        lastHotRX = addSat32(x, -(int64_t)h.x0);
        lastHotRY = addSat32(y, -(int64_t)h.y0);
        if (h.options & HSO_REPORTS)
            reportPosition(n, lastHotRX, lastHotRY);
        if (!noMacro)
            runMacro(h.pressMacro, n, 1);
        return;
    }
    spotProcess(n, down, noMacro);
}

void updateSpot(int down, int n, int doEvents, int32_t x, int32_t y, int noMacro)
{
    if (!validSpot(n))
        return;
    HotSpot &h = TouchHotSpots[n];
    // From 128 on there are no bitmap buttons, so only inverting and plain spots are acted on
    // there.
    if (n >= HOTSPOT_FIRST_PLAIN && h.type != HS_INVERT && h.type != HS_PLAIN)
        return;
    if (down) {
        int changed = 0;
        int32_t value = 0;
        // A slider takes the whole press: no beep, no drawing by type. handle_touch calls again on
        // each pass while the finger stays in it, so an unchanged value sends nothing.
        if (touchHookSliderTouched(n, x, y, &changed, &value)) {
            if (changed) {
                if (h.options & HSO_REPORTS)
                    reportSlider(n, value);
                if (!noMacro)
                    runMacro(h.pressMacro, n, 1);
            }
            return;
        }
        // A running countdown marks the press as a repeat, because handle_touch starts the initial
        // delay only after the first press has passed through here.
        if (doEvents && beepMS != 0 && (h.options & HSO_BEEP) &&
            !((h.options & HSO_QUIET_REPEAT) && typematicLeft() != 0))
            BeepImmediate(beepMS);
    }

    DrawSave saved = saveDrawing();
    GUI_SetDrawMode(GUI_DM_NORMAL);
    switch (h.type) {
    case HS_INVERT:
        // XOR undoes itself: the press inverts the rectangle and the release, drawing the same
        // one, restores it.
        GUI_SetDrawMode(GUI_DM_XOR);
        GUI_FillRect(h.x0, h.y0, h.x1, h.y1);
        GUI_SetDrawMode(GUI_DM_NORMAL);
        plainEvent(down, n, doEvents, x, y, noMacro);
        break;
    case HS_PLAIN:
        plainEvent(down, n, doEvents, x, y, noMacro);
        break;
    case HS_MOMENTARY:
        touchHookButtonDraw(n, down, !noMacro);
        if (doEvents)
            spotProcess(n, down, noMacro);
        break;
    case HS_TOGGLE:
        // A toggle acts on the press alone. The new state picks the macro: 1 runs the press macro,
        // 0 the release macro.
        if (down) {
            int state = touchHookButtonToggle(n);
            touchHookButtonDraw(n, state, !noMacro);
            if (doEvents && (h.options & HSO_REPORTS))
                reportToggle(n, state);
            if (!noMacro) {
                if (state)
                    runMacro(h.pressMacro, n, 1);
                else
                    runMacro(h.releaseMacro, n, 0);
            }
        }
        break;
    default:
        break;
    }
    restoreDrawing(saved);
}

// ---------------------------------------------------------------------------
// The handler, one pass per call

static void debugMark(int32_t x, int32_t y)
{
    GUI_DrawLine(x - 5, y - 5, x + 5, y + 5);
    GUI_DrawLine(x - 5, y + 5, x + 5, y - 5);
    if (debug_touch == 2) {
        uint32_t lo = 0, hi = 0;
        ZN_Touch_Info(nullptr, &lo, &hi, nullptr);
        char buf[40];
        snprintf(buf, sizeof buf, "Pmin %5lu; Pmax %5lu", (unsigned long)lo, (unsigned long)hi);
        GUI_DispStringAt(buf, 0, 0);
    }
}

bool hotspotQuiet(void)
{
    // currentSpot covers the pass between a repeat's release and its new press, when previousSpot
    // is already -1 though the spot is still held.
    return previousSpot == -1 && currentSpot == -1 && waitForRelease == 0;
}

void handle_touch(void)
{
    typematicLeft();   // read every pass, so a run-out countdown stays run out
    int32_t x, y;
    ZN_GetTouch(&x, &y);
    bool touched = x != -1 && y != -1;
    if (debug_touch != 0 && touched)
        debugMark(x, y);
    int32_t spot = ZN_SearchHotSpot(x, y);
    if (!touched)
        waitForRelease = 0;
    else if (spot == -1)
        return;   // sliding onto empty screen neither releases nor presses

    currentSpot = spot;
    if (spot != previousSpot) {
        int32_t prev = previousSpot;
        if (prev >= 0 && (TouchHotSpots[prev].status & HSS_PRESSED)) {
            // The release comes before the new press: it clears waitForRelease, without which the
            // new spot's press report would be held back.
            updateSpot(0, prev, 1, x, y, 0);
            TouchHotSpots[prev].status &= (uint8_t)~HSS_PRESSED;
        }
        if (spot >= 0) {
            updateSpot(1, spot, 1, x, y, 0);
            TouchHotSpots[spot].status |= HSS_PRESSED;
            // On a first press the countdown has run out and the initial delay starts; a stored 50
            // gives deadlineIn(500). On a repeat press the shorter or longer repeat time is
            // already running and is left alone.
            if (repeats(spot) && typematicLeft() == 0)
                typematic = deadlineIn((uint32_t)eepromData.typematicDelay * 10);
        }
        if (prev >= 0 && repeats(prev))
            typematic = deadlineIn(0);
        previousSpot = spot;
    } else if (spot >= 0) {
        // A repeat is a release now and a press on the next pass, which previousSpot = -1 brings
        // about. The countdown is restarted before that press, so the press counts as a repeat.
        if (repeats(spot) && typematicLeft() == 0) {
            updateSpot(0, spot, 1, x, y, 0);
            previousSpot = -1;
            typematic = deadlineIn((uint32_t)eepromData.typematicRepeat * 10);
        }
        if (touchHookInSlider(x, y))
            updateSpot(1, currentSpot, 1, x, y, 0);
    }
}
