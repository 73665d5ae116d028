// The touch sampler and the shared pen state. The sampler runs one step per
// 1 ms tick and is the only writer of State; the main loop reads it with the
// tick masked so that the three fields belong to one update.
#include "touch/touch.h"

#include "board/board.h"
#include "core/arith.h"
#include "core/host_link.h"
#include "core/settings_block.h"
#include "touch/touch_hooks.h"
#include "touch/touch_io.h"

// Turns raw controller readings into one published pen state, advancing a small state machine by
// one step per tick. From idle, a pressed pen starts a run; each sampling step adds one reading,
// and a run whose readings stay close together is averaged and published, then held off or, inside
// a slider, restarted at once. Rejected runs fall back to idle, where the release is published if
// the pen is up. The main loop takes masked snapshots of the result and maps them to screen pixels
// through the calibration ranges.
enum {
    LAST_X = LCD_XSIZE - 1,
    LAST_Y = LCD_YSIZE - 1,
    WANDER_LIMIT = 30,   // counts a later run may lie from the first (mode W)
};

TouchState State = {-1, -1, 0};
uint16_t xyPhysMinMax[4] = {65535, 0, 65535, 0};

static volatile uint32_t _tState = TSTATE_IDLE;   // the sampler's alone
// Whether the sampler may run: the main loop's request (enableTouch), which
// the sampler follows at its next step.
static volatile uint8_t touchWanted = 1;
// The sampler's last step found the pen up while idle (the sampler's alone).
static volatile uint8_t penUpSeen = 0;

// Sampler working values, kept between ticks.
static uint32_t sx, sy, sz1, sz2, press, samples, xAvg, yAvg;
static uint32_t xMin, xMax, yMin, yMax, timer;

static uint8_t touchActive;
static uint32_t stateX, stateY;
static uint32_t lastPress, pMin, pMax;
static volatile uint8_t Ever_touched;

uint32_t debug_touch;

static int32_t ttraceData[TTRACE_RECORDS][3];
static volatile uint32_t ttraceIndex;

// With x = 2000, y = 1000, z1 = 500 and z2 = 1000 the quotient is 512, so the result is 126 + 500
// = 626. With z1 = 0 the same point gives 4193928.
uint32_t ZN_Touch_Pressure(uint32_t x, uint32_t y, uint32_t z1, uint32_t z2)
{
    uint32_t q = z1 != 0 ? (z2 << 8) / z1 : 0xFFFFFFFFu;
    return ((y * 130) >> 10) + ((x * (q - 256)) >> 10);
}

void ZN_Touch_Set_State(uint8_t pen, int32_t x, int32_t y)
{
    State.pen = pen;
    State.x = x;
    State.y = y;
}

void ZN_Touch_Get_State(uint8_t *pen, int32_t *x, int32_t *y)
{
    uint32_t irq = board_irq_save();
    TouchState s = State;
    board_irq_restore(irq);
    if (pen)
        *pen = s.pen;
    if (x)
        *x = s.x;
    if (y)
        *y = s.y;
}

void ZN_Touch_Info(uint32_t *lp, uint32_t *pmin, uint32_t *pmax, uint32_t *ts)
{
    uint32_t irq = board_irq_save();
    uint32_t a = lastPress, b = pMin, c = pMax, d = _tState;
    board_irq_restore(irq);
    if (lp)
        *lp = a;
    if (pmin)
        *pmin = b;
    if (pmax)
        *pmax = c;
    if (ts)
        *ts = d;
}

int ZN_Touch_ever_reset(void)
{
    return board_take_flag(&Ever_touched);
}

void enableTouch(int on)
{
    touchWanted = on ? 1 : 0;
}

void ZN_Touch_Init(void)
{
    InitTouch();
    // The first conversion after power-up only wakes the controller.
    uint32_t x, y;
    uint32_t irq = board_irq_save();
    ReadTouch(&x, &y);
    board_irq_restore(irq);
    ZN_Touch_Calibrate_from_EEPROM();
    ZN_Touch_ever_reset();
}

// ---------------------------------------------------------------------------
// Trace

void ttrace(int32_t x, int32_t y, int32_t code)
{
    // A full buffer drops new records, so the first 100 are kept until they are shown or cleared.
    // The index moves on only after the record is filled.
    uint32_t i = ttraceIndex;
    if (i >= TTRACE_RECORDS)
        return;
    ttraceData[i][0] = x;
    ttraceData[i][1] = y;
    ttraceData[i][2] = code;
    ttraceIndex = i + 1;
}

