// The interactive calibration: targets to touch, circles to verify the new
// mapping, the pressure page, saving; and the calibration commands.
#include "cmd/calibration_ui.h"

#include <cstdio>

#include "board/board.h"
#include "core/arith.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "graphics/gfx_state.h"
#include "graphics/screen.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "settings/eeprom.h"
#include "touch/calibration.h"
#include "touch/touch.h"

enum {
    LAST_X = LCD_XSIZE - 1,
    LAST_Y = LCD_YSIZE - 1,

    CAL_PEN_SIZE = 2,
    CAL_BEEP_MS = 100,
    CAL_POLL_MS = 100,
    CAL_REMOVE_ERROR_MS = 2000,
    CAL_SAVED_MS = 1000,
    CAL_CONTINUE_POLL_MS = 10,

    // Targets and verification circles sit this far inside the screen edges.
    CAL_INSET = 20,
    CAL_ORIGIN_LIMIT = 1 << 20,
    CAL_TEXT_GAP = 20,   // "Press here" beside the target
    CAL_TARGET_OUTER = 15,
    CAL_TARGET_INNER = 11,
    CAL_VERIFY_OUTER = 13,
    CAL_VERIFY_INNER = 12,
    CAL_VERIFY_HIT = 12,   // pixels either way that count as on the circle
    CAL_MARK = 5,

    CAL_VERIFY_CIRCLES = 4,
    CAL_PRESSURE_RECORDS = 6,   // two targets, then the four circles
};

static const uint32_t CAL_WHITE = 0xFFFFFF;
static const uint32_t CAL_BLACK = 0x000000;

static const char *const pointNames[8] = {
    "XLOG0: ", "XLOG1: ", "XPHY0: ", "XPHY1: ", "YLOG0: ", "YLOG1: ", "YPHY0: ", "YPHY1: "};
// Verification circles, clockwise from the bottom left: 1 = right, 1 = bottom.
static const int8_t verifyCorner[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};

// The sampler's pressure extremes at each accepted touch of the last run.
static int32_t prMin[CAL_PRESSURE_RECORDS];
static int32_t prMax[CAL_PRESSURE_RECORDS];
// Whole seconds of the count-down last drawn; -1 forces the next draw.
static int32_t timeoutShown = -1;
static Deadline calWait;   // the page's time-out, shown by showTimeout

// ---------------------------------------------------------------------------
// Drawing

// Centred on the point both ways, then back to left/top: the kit resets only
// the horizontal part after a string.
static void showCentred(const char *text, int x, int y)
{
    GUI_SetTextAlign(GUI_TA_CENTER | GUI_TA_VCENTER);
    GUI_DispStringAt(text, x, y);
    GUI_SetTextAlign(GUI_TA_LEFT);
}

static void clearAndShowCentred(const char *text, int x, int y)
{
    GUI_Clear();
    showCentred(text, x, y);
}

static void doCalCircle(int x, int y)
{
    GUI_SetColor(color_map[0]);
    GUI_FillCircle(x, y, CAL_TARGET_OUTER);
    GUI_SetColor(color_map[1]);
    GUI_FillCircle(x, y, CAL_TARGET_INNER);
    GUI_SetColor(color_map[0]);
}

static void doVerifyCircle(int x, int y, int n)
{
    char num[12];
    GUI_SetColor(color_map[17]);
    GUI_DrawCircle(x, y, CAL_VERIFY_OUTER);
    GUI_DrawCircle(x, y, CAL_VERIFY_INNER);
    GUI_SetColor(color_map[0]);
    GUIDEMO_SetFont("x16B");
    snprintf(num, sizeof num, "%d", n);
    GUI_SetTextAlign(GUI_TA_LEFT);
    GUI_DispStringAt(num, x - 3, y - 7);
}

static void doCalMark(int x, int y)
{
    GUI_DrawLine(x - CAL_MARK, y - CAL_MARK, x + CAL_MARK, y + CAL_MARK);
    GUI_DrawLine(x - CAL_MARK, y + CAL_MARK, x + CAL_MARK, y - CAL_MARK);
}

// The count-down under the texts, redrawn only when its second changes.
static void showTimeout(void)
{
    int32_t left = (int32_t)(deadlineLeft(calWait) / 1000);
    if (left == timeoutShown)
        return;
    timeoutShown = left;
    char text[32];
    snprintf(text, sizeof text, "(Timeout in %2d seconds) ", (int)(left + 1));
    GUIDEMO_SetFont("x16B");
    showCentred(text, 400, 253);
}

// ---------------------------------------------------------------------------
// Waits

static uint8_t penDown(void)
{
    uint8_t pen;
    ZN_Touch_Get_State(&pen, nullptr, nullptr);
    return pen;
}

// Polls the published pen state every 100 ms until it is `want` or ms have
// passed; 1 when it got there.
static int waitPen(uint8_t want, uint32_t ms, int countDown)
{
    calWait = deadlineIn(ms);
    timeoutShown = -1;
    for (;;) {
        if (countDown)
            showTimeout();
        if (penDown() == want)
            return 1;
        if (deadlinePassed(calWait))
            return 0;
        ZN_Delay(CAL_POLL_MS);
    }
}

