// Instruction budget of an idle module's tick: everything the process runs
// (firmware and simulated board) per timer tick while the module sits at its
// prompt with nothing to do. Run under callgrind with collection toggled on
// budgetIdleTicks (bench/run_budget.cmake): the counters are zeroed when the
// prompt has arrived, so the boot is not counted; the window is a fixed
// number of ticks, and the end of the run (a few thousand instructions) is
// spread over them.
//
//   idle-tick-budget --list    prints "index<TAB>budget<TAB>description"
//   idle-tick-budget 0         runs the window; exits 0 if it ran whole
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ports/sim/machine.h"

namespace {

constexpr uint64_t TICKS = 10000;
// Instructions per tick this may cost, at most.
constexpr uint64_t PER_TICK_BUDGET = 450;

// Lets the module boot, then counts TICKS ticks of idle time at the prompt.
class IdleWindow : public sim::Frontend {
public:
    explicit IdleWindow(sim::Machine &m) : m_(m) {}
    sim::Time next_event() const override
    {
        return sim::NEVER;   // the tick wakes the module
    }
    void advance(sim::Time) override
    {
        if (prompted_ && m_.timer1.ticks() >= first_tick_ + TICKS) {
            done_ = true;
            m_.request_stop(0);
        }
    }
    void port_output(int port, uint8_t byte) override
    {
        if (port != 0 || prompted_)
            return;
        seen_ += (char)byte;
        if (seen_.size() >= 2 && seen_.compare(seen_.size() - 2, 2, ">\r") == 0) {
            prompted_ = true;
            first_tick_ = m_.timer1.ticks();
            CALLGRIND_ZERO_STATS;
        }
    }
    bool done() const
    {
        return done_;
    }

private:
    sim::Machine &m_;
    std::string seen_;
    bool prompted_ = false;
    bool done_ = false;
    uint64_t first_tick_ = 0;
};

}   // namespace

extern "C" __attribute__((noinline)) int budgetIdleTicks(sim::Machine &m, IdleWindow &w)
{
    return m.run(w);
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        printf("0\t%llu\t%llu ticks of an idle module at its prompt (%llu instructions per tick)\n",
               (unsigned long long)(PER_TICK_BUDGET * TICKS), (unsigned long long)TICKS,
               (unsigned long long)PER_TICK_BUDGET);
        return 0;
    }
    if (argc != 2 || strcmp(argv[1], "0") != 0)
        return 2;
    sim::Machine &m = sim::machine();
    IdleWindow w(m);
    int status = budgetIdleTicks(m, w);
    printf("%llu ticks\n", (unsigned long long)m.timer1.ticks());
    return status == 0 && w.done() ? 0 : 1;
}
