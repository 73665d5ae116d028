// Instruction-count budget of the main loop's animation step, counted by
// callgrind with collection toggled on budgetAnimationStep
// (bench/run_budget.cmake) in the simulator build: the module booted from a
// card, then one pass of handle_animation in the state the case sets up.
//
//   animation-budget --list    prints "index<TAB>budget<TAB>description"
//   animation-budget N         runs case N once; exits 0 if it went its way
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/widgets/widget_card.h"
#include "firmware/core/tick.h"
#include "firmware/widgets/animation.h"
#include "firmware/widgets/widgets.h"

namespace {

struct Case {
    int budget;
    const char *what;
    const char *lines[4];   // commands that set the animation up
    int32_t timerAfter;   // animation 0's timer after the measured step
};

const Case CASES[] = {
    {20, "main-loop pass with no step due", {"ani 0 xi 2 700 100", "ani 0 y 100", "anie 0"}, 100},
    {8500,
     "step drawing a 48x48 bitmap frame, then its yield",
     {"ani 0 xi 2 700 100", "ani 0 y 100", "anie 0"},
     100},
    {35000,
     "step of a text flash: font, colours, alignment, origin, cursor, text, yield",
     {"tf 0 100 \"LIVE\" 700 200"},
     100},
};

}   // namespace

extern "C" __attribute__((noinline)) void budgetAnimationStep(void)
{
    handle_animation();
}

int main(int argc, char **argv)
{
    const int cases = (int)(sizeof CASES / sizeof CASES[0]);
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i < cases; i++)
            printf("%d\t%d\t%s\n", i, CASES[i].budget, CASES[i].what);
        return 0;
    }
    int n = argc == 2 ? atoi(argv[1]) : -1;
    if (n < 0 || n >= cases)
        return 2;
    widgetcard::Booted &b = widgetcard::boot();
    if (b.status != 0)
        return 3;
    for (const char *line : CASES[n].lines)
        if (line != nullptr && widgetcard::command(line) != 1)
            return 4;
    // Two steps first, so that the frame's bitmap has been looked up and
    // the countdown is the one a running animation keeps.
    for (int i = 0; i < 3; i++) {
        animationScheduleIn(0);
        handle_animation();
    }
    animationScheduleIn(n == 0 ? 50 : 0);
    budgetAnimationStep();
    bool ok = dta[0].timer == CASES[n].timerAfter &&
              animationCountdown() == (n == 0 ? 50 : CASES[n].timerAfter);
    printf("timer %d, countdown %d\n", (int)dta[0].timer, (int)animationCountdown());
    return ok ? 0 : 1;
}
