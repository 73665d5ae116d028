// Instruction-count budget of the touch handler's slider path: one pass of
// handle_touch with the finger held on a slider, as while it is dragged
// (the hot spot search, the slider hook, the knob moved: the background
// painted back under the old knob and the knob drawn anew, the report), for
// a linear slider and a dial, and a pass with the finger still (nothing
// drawn). Run under callgrind with collection toggled on budgetSliderPass
// (bench/run_budget.cmake); this program boots the simulated module with the
// slider test card, defines the sliders, then makes the passes.
//
//   slider-budget --list    prints "index<TAB>budget<TAB>description"
//   slider-budget N         measures case N once; exits 0 if it took its path
#include <cstdio>
#include <cstring>

#include "firmware/core/tick.h"
#include "firmware/panel/panel.h"
#include "firmware/panel/scan_wait.h"
#include "firmware/touch/hotspot.h"
#include "firmware/touch/touch.h"
#include "firmware/widgets/slider.h"
#include "firmware/widgets/slider_circ.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "tests/scenarios/slider_card.h"

extern "C" __attribute__((noinline)) void budgetSliderPass(void)
{
    handle_touch();
}

namespace {

struct Case {
    const char *name;
    int limit;
    int32_t fromX, fromY, toX, toY;
};

const Case cases[] = {
    {"linear slider, finger moved 100 pixels (knob redrawn, report)", 14000, 150, 120, 250, 120},
    {"linear slider, finger still (nothing drawn)", 2300, 150, 120, 150, 120},
    {"dial, knob turned 10 degrees (knob redrawn, report)", 14000, 400, 140, 410, 141},
};

// The raw reading that the calibration maps to screen coordinate v.
int32_t raw(int32_t (*map)(int32_t), int32_t v)
{
    for (int32_t r = 0; r < 1024; r++)
        if (map(r) == v)
            return r;
    return -1;
}

void finger(int32_t x, int32_t y)
{
    ZN_Touch_Set_State(1, raw(ADC2X, x), raw(ADC2Y, y));
}

// The scan just past `line`, so that the redraw's wait returns at once: no
// virtual time can pass outside a run.
void scanPast(int32_t line)
{
    frameTimer = (uint32_t)ZN_ScanTarget(line, msPerFrame) + 1;
}

}   // namespace

int main(int argc, char **argv)
{
    const int count = sizeof cases / sizeof cases[0];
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
    const Case &k = cases[c];
    sim::fw_ram_snapshot();
    sim::Machine &m = sim::machine();
    m.card.insert_image(slidercard::card());
    sim::Script script;
    std::string err;
    sim::parse_script("budget",
                      "expect \">\\r\" 20000\n"
                      "send \"sl 200 1 100 100 2 0 1 0 0 100 0\\r\"\nexpect \">\\r\"\n"
                      "send \"slc 150 5 300 100 6 1 100 0 50 0 315 225 0 60 30\\r\"\n"
                      "expect \">\\r\"\n",
                      script, err);
    sim::ScriptRunner runner(m, script, nullptr);
    if (m.run(runner) != 0)
        return 3;

    // The finger comes down on the slider, then the pass measured.
    bool dial = k.fromX >= 300;
    scanPast(dial ? 150 : 120);
    finger(k.fromX, k.fromY);
    handle_touch();
    if (previousSpot != (dial ? 150 : 200))
        return 4;
    int32_t before =
        dial ? circSliders[CircSliderFind(150)].value : sliders[ZN_Slider_Find(200)].value;
    finger(k.toX, k.toY);
    scanPast(dial ? 150 : 120);
    budgetSliderPass();
    int32_t after =
        dial ? circSliders[CircSliderFind(150)].value : sliders[ZN_Slider_Find(200)].value;
    printf("value %d -> %d\n", (int)before, (int)after);
    bool moved = k.fromX != k.toX;
    return moved == (after != before) ? 0 : 1;
}
