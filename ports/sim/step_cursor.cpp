/*
 * Runs a script as a small state machine driven from outside: heard() collects bytes and settles
 * the expect in progress, next_event() tells when the cursor is due again, and advance() alone
 * moves through the steps. A verdict reached in heard() therefore takes effect at the following
 * advance(). Bytes are collected per port even while no expect is open, so an answer that comes
 * early still counts for a later expect.
 */
#include "ports/sim/step_cursor.h"

#include <cstdio>

namespace sim {

// EXPECT_EXACT stays open only while the bytes so far are a proper prefix of the text: for "OK!",
// "OK" is OPEN, "OK!" is MET, "OX" and "OK!?" are BROKEN.
StepCursor::Verdict StepCursor::judge(const Step &s) const
{
    const std::string &got = since_[s.port];
    switch (s.op) {
    case Step::EXPECT:
        return got.find(s.text) != std::string::npos ? MET : OPEN;
    case Step::EXPECT_EXACT:
        if (got == s.text)
            return MET;
        return s.text.compare(0, got.size(), got) == 0 && got.size() < s.text.size() ? OPEN
                                                                                     : BROKEN;
    default:   // EXPECT_NONE: met when its time has passed
        return got.empty() ? OPEN : BROKEN;
    }
}

void StepCursor::heard(int port, uint8_t byte)
{
    since_[port] += (char)byte;
    // A settled verdict is final: later bytes are kept for the next expect but cannot undo it.
    if (state_ != EXPECTING || verdict_ != OPEN)
        return;
    const Step &s = script_.steps[pc_];
    if (s.port != port)
        return;
    if (s.op == Step::EXPECT) {
        // Only the newest bytes can complete the text.
        const std::string &got = since_[port];
        // judge() searched everything older when the expect began. The size test keeps the
        // subtraction from wrapping.
        if (got.size() >= s.text.size() &&
            got.compare(got.size() - s.text.size(), s.text.size(), s.text) == 0)
            verdict_ = MET;
    } else {
        verdict_ = judge(s);
    }
}

Time StepCursor::next_event() const
{
    switch (state_) {
    case RUNNING:
        return target_.now();
    case WAITING:
        return until_;
    case EXPECTING:
        return verdict_ != OPEN ? target_.now() : until_;
    default:
        return NEVER;
    }
}

void StepCursor::end(int status)
{
    state_ = DONE;
    status_ = status;
    target_.finished(status);
}

void StepCursor::fail(const Step &s, const std::string &what, int status)
{
    end(status);
    fprintf(stderr, "%s:%d: %s\n", script_.name.c_str(), s.line, what.c_str());
}

std::string StepCursor::what_came(const Step &s) const
{
    return target_.carried(s.port) + " since the previous expect: \"" + printable(since_[s.port]) +
           "\"";
}

void StepCursor::start_expect(const Step &s, Time now)
{
    // Bytes already collected count too, so an EXPECT_NONE breaks at once on leftovers.
    verdict_ = judge(s);
    // Silence is kept for the time given, as a wait is; a text may take
    // the target's allowance.
    until_ = now + (s.op == Step::EXPECT_NONE ? s.ms * NS_PER_MS : target_.allowance(s.ms));
    state_ = EXPECTING;
}

void StepCursor::advance()
{
    const Time now = target_.now();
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
            std::string word = step_word(s);
            bool none = s.op == Step::EXPECT_NONE;
            if (verdict_ == BROKEN) {
                fail(s, none ? word + " " + std::to_string(s.ms) + ": " + what_came(s)
                             : word + " \"" + printable(s.text) +
                                   "\" does not match: " + what_came(s));
                return;
            }
            // Tested before the timeout, so a settled match passes even when advance() runs at or
            // after the deadline.
            if (verdict_ == MET || (none && now >= until_)) {
                std::string &got = since_[s.port];
                // Only the bytes up to the end of the match go: with "OK" expected, "abOKcd" loses
                // 2 + 2 bytes and leaves "cd" for the next expect.
                got.erase(0, none ? 0 : got.find(s.text) + s.text.size());
                state_ = RUNNING;
                pc_++;
            } else if (now >= until_) {
                Time limit = target_.allowance(s.ms) / NS_PER_MS;
                fail(s, word + " \"" + printable(s.text) + "\" timed out after " +
                            std::to_string(limit) + " ms" + target_.clock_name() + "; " +
                            what_came(s));
                return;
            } else {
                return;
            }
        }
        if (pc_ >= script_.steps.size()) {
            end(0);
            return;
        }
        const Step &s = script_.steps[pc_];
        std::string error;
        int status = 0;
        switch (s.op) {
        case Step::WAIT:
            until_ = now + s.ms * NS_PER_MS;
            state_ = WAITING;
            // pc_ stays on this step until the wait ends; looping at once lets a wait of 0 ms
            // finish in the same call.
            continue;
        case Step::EXPECT:
        case Step::EXPECT_EXACT:
        case Step::EXPECT_NONE:
            start_expect(s, now);
            continue;
        case Step::SEND:
            status = target_.send(s.port, s.text, error);
            break;
        default:
            status = target_.act(s, error);
            break;
        }
        if (status != 0) {
            fail(s, error, status);
            return;
        }
        // Moved on before the return below, so the call after a power cycle starts at the step
        // behind the reset.
        pc_++;
        if (s.op == Step::RESET)
            return;
    }
}

}   // namespace sim