void ClearTtrace(void)
{
    uint32_t irq = board_irq_save();
    for (int i = 0; i < TTRACE_RECORDS; i++)
        ttraceData[i][0] = ttraceData[i][1] = ttraceData[i][2] = 0;
    ttraceIndex = 0;
    board_irq_restore(irq);
}

// The sampler in the tick keeps appending while the records are sent (a send
// waits for the port, so the tick cannot stay masked meanwhile): the records
// shown are those present at the start, and what arrived during the sending
// moves to the front, with the tick masked, to be shown next time.
void TouchShowTtrace(void)
{
    uint32_t n = ttraceIndex;
    if (n > TTRACE_RECORDS)
        n = TTRACE_RECORDS;
    for (uint32_t i = 0; i < n; i++) {
        int32_t *r = ttraceData[i];
        if (r[0] == 0 && r[1] == 0 && r[2] == 0)
            continue;
        pout("t %3d %3d %d\r", (int)r[0], (int)r[1], (int)r[2]);
        r[0] = r[1] = r[2] = 0;
    }
    uint32_t irq = board_irq_save();
    uint32_t now = ttraceIndex;
    if (now > TTRACE_RECORDS)
        now = TTRACE_RECORDS;
    // With 40 records shown and 45 present now, records 40 to 44 move to 0 to 4 and the index
    // becomes 5.
    for (uint32_t i = n; i < now; i++) {
        for (int k = 0; k < 3; k++) {
            ttraceData[i - n][k] = ttraceData[i][k];
            ttraceData[i][k] = 0;
        }
    }
    ttraceIndex = now - n;
    board_irq_restore(irq);
}

// ---------------------------------------------------------------------------
// Mapping

static int32_t adcToScreen(int32_t v, int32_t lo, int32_t hi, int32_t last)
{
    // A reversed axis works as well, since both differences turn negative: lo = 3800, hi = 200 and
    // v = 2900 with last = 799 give -900 * 799 / -3600 = 199. Nothing is clamped to the screen
    // here.
    int32_t span = hi - lo;
    if (span == 0)
        return -1;
    return (int32_t)(((int64_t)v - lo) * last / span);
}

int32_t ADC2X(int32_t v)
{
    return adcToScreen(v, xyPhysMinMax[0], xyPhysMinMax[1], LAST_X);
}

int32_t ADC2Y(int32_t v)
{
    return adcToScreen(v, xyPhysMinMax[2], xyPhysMinMax[3], LAST_Y);
}

void convToScreenXY(int32_t *x, int32_t *y)
{
    int32_t xp = *x, yp = *y;
    if (eepromData.touchSwap == 1) {
        *x = ADC2X(xp);
        *y = ADC2Y(yp);
    } else {
        *x = ADC2X(yp);
        *y = ADC2Y(xp);
    }
}

static bool inRange(int32_t v, int32_t a, int32_t b)
{
    return a <= b ? v >= a && v <= b : v >= b && v <= a;
}

void ZN_GetLocation(int32_t *sxOut, int32_t *syOut)
{
    uint8_t pen;
    int32_t x, y;
    ZN_Touch_Get_State(&pen, &x, &y);
    *sxOut = -1;
    *syOut = -1;
    // Tested on the raw values, because a reading just outside the low end would be truncated to
    // pixel 0 and pass the test below. The ends may come in either order, as an axis can run
    // backwards.
    if (pen != 1 || !inRange(x, xyPhysMinMax[0], xyPhysMinMax[1]) ||
        !inRange(y, xyPhysMinMax[2], xyPhysMinMax[3]))
        return;
    int32_t px = ADC2X(x), py = ADC2Y(y);
    if (px < 0 || py < 0)
        return;   // a degenerate axis locates nothing
    *sxOut = px;
    *syOut = py;
}

void ZN_GetTouch(int32_t *sxOut, int32_t *syOut)
{
    ZN_GetLocation(sxOut, syOut);
}

// ---------------------------------------------------------------------------
// Sampler

static void startRun(void)
{
    ttrace(0, 0, TTRACE_START);
    samples = 0;
    xAvg = yAvg = 0;
    xMin = yMin = pMin = 65535;
    xMax = yMax = pMax = 0;
    _tState = TSTATE_SAMPLING;
}

static uint32_t average(uint32_t sum, uint32_t n)
{
    return n != 0 ? sum / n : 0xFFFFFFFFu;
}