static int located(void)
{
    int32_t sx, sy;
    ZN_GetLocation(&sx, &sy);
    return sx != -1;
}

// No time limit: the page stays until someone lifts and touches again.
static void waitForFreshTouch(void)
{
    while (located())
        ZN_Delay(CAL_CONTINUE_POLL_MS);
    while (!located())
        ZN_Delay(CAL_CONTINUE_POLL_MS);
}

static void recordPressure(int at)
{
    uint32_t lo, hi;
    ZN_Touch_Info(nullptr, &lo, &hi, nullptr);
    prMin[at] = (int32_t)lo;
    prMax[at] = (int32_t)hi;
}

// Circle n at (x, y): every located touch leaves a mark where the new
// mapping puts it and restarts the clock; one within reach of the circle
// completes it.
static int doVerify(int x, int y, int n, uint32_t seconds)
{
    doVerifyCircle(x, y, n);
    calWait = deadlineIn(seconds * 1000);
    timeoutShown = -1;
    for (;;) {
        int32_t sx, sy;
        ZN_GetLocation(&sx, &sy);
        if (sx != -1) {
            doCalMark(sx, sy);
            calWait = deadlineIn(seconds * 1000);
            if (absDiff(sx, x) <= CAL_VERIFY_HIT && absDiff(sy, y) <= CAL_VERIFY_HIT) {
                recordPressure(n + 1);
                BeepImmediate(CAL_BEEP_MS);
                return 1;
            }
        }
        showTimeout();
        if (deadlinePassed(calWait))
            return 0;
        board_wfi();
    }
}

// ---------------------------------------------------------------------------
// The procedure

static void pressureLine(const char *banner, const char *what, const int32_t *pr, int limit)
{
    char line[96];
    snprintf(line, sizeof line, ":*** CAL PRESSURE %s THAN CURRENT LIMIT ***\r", banner);
    txString(line);
    snprintf(line, sizeof line, "*** CAL PRESSURE %s THAN CURRENT LIMIT ***\n", banner);
    GUI_DispString(line);
    snprintf(line, sizeof line, ":Measured Pressure %s = %d %d %d %d; limit %d\r", what, (int)pr[2],
             (int)pr[3], (int)pr[4], (int)pr[5], limit);
    txString(line);
    GUI_DispString(line);
    GUI_DispString("\n\n");
}

// With the pressure window on, verification touches outside it would never
// be accepted in use: say so before saving.
static void pressureCheck(void)
{
    int low = 0, high = 0;
    for (int i = 2; i < CAL_PRESSURE_RECORDS; i++) {
        if (prMin[i] < (int32_t)eepromData.tplo)
            low = 1;
        if (prMax[i] > (int32_t)eepromData.tphi)
            high = 1;
    }
    if (!low && !high)
        return;
    GUI_Clear();
    GUI_SetTextAlign(GUI_TA_LEFT);
    GUIDEMO_SetFont("m10");
    GUI_DispStringAt("TouchMode P (pressure) fault: \n\n", 0, 50);
    if (low)
        pressureLine("LESS", "Min", prMin, eepromData.tplo);
    if (high)
        pressureLine("MORE", "Max", prMax, eepromData.tphi);
    GUI_DispString("Touch display to continue...");
    waitForFreshTouch();
}

static void showPoints(int32_t ox, int32_t oy, const int32_t *calX, const int32_t *calY)
{
    perr("Pressure Min = %d %d %d %d\r", (int)prMin[2], (int)prMin[3], (int)prMin[4],
         (int)prMin[5]);
    perr("Pressure Max = %d %d %d %d\r", (int)prMax[2], (int)prMax[3], (int)prMax[4],
         (int)prMax[5]);
    GUI_Clear();
    GUIDEMO_SetFont("x16");
    int dy = GUI_GetFontDistY();
    for (int i = 0; i < 8; i++) {
        GUI_DispStringAt(pointNames[i], ox, oy + i * dy);
        GUI_DispDec(i < 4 ? calX[i] : calY[i - 4], 4);
    }
    GUI_DispStringAt("Please touch display to continue...", ox, oy + 8 * dy);
    waitForFreshTouch();
}

// Waits for a touch on the target; its readings and pressure go into the
// run's records. 0 on time-out.
static int takeTarget(uint32_t seconds, int record, int32_t *xphy, int32_t *yphy)
{
    if (!waitPen(1, seconds * 1000, 1))
        return 0;
    ZN_Touch_Get_State(nullptr, xphy, yphy);
    recordPressure(record);
    BeepImmediate(CAL_BEEP_MS);
    return 1;
}

static void abandon(uint8_t mode)
{
    ZN_Touch_Calibrate_from_EEPROM();
    eepromData.touchMode = mode;
}

