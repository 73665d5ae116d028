// Runs a script on the simulated board inside the test process.
#pragma once

#include <string>
#include <vector>

#include "ports/sim/machine.h"
#include "ports/sim/script.h"

struct SimRun {
    int status = -1;
    std::string error;                 // script parse error
    std::string out[2];                // what each port sent
    std::vector<sim::Time> times[2];   // when each byte had left
    sim::Time start = 0;               // virtual time the run began
};

inline SimRun run_script(const std::string &text)
{
    SimRun r;
    sim::Script script;
    if (!sim::parse_script("test", text, script, r.error))
        return r;
    sim::Machine &m = sim::machine();
    sim::ScriptRunner runner(m, script, nullptr);
    r.start = m.now();
    r.status = m.run(runner);
    for (int p = 0; p < 2; p++) {
        r.out[p] = runner.output(p);
        r.times[p] = runner.output_times(p);
    }
    return r;
}

// Virtual time, relative to the run's start, at which the byte ending the
// first occurrence of `text` on port 0 at or after `from` left the module.
inline double ms_at(const SimRun &r, const std::string &text, size_t from = 0)
{
    size_t at = r.out[0].find(text, from);
    if (at == std::string::npos)
        return -1;
    return (double)(r.times[0][at + text.size() - 1] - r.start) / 1e6;
}