static void publish(uint32_t x, uint32_t y)
{
    const SettingsBlock &e = eepromData;
    // In mode L the first position of a press stays; touchActive is cleared only by an idle step
    // with the pen up.
    if (!((e.touchMode & TOUCH_MODE_L) && touchActive)) {
        lastPress = press;
        stateX = x;
        stateY = y;
        touchActive = 1;
        ttrace((int32_t)x, (int32_t)y, TTRACE_PUBLISHED);
        if (e.touchSwap == 0)
            ZN_Touch_Set_State(1, (int32_t)y, (int32_t)x);
        else
            ZN_Touch_Set_State(1, (int32_t)x, (int32_t)y);
    }
    // Without L the block above has just made stateX equal to x, so this fires only with L and W
    // together. A first x of 1000 tolerates 1030 and releases at 1031. touchActive stays set, so
    // coming back does not press again before the pen has lifted.
    if ((e.touchMode & TOUCH_MODE_W) && touchActive &&
        (absDiff(stateX, x) > WANDER_LIMIT || absDiff(stateY, y) > WANDER_LIMIT))
        ZN_Touch_Set_State(0, -1, -1);
}

static void sampleStep(void)
{
    const SettingsBlock &e = eepromData;
    // Pen up only ends the run; the release comes from the next idle step, so a pen that is back
    // by then keeps its published touch.
    if (!GetPenState()) {
        _tState = TSTATE_IDLE;
        return;
    }
    uint32_t first;
    ReadTouchX2(&first);
    ReadTouchX2(&sx);
    // Two conversions in a row must agree within tspan; only the second goes into the average.
    if (absDiff(first, sx) > e.tspan) {
        _tState = TSTATE_IDLE;
        return;
    }
    ReadTouchY2(&first);
    ReadTouchY2(&sy);
    if (absDiff(first, sy) > e.tspan) {
        _tState = TSTATE_IDLE;
        return;
    }
    ReadTouchZ(&sz1, &sz2);
    press = ZN_Touch_Pressure(sx, sy, sz1, sz2);
    if ((e.touchMode & TOUCH_MODE_P) && (press < e.tplo || press > e.tphi)) {
        _tState = TSTATE_IDLE;
        return;
    }
    if (sx < xMin)
        xMin = sx;
    if (sx > xMax)
        xMax = sx;
    if (sy < yMin)
        yMin = sy;
    if (sy > yMax)
        yMax = sy;
    if (press < pMin)
        pMin = press;
    if (press > pMax)
        pMax = press;
    // Each sample is compared with the whole run, so a slow drift is caught too: with tspan 10,
    // readings 500, 506 and 512 end the run although neighbours differ by only 6.
    if (xMax - xMin > e.tspan || yMax - yMin > e.tspan) {
        ttrace(0, 0, TTRACE_SPREAD);
        _tState = TSTATE_IDLE;
        return;
    }
    if (pMax - pMin > e.tpDeltaLim) {
        ttrace(0, 0, TTRACE_PRESSURE);
        _tState = TSTATE_IDLE;
        return;
    }
    samples = samples + 1;
    xAvg = xAvg + sx;
    yAvg = yAvg + sy;
    if (samples < e.tsamp)
        return;
    publish(average(xAvg, e.tsamp), average(yAvg, e.tsamp));

    // Inside a slider the finger is followed without a pause.
    uint32_t fx, fy;
    ReadTouchX2(&fx);
    ReadTouchY2(&fy);
    int32_t px = (int32_t)fx, py = (int32_t)fy;
    convToScreenXY(&px, &py);
    if (touchHookInSlider(px, py)) {
        _tState = TSTATE_START;
    } else {
        timer = e.debounce;
        _tState = TSTATE_HOLDOFF;
    }
}

bool touchQuiet(void)
{
    if (State.pen == 1)
        return false;
    if (!touchWanted)
        return _tState == TSTATE_DISABLED;
    return _tState == TSTATE_IDLE && penUpSeen;
}

void ZN_Update_Touch(void)
{
    // Off: no conversion at all, so a command may talk to the controller.
    if (!touchWanted) {
        _tState = TSTATE_DISABLED;
        return;
    }
    if (_tState == TSTATE_DISABLED)
        _tState = TSTATE_IDLE;
    switch (_tState) {
    case TSTATE_IDLE:
        if (GetPenState()) {
            _tState = TSTATE_START;
            penUpSeen = 0;
            Ever_touched = 1;
        } else {
            penUpSeen = 1;
            ZN_Touch_Set_State(0, -1, -1);
            touchActive = 0;
        }
        break;
    case TSTATE_START:
        startRun();
        sampleStep();
        break;
    case TSTATE_SAMPLING:
        sampleStep();
        break;
    case TSTATE_HOLDOFF:
        if (timer != 0)
            timer = timer - 1;
        else
            _tState = TSTATE_IDLE;
        break;
    default:
        break;
    }
}
