// The master end of the bus: a script's send1/expect1 steps, or a live
// connection on this computer.
#include <algorithm>
#include <cstring>

#include "ports/sim/bus.h"
#include "ports/sim/bus_core.h"
#include "ports/sim/machine.h"

namespace sim {

namespace {

// Steps a bus script may hold: the master has the bus (port 1 of every
// module); port 0 and the boards of the modules are not the master's.
std::string check_bus_steps(const Script &script)
{
    for (const Step &s : script.steps) {
        bool port1 =
            s.op == Step::SEND || s.op == Step::EXPECT || s.op == Step::BAUD || s.op == Step::BREAK;
        bool ok = (port1 && s.port == 1) || s.op == Step::WAIT || s.op == Step::RESET;
        if (!ok)
            return script.name + ":" + std::to_string(s.line) +
                   ": with --bus the script is the bus master: send1, expect1, baud1, break1, "
                   "wait and reset (a power cycle of every module) are its steps";
    }
    return {};
}

class BusScript {
public:
    BusScript(Bus &bus, Machine &m, const Script &script, FILE *out, bool crlf)
        : bus_(bus), m_(m), script_(script), out_(out), crlf_(crlf)
    {}

    bool done() const
    {
        return state_ == DONE;
    }
    int status() const
    {
        return status_;
    }
    Time next_event(Time now) const
    {
        switch (state_) {
        case RUNNING:
            return now;
        case WAITING:
            return until_;
        case EXPECTING:
            return matched_ ? now : until_;
        default:
            return NEVER;
        }
    }
    void hear(const RxChar &c);
    void advance(Time now);

private:
    void fail(const Step &s, const std::string &what)
    {
        if (out_)
            fflush(out_);
        fprintf(stderr, "%s:%d: %s\n", script_.name.c_str(), s.line, what.c_str());
        state_ = DONE;
        status_ = 1;
    }

    Bus &bus_;
    Machine &m_;
    const Script &script_;
    FILE *out_;
    bool crlf_;
    size_t pc_ = 0;
    enum { RUNNING, WAITING, EXPECTING, DONE } state_ = RUNNING;
    Time until_ = NEVER;
    std::string since_;   // heard since the previous expect
    bool matched_ = false;
    int status_ = 0;
};

void BusScript::hear(const RxChar &c)
{
    m_.trace.event(c.at, "bus", "master in  %s%s", describe_byte(c.byte).c_str(),
                   c.brk       ? " (break)"
                   : c.framing ? " (framing error)"
                               : "");
    since_ += (char)c.byte;
    if (out_) {
        fputc(c.byte, out_);
        if (crlf_ && c.byte == '\r')
            fputc('\n', out_);
    }
    if (state_ == EXPECTING && !matched_) {
        const std::string &want = script_.steps[pc_].text;
        matched_ = since_.size() >= want.size() &&
                   since_.compare(since_.size() - want.size(), want.size(), want) == 0;
    }
}

void BusScript::advance(Time now)
{
    for (;;) {
        if (state_ == DONE)
            return;
        if (state_ == WAITING) {
            if (now < until_)
                return;
            state_ = RUNNING;
            pc_++;
        } else if (state_ == EXPECTING) {
            const Step &s = script_.steps[pc_];
            if (matched_) {
                since_.erase(0, since_.find(s.text) + s.text.size());
                state_ = RUNNING;
                pc_++;
            } else if (now >= until_) {
                fail(s, "expect1 \"" + printable(s.text) + "\" timed out after " +
                            std::to_string(s.ms) +
                            " ms; the bus carried since the previous "
                            "expect: \"" +
                            printable(since_) + "\"");
                return;
            } else {
                return;
            }
        }
        if (pc_ >= script_.steps.size()) {
            state_ = DONE;
            return;
        }
        const Step &s = script_.steps[pc_];
        switch (s.op) {
        case Step::SEND:
            m_.trace.event(now, "bus", "master sends \"%s\"", printable(s.text).c_str());
            bus_.master_send(s.text, now);
            pc_++;
            break;
        case Step::WAIT:
            until_ = now + s.ms * 1000000ULL;
            state_ = WAITING;
            break;
        case Step::EXPECT: {
            size_t at = since_.find(s.text);
            if (at != std::string::npos) {
                since_.erase(0, at + s.text.size());
                pc_++;
            } else {
                matched_ = false;
                until_ = now + s.ms * 1000000ULL;
                state_ = EXPECTING;
            }
            break;
        }
        case Step::RESET:
            bus_.power_cycle(now);
            pc_++;
            break;
        case Step::BAUD:
            bus_.set_master_baud((uint32_t)s.ms);
            m_.trace.event(now, "bus", "master at %u baud", (unsigned)s.ms);
            pc_++;
            break;
        case Step::BREAK:
            m_.trace.event(now, "bus", "master sends a break");
            bus_.master_break(now);
            pc_++;
            break;
        default:
            pc_++;
            break;
        }
    }
}

}   // namespace

int run_bus_script(Machine &m, const BusOptions &opt, const Script &script, FILE *out, bool crlf)
{
    std::string e = check_bus_steps(script);
    if (!e.empty()) {
        fprintf(stderr, "%s\n", e.c_str());
        return 2;
    }
    m.trace.set_line_buffered(true);
    Bus bus(m, opt);
    e = bus.start();
    if (!e.empty()) {
        fprintf(stderr, "voxa-sim: --bus: %s\n", e.c_str());
        return bus.stop(2);
    }
    BusScript master(bus, m, script, out, crlf);
    Time now = 0;
    while (!master.done() && bus.failure().empty()) {
        Time tm = std::min(master.next_event(now), bus.master_event());
        Time tk = NEVER;
        int k = bus.next_module(tk);
        if (tm == NEVER && k < 0)
            break;
        if (tm <= tk) {
            now = std::max(now, tm);
            RxChar c;
            while (bus.master_take(now, c))
                master.hear(c);
            master.advance(now);
        } else {
            bus.grant(k, tk);
        }
    }
    if (out)
        fflush(out);
    int status = bus.stop(master.status());
    if (!bus.failure().empty())
        fprintf(stderr, "voxa-sim: --bus: %s\n", bus.failure().c_str());
    m.trace.flush();
    return status;
}

int run_bus_live(Machine &m, const BusOptions &opt, const std::string &port_mode)
{
    (void)m;
    (void)opt;
    fprintf(stderr, "voxa-sim: --bus live mode (%s) is not built yet\n", port_mode.c_str());
    return 2;
}

}   // namespace sim
