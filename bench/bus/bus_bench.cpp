// What a bus of idle modules costs: wall time for 10 s of virtual time with
// 1, 4, 8 and 16 modules on the bus, the master silent. Each module is a
// process of its own, granted time by the bus at every one of its waits.
#include <benchmark/benchmark.h>

#include <string>

#include "ports/sim/bus.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"

namespace {

constexpr int IDLE_MS = 10000;

void BM_IdleBus(benchmark::State &state)
{
    sim::Script script;
    std::string error;
    if (!sim::parse_script("idle", "wait " + std::to_string(IDLE_MS) + "\n", script, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::BusOptions opt;
    opt.modules = (int)state.range(0);
    for (auto _ : state) {
        if (sim::run_bus_script(sim::machine(), opt, script, nullptr, false) != 0)
            state.SkipWithError("the bus run failed");
    }
    // Wall seconds per module: flat when the cost does not grow with the count.
    state.counters["s_per_module"] =
        benchmark::Counter((double)opt.modules * (double)state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleBus)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}   // namespace

BENCHMARK_MAIN();
