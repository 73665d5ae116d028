// Instruction-count budget of the touch code that runs all the time: one
// sampler step in the 1 ms tick (pen up; in the middle of a run; the step
// that publishes a position) and one main-loop touch handler pass. The
// firmware's touch files are linked against a minimal fake board whose
// controller answers a steady touch, so its few instructions per exchange are
// counted too. Run under callgrind with collection toggled on budgetMeasure
// (run_budget.cmake).
//
//   touch-budget --list    prints "index<TAB>limit<TAB>name" per case
//   touch-budget <index>   sets the case up and measures it once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "core/host_link.h"
#include "core/rs485.h"
#include "core/tick.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "settings/eeprom.h"
#include "touch/hotspot.h"
#include "touch/touch.h"

// ---------------------------------------------------------------------------
// The fake board: a controller that converts every channel to a fixed value
// (12-bit), the pen-down line as a variable.

namespace {
int penLine = 1;
bool selected = false;
int phase = 0;
uint32_t value = 0;

uint32_t channelValue(uint8_t control)
{
    switch ((control >> 4) & 7) {
    case 5:
        return 250 * 4;   // X plate
    case 1:
        return 300 * 4;   // Y plate
    case 3:
        return 64 << 4;   // Z1, 8 bits
    case 4:
        return 96 << 4;   // Z2
    default:
        return 0;
    }
}
}   // namespace

void board_gpio_set(board_out pin, int level)
{
    if (pin == OUT_TOUCH_CS) {
        selected = level == 0;
        phase = 0;
    }
}
int board_gpio_get(board_in)
{
    return penLine;
}
uint8_t board_spi_exchange(board_spi, uint8_t out)
{
    if (!selected)
        return 0xFF;
    uint8_t in = 0;
    if (phase == 1) {
        in = (uint8_t)(value >> 5);
        phase = 2;
    } else if (phase == 2) {
        in = (uint8_t)(value << 3);
        phase = 0;
    }
    if (phase == 0 && (out & 0x80)) {
        value = channelValue(out);
        phase = 1;
    }
    return in;
}
uint32_t board_irq_save(void)
{
    return 0;
}
void board_irq_restore(uint32_t) {}
void board_wfi(void) {}

// What the touch files use of the rest of the firmware.
SettingsBlock eepromData;
const int32_t defaultCalX[4] = {15, 304, 20, 235};
const int32_t defaultCalY[4] = {224, 15, 235, 20};
volatile uint32_t msTicks;
uint32_t beepMS = 100;
uint8_t binaryResponses;
int32_t Origin_X, Origin_Y;
void BeepImmediate(uint32_t) {}
void txNotify(const char *) {}
void txString(const char *) {}
void txBinary(const uint8_t *, int) {}
void txNotifyBinary(const uint8_t *, int) {}
void perr(const char *, ...) {}
void pout(const char *, ...) {}
void ZN_Delay(uint32_t) {}
int GUI_GetDrawMode(void)
{
    return 0;
}
int GUI_SetDrawMode(int)
{
    return 0;
}
uint32_t GUI_GetColor(void)
{
    return 0;
}
void GUI_SetColor(uint32_t) {}
int GUI_GetTextMode(void)
{
    return 0;
}
int GUI_SetTextMode(int)
{
    return 0;
}
int GUI_GetTextAlign(void)
{
    return 0;
}
int GUI_SetTextAlign(int)
{
    return 0;
}
int GUI_GetDispPosX(void)
{
    return 0;
}
int GUI_GetDispPosY(void)
{
    return 0;
}
void GUI_GotoXY(int, int) {}
void GUI_FillRect(int, int, int, int) {}
void GUI_DrawLine(int, int, int, int) {}
void GUI_DispStringAt(const char *, int, int) {}

// ---------------------------------------------------------------------------
// The measured calls; callgrind counts only inside these.

__attribute__((noinline)) void budgetMeasureTick(void)
{
    ZN_Update_Touch();
}

__attribute__((noinline)) void budgetMeasureHandler(void)
{
    handle_touch();
}

namespace {

enum Case { PEN_UP_TICK, SAMPLING_TICK, PUBLISHING_TICK, HANDLER_NO_TOUCH, HANDLER_MISS };

struct BudgetCase {
    const char *name;
    int limit;
};

const BudgetCase cases[] = {
    {"sampler tick, pen up", 100},
    {"sampler tick, sampling", 1300},
    {"sampler tick, publishing a position", 1900},
    {"handle_touch, no touch", 150},
    {"handle_touch, touch on no hot spot (full table scan)", 2600},
};

void defaults(void)
{
    SettingsBlock &e = eepromData;
    e.tsamp = 8;
    e.tspan = 12;
    e.tpDeltaLim = 10;
    e.tplo = 250;
    e.tphi = 700;
    e.touchMode = 0;
    e.touchSwap = 0;
    e.debounce = 100;
    e.typematicDelay = 75;
    e.typematicRepeat = 20;
    memcpy(e.calX, defaultCalX, sizeof defaultCalX);
    memcpy(e.calY, defaultCalY, sizeof defaultCalY);
}

// Every plain hot spot defined, none under the touch.
void fillTable(void)
{
    for (int n = HOTSPOT_FIRST_PLAIN; n < HOTSPOTS; n++) {
        HotSpot &h = TouchHotSpots[n];
        h.type = HS_INVERT;
        h.x0 = 700;
        h.y0 = 400;
        h.x1 = 799;
        h.y1 = 479;
        h.options = HSO_PRESS | HSO_REPORTS | HSO_BEEP;
    }
}

}   // namespace

int main(int argc, char **argv)
{
    const int count = sizeof(cases) / sizeof(cases[0]);
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i < count; i++)
            printf("%d\t%d\t%s\n", i, cases[i].limit, cases[i].name);
        return 0;
    }
    if (argc != 2)
        return 2;
    int c = atoi(argv[1]);
    if (c < 0 || c >= count)
        return 2;
    defaults();
    ZN_Touch_HotSpot_Clear();   // as start-up does, before the touch set-up
    ZN_Touch_Init();
    fillTable();
    switch (c) {
    case PEN_UP_TICK:
        penLine = 1;
        budgetMeasureTick();
        break;
    case SAMPLING_TICK:
        penLine = 0;
        ZN_Update_Touch();   // idle sees the pen
        ZN_Update_Touch();   // start and the first sample
        budgetMeasureTick();
        break;
    case PUBLISHING_TICK:
        penLine = 0;
        for (int i = 0; i < 1 + eepromData.tsamp - 1; i++)
            ZN_Update_Touch();
        budgetMeasureTick();
        break;
    case HANDLER_NO_TOUCH:
        penLine = 1;
        ZN_Update_Touch();
        budgetMeasureHandler();
        break;
    case HANDLER_MISS:
        penLine = 0;
        for (int i = 0; i < 1 + eepromData.tsamp; i++)
            ZN_Update_Touch();
        budgetMeasureHandler();
        break;
    }
    uint32_t ts = 0;
    uint8_t pen = 0;
    ZN_Touch_Info(nullptr, nullptr, nullptr, &ts);
    ZN_Touch_Get_State(&pen, nullptr, nullptr);
    printf("state %u pen %u\n", (unsigned)ts, (unsigned)pen);
    // Each case must have measured the path it names.
    static const unsigned wantState[] = {TSTATE_IDLE, TSTATE_SAMPLING, TSTATE_HOLDOFF, TSTATE_IDLE,
                                         TSTATE_HOLDOFF};
    static const unsigned wantPen[] = {0, 0, 1, 0, 1};
    return ts == wantState[c] && pen == wantPen[c] ? 0 : 1;
}