void doCalibration(void)
{
    // The targets sit at the origin's screen corners. An origin far off the
    // screen puts them where nobody can touch them (the steps time out); it
    // is bounded so that the positions derived from it stay in range.
    const int32_t ox = (int32_t)clamp64(Origin_X, -CAL_ORIGIN_LIMIT, CAL_ORIGIN_LIMIT);
    const int32_t oy = (int32_t)clamp64(Origin_Y, -CAL_ORIGIN_LIMIT, CAL_ORIGIN_LIMIT);
    const uint32_t t = eepromData.tcTimeout;
    const int32_t ax = ox + CAL_INSET, ay = oy + LAST_Y - CAL_INSET;
    const int32_t bx = ox + LAST_X - CAL_INSET, by = oy + CAL_INSET;

    GUI_SetBkColor(CAL_WHITE);
    GUI_SetColor(CAL_BLACK);
    GUI_SetTextMode(GUI_TM_NORMAL);
    curTextMode = "N";
    lastTextMode = GUI_TM_NORMAL;
    GUI_SetPenSize(CAL_PEN_SIZE);
    GUIDEMO_SetFont("x16B");
    ZN_Touch_Calibrate_Default();
    // The pressure window would reject light touches on the targets.
    const uint8_t mode = eepromData.touchMode;
    eepromData.touchMode = 0;

    if (penDown()) {
        clearAndShowCentred("PLEASE REMOVE FINGER\nSO CALIBRATION CAN START", 400, 180);
        if (!waitPen(0, t * 500, 0)) {
            clearAndShowCentred("ERROR - SENSOR BEING TOUCHED\nBEFORE CALIBRATION CAN START", 400,
                                180);
            ZN_Delay(CAL_REMOVE_ERROR_MS);
            abandon(mode);
            return;
        }
    }
    clearAndShowCentred("CALIBRATING TOUCH SCREEN", 400, 180);

    int32_t calX[4] = {ax, bx, 0, 0};
    int32_t calY[4] = {ay, by, 0, 0};

    // Target A, bottom left.
    doCalCircle(ax, ay);
    GUI_DispStringAt("Press here", ax + CAL_TEXT_GAP, ay - 10);
    if (!takeTarget(t, 0, &calX[2], &calY[2])) {
        GUI_Clear();
        abandon(mode);
        return;
    }
    GUI_Clear();
    GUI_DispStringAt("OK", ax + CAL_TEXT_GAP, ay);
    if (!waitPen(0, t * 1000, 0)) {
        GUI_Clear();
        abandon(mode);
        return;
    }

    // Target B, top right.
    GUI_Clear();
    doCalCircle(bx, by);
    GUI_SetTextAlign(GUI_TA_RIGHT);
    GUI_DispStringAt("Press here", bx - CAL_TEXT_GAP, by);
    if (!takeTarget(t, 1, &calX[3], &calY[3])) {
        GUI_Clear();
        abandon(mode);
        return;
    }
    GUI_Clear();
    GUI_SetTextAlign(GUI_TA_RIGHT);
    GUI_DispStringAt("OK", bx - CAL_TEXT_GAP, by);
    waitPen(0, t * 1000, 0);   // a finger left on B does not stop the run

    // A refused axis keeps the defaults loaded above.
    GUI_SetTextAlign(GUI_TA_LEFT);
    ZN_Touch_Calibrate(0, calX[0], calX[1], calX[2], calX[3]);
    ZN_Touch_Calibrate(1, calY[0], calY[1], calY[2], calY[3]);
    if (debug_touch) {
        perr("Calibrate X args: %d %d %d %d\r", (int)calX[0], (int)calX[1], (int)calX[2],
             (int)calX[3]);
        perr("Calibrate Y args: %d %d %d %d\r", (int)calY[0], (int)calY[1], (int)calY[2],
             (int)calY[3]);
    }

    clearAndShowCentred("Touch anywhere to see alignment", 400, 180);
    showCentred("Then, touch circles 1 - 4", 400, 216);
    showCentred("to save new calibration", 400, 232);
    for (int i = 0; i < CAL_VERIFY_CIRCLES; i++) {
        int x = verifyCorner[i][0] ? bx : ax;
        int y = verifyCorner[i][1] ? ay : by;
        if (!doVerify(x, y, i + 1, t)) {
            abandon(mode);
            GUI_SetTextAlign(GUI_TA_LEFT);
            GUI_Clear();
            return;
        }
    }

    if (mode & TOUCH_MODE_P)
        pressureCheck();
    if (debug_touch)
        showPoints(ox, oy, calX, calY);

    for (int i = 0; i < 4; i++) {
        eepromData.calX[i] = calX[i];
        eepromData.calY[i] = calY[i];
    }
    eepromData.touchMode = mode;
    ZN_EEPROM_Save();
    ZN_Touch_Calibrate_from_EEPROM();
    clearAndShowCentred("NEW CALIBRATION SAVED", ox + 400, oy + 240);
    ZN_Delay(CAL_SAVED_MS);
    GUI_SetTextAlign(GUI_TA_LEFT);
    GUI_Clear();
}

// ---------------------------------------------------------------------------
// Commands
