// Script mode on the simulated board: the script runner's target is the
// machine, driven deterministically in virtual time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ports/sim/machine.h"
#include "ports/sim/script_lang.h"
#include "ports/sim/step_cursor.h"

namespace sim {

// Carries out at `now` a step that acts on the board at once (screenshot,
// reset, power-cut-after-writes, touch, move, release, card, baud, break,
// line-noise, line-drop); `who` names the
// trace's source. Returns 0, or the exit status a script gets for the
// failure (1, or 2 for a card that cannot be used) with `error` set.
int act_on_board(Machine &m, const Step &s, Time now, const char *who, std::string &error);

class ScriptRunner : public Frontend, ScriptTarget {
public:
    static constexpr uint64_t DEFAULT_EXPECT_MS = sim::DEFAULT_EXPECT_MS;
    static constexpr uint64_t MAX_MS = MAX_SCRIPT_MS;

    // Port 0 output goes to `out` byte for byte (nullptr: nowhere).
    // The host side's rates and the line faults a script sets hold for its
    // run: the runner puts back on destruction what it found.
    ScriptRunner(Machine &m, const Script &script, FILE *out);
    ~ScriptRunner() override;
    // Each CR on `out` followed by LF, for a terminal.
    void set_crlf(bool on)
    {
        crlf_ = on;
    }

    Time next_event() const override
    {
        return cursor_.next_event();
    }
    void advance(Time) override
    {
        cursor_.advance();
    }
    void port_output(int port, uint8_t byte) override;

    // Everything each port sent during the run.
    const std::string &output(int port) const
    {
        return all_[port];
    }
    // When each of those bytes had completely left the port.
    const std::vector<Time> &output_times(int port) const
    {
        return times_[port];
    }

private:
    Time now() const override
    {
        return m_.now();
    }
    int send(int port, const std::string &bytes, std::string &error) override;
    int act(const Step &s, std::string &error) override
    {
        return act_on_board(m_, s, m_.now(), "script", error);
    }
    void finished(int status) override;

    Machine &m_;
    FILE *out_;
    StepCursor cursor_;
    std::string all_[2];
    std::vector<Time> times_[2];
    bool crlf_ = false;
    struct LineSetting {
        uint32_t host_baud;
        double noise, drop;
        uint64_t seed;
    } saved_[2];
};

}   // namespace sim
