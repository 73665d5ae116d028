// The one script runner: a cursor that walks a script's steps over a small
// target interface. The simulated board, the multi-module bus and the
// emulated ARM board each implement ScriptTarget; the cursor keeps the
// program counter, the expect in progress, what each port sent since the
// last match, and writes the failure text.
#pragma once

#include <string>

#include "ports/sim/script_lang.h"
#include "ports/sim/sim_time.h"

namespace sim {

class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    // The target's clock.
    virtual Time now() const = 0;
    // Puts `bytes` on port `port`'s line from `now`. Returns 0, or the exit
    // status the run ends with (error set).
    virtual int send(int port, const std::string &bytes, std::string &error) = 0;
    // Carries out a step that acts on the board (everything but send, wait
    // and the expects). Returns 0, or the exit status the run ends with.
    virtual int act(const Step &s, std::string &error) = 0;
    // How long an expect of a text given `ms` may take on this clock.
    virtual Time allowance(uint64_t ms) const
    {
        return ms * NS_PER_MS;
    }
    // Added to "timed out after N ms" (as " of wall time").
    virtual const char *clock_name() const
    {
        return "";
    }
    // Names what a port carried in a failure ("port 0 sent").
    virtual std::string carried(int port) const
    {
        return "port " + std::to_string(port) + " sent";
    }
    // The run is over with `status`; called before a failure is reported.
    virtual void finished(int status)
    {
        (void)status;
    }
};

class StepCursor {
public:
    StepCursor(const Script &script, ScriptTarget &target) : script_(script), target_(target) {}

    // A byte has completely left port `port` of the target.
    void heard(int port, uint8_t byte);
    // When the cursor next has something to do (NEVER once done).
    Time next_event() const;
    // Takes every step due at the target's clock. Returns after a reset
    // step, so that the power cycle comes before the next one.
    void advance();

    bool done() const
    {
        return state_ == DONE;
    }
    int status() const
    {
        return status_;
    }

private:
    void end(int status);
    void fail(const Step &s, const std::string &what, int status = 1);
    void start_expect(const Step &s, Time now);
    // Whether what port `s.port` sent so far settles the expect `s`.
    enum Verdict { OPEN, MET, BROKEN };
    Verdict judge(const Step &s) const;
    std::string what_came(const Step &s) const;

    const Script &script_;
    ScriptTarget &target_;
    size_t pc_ = 0;
    enum { RUNNING, WAITING, EXPECTING, DONE } state_ = RUNNING;
    Time until_ = NEVER;
    std::string since_[2];   // what each port sent since its previous match
    Verdict verdict_ = OPEN;   // of the expect in progress
    int status_ = 0;
};

}   // namespace sim
