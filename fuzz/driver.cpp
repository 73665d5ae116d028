#include "fuzz/driver.h"

#include <new>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firmware/cmd/commands.h"
#include "firmware/cmd/dispatch.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/core/text_routines.h"
#include "firmware/core/host_link.h"
#include "lib/fat/fat.h"
#include "fuzz/snapshot.h"
#include "ports/sim/fresh_bench.h"
#include "ports/sim/script.h"
#include "tools/cardimage/card_image.h"

namespace fuzz {
namespace {

using sim::Time;

constexpr Time MS = 1000000;
constexpr Time BOOT_TIMEOUT = 5000 * MS;   // power-on to the first prompt
constexpr Time REPLY_TIMEOUT = 5000 * MS;   // a command that does not wait
constexpr Time WAIT_TIMEOUT = 20000 * MS;   // one that may: then a power cycle
constexpr Time SETTLE = 5 * MS;   // quiet after a reply: the answer is over
constexpr Time QUIET = 50 * MS;   // quiet before resynchronising
constexpr Time STREAM = 1000 * MS;   // ... or this long, if reports keep coming
// "vers" goes to the host port, then the other one, each after a silence;
// a malformed binary command or an overflow among unchecked bytes empties
// the receive ring, the question with it, so it is asked twice on each.
constexpr int RESYNC_TRIES = 4;
constexpr const char *VERSION_LINE = "VOXA5 V";

// Past its time budget an input gets its final check, which may need a
// power cycle, a start-up and a resynchronisation or two; a run still going
// this long after the budget means the driver lost track of time.
constexpr Time OVERRUN = 15 * WAIT_TIMEOUT;

// The end of what a port sent, readable: the end is what tells.
std::string shown_tail(const std::string &all)
{
    if (all.size() <= 400)
        return sim::printable(all);
    return "..." + sim::printable(all.substr(all.size() - 400));
}

bool is_code(char c)
{
    return c == '>' || c == '!' || c == '#' || c == '^' || c == '?';
}

// Reply codes in `w`. A bare one is a line of one code character (at the
// start of the window or after a CR). A glued one ends a line of text: some
// messages have no line end of their own, and the reply code follows them
// directly. Notifications (touch reports) may follow the reply.
struct Codes {
    int bare = 0;
    int glued = 0;
};

Codes count_codes(const std::string &w)
{
    Codes c;
    size_t start = 0;
    while (start < w.size()) {
        size_t cr = w.find('\r', start);
        if (cr == std::string::npos)
            break;
        if (cr > start && is_code(w[cr - 1]))
            (cr == start + 1 ? c.bare : c.glued)++;
        start = cr + 1;
    }
    return c;
}

// The receive side's framing, as the module's receive handler does it:
// where each command ends (a CR, or the last byte of a binary command).
struct Framer {
    bool start = true;
    int binary_due = 0;
    std::string raw;   // bytes of the command being received

    // Feeds one byte; true when it completes a command.
    bool feed(uint8_t c)
    {
        raw += (char)c;
        if (c == 0x11 || c == 0x13)
            return false;
        // After *BMOFF such a byte is text like any other.
        if (binary_due == 0 && start && c >= 0x81 && !binaryDisable) {
            binary_due = c - 0x80;
            // More than two payload bytes: the module refuses the command
            // as soon as it sees the length.
            if (binary_due > 2) {
                binary_due = 0;
                return true;
            }
            return false;
        }
        if (binary_due != 0) {
            if (--binary_due == 0) {
                start = true;
                return true;
            }
            return false;
        }
        start = c == '\r';
        return start;
    }
    void reset()
    {
        start = true;
        binary_due = 0;
        raw.clear();
    }
};

bool is_vers(const std::string &raw);

// VOXA_FUZZ_START=boot: every run from power-on, for comparing.
Start start_mode = [] {
    const char *e = getenv("VOXA_FUZZ_START");
    return e && strcmp(e, "boot") == 0 ? Start::BOOT : Start::SNAPSHOT;
}();
RunRecord record;
// The input of the run under way, for a run that carries on from the
// first prompt of an earlier one.
const Program *current_program = nullptr;
const RunOptions *current_options = nullptr;

class Driver : public sim::Frontend {
public:
    Driver(sim::Machine &m, const Program &p, const RunOptions &opt, bool moment)
        : m_(m), p_(&p), opt_(&opt), moment_(moment)
    {
    }

    RunStats stats;

    Time next_event() const override
    {
        if (rates_differ())
            return m_.now();
        switch (state_) {
        case NEXT:
            return m_.now();
        case DONE:
            return sim::NEVER;
        default: {
            // A wake-up time already reached has been acted on.
            Time w = wake_ > m_.now() ? wake_ : sim::NEVER;
            return deadline_ < w ? deadline_ : w;
        }
        }
    }

    void port_output(int port, uint8_t byte) override
    {
        // The module's own flow control may fall anywhere between bytes.
        if (byte == 0x11 || byte == 0x13)
            return;
        out_[port] += (char)byte;
        last_out_ = m_.now();
        // The answer may be complete: look again once the port is quiet.
        wake_ = m_.now() + SETTLE;
    }

    void advance(Time now) override
    {
        follow_rates(now);
        if (m_.restarts() != restarts_seen_) {
            restarts_seen_ = m_.restarts();
            if (!restart_expected_)
                finding("the firmware restarted without being told to", "");
            restart_expected_ = false;
            // A restart among unchecked bytes: the rest of them may still
            // come, so resynchronise after the prompt.
            bool unchecked = state_ == QUIETING || state_ == RESYNC;
            bool excused = may_wait_;
            boot(now);
            if (unchecked) {
                after_boot_ = QUIETING;
                may_wait_ = excused;
            }
        }
        // Each state ends within a bounded time, the budget's end included;
        // a run still going long after it shows a fault of the driver's own
        // bookkeeping, as a finding rather than as a run that never ends.
        if (now - start_ > opt_->budget_ms * MS + OVERRUN)
            finding("the run is far past the input's time budget", "");
        while (act(now)) {
        }
    }

private:
    // WAITING: an OP_WAIT step, until deadline_. CYCLING: a power cycle was
    // asked for; the restart (advance) boots.
    enum State { BOOTING, NEXT, AWAIT, WAITING, CYCLING, QUIETING, RESYNC, FINAL, DONE };

    // The host side of each port follows the rate the module programs (baud
    // commands, config.ini, the stored rate at a start) as soon as it
    // changes: what is fuzzed is the firmware, not a host at the wrong rate.
    bool rates_differ() const
    {
        for (int port = 0; port < 2; port++)
            if (m_.uart(port).host_baud() != m_.uart(port).baud())
                return true;
        return false;
    }
    void follow_rates(Time now)
    {
        for (int port = 0; port < 2; port++)
            if (m_.uart(port).host_baud() != m_.uart(port).baud())
                m_.uart(port).set_host_baud(m_.uart(port).baud(), now);
    }

    [[noreturn]] void finding(const char *what, const std::string &context)
    {
        fprintf(stderr, "finding at %.3f ms: %s\n", (double)m_.now() / 1e6, what);
        if (!context.empty())
            fprintf(stderr, "  %s\n", context.c_str());
        fprintf(stderr, "  host port %d sent: \"%s\"\n", host_, shown_tail(out_[host_]).c_str());
        abort();
    }

    void boot(Time now)
    {
        state_ = BOOTING;
        deadline_ = now + BOOT_TIMEOUT;
        wake_ = sim::NEVER;
        win_[0] = out_[0].size();
        win_[1] = out_[1].size();
        framer_.reset();
        after_boot_ = state_after_boot_;
        state_after_boot_ = NEXT;
        may_wait_ = false;
        unanswered_vers_ = 0;
    }

    // The reply codes in the awaited window (count_codes), counted as the
    // lines complete.
    const Codes &scan_codes()
    {
        const std::string &o = out_[host_];
        for (size_t cr; (cr = o.find('\r', cscan_)) != std::string::npos; cscan_ = cr + 1)
            if (cr > cscan_ && is_code(o[cr - 1]))
                (cr == cscan_ + 1 ? codes_.bare : codes_.glued)++;
        return codes_;
    }

    // How long the bytes still queued for a port take to go in.
    Time line_time(int port)
    {
        uint32_t baud = m_.uart(port).baud();
        return (Time)m_.uart(port).line_pending() * 10 * 1000000000ULL / (baud ? baud : 1);
    }

    void send(int port, const std::string &bytes, Time now)
    {
        m_.uart(port).line_send(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), now);
    }

    void power_cycle()
    {
        // A host that resets the module stops sending first.
        m_.uart0.line_clear();
        m_.uart1.line_clear();
        restart_expected_ = true;
        m_.request_power_cycle();
        // Acted on when this returns to the machine; boot() follows.
        state_ = CYCLING;
        deadline_ = sim::NEVER;
        wake_ = sim::NEVER;
    }

    // Bytes sent without checking their replies: a command among them that
    // waits, restarts or changes the link excuses what follows until the
    // next resynchronisation.
    // `f` is where the port's framing stands: a burst continues the line
    // left unfinished before it.
    void note_unchecked(const std::string &bytes, Framer f)
    {
        for (char c : bytes) {
            if (!f.feed((uint8_t)c))
                continue;
            CommandReply k = reply_kind(f.raw);
            unanswered_vers_ += is_vers(f.raw);
            f.raw.clear();
            if (k == REPLY_RESTART)
                restart_expected_ = true;
            may_wait_ = may_wait_ || (k != REPLY_CODE && k != REPLY_TEXT);
        }
    }

    bool over_budget(Time now) const
    {
        return now - start_ > opt_->budget_ms * MS;
    }

    void start_resync(Time now, State then)
    {
        stats.resyncs++;
        tries_ = 0;
        resync_then_ = then;
        quiet_from_ = now;
        state_ = QUIETING;
        wake_ = now + QUIET;
        deadline_ = now + WAIT_TIMEOUT;
    }

    // Three escape characters on the other port hand it the host role, so
    // a resynchronisation that gets no answer asks on the other port too.
    // Only after the module has been silent for REPLY_TIMEOUT: a late answer
    // to a first "vers" must not meet a second one.
    void send_vers(Time now)
    {
        state_ = RESYNC;
        asked_ = tries_ % 2 ? 1 - host_ : host_;
        if (tries_ == 0) {
            for (int port = 0; port < 2; port++) {
                win_[port] = vscan_[port] = out_[port].size();
                vseen_[port] = 0;
                after_version_[port] = false;
            }
        }
        // A CR first ends whatever part of a line is pending (what that line
        // does is accounted for as unchecked).
        if (asked_ == host_)
            note_unchecked("\r", framer_);
        framer_.reset();
        send(asked_, "\rvers\r", now);
        deadline_ = now + line_time(asked_) + REPLY_TIMEOUT;
        wake_ = sim::NEVER;
    }

    // The port whose output since the resynchronisation began holds `n`
    // version lines, each followed by a reply code, or -1. Output is read
    // once, line by line, as it comes.
    int version_port(int n)
    {
        for (int port = 0; port < 2; port++) {
            const std::string &o = out_[port];
            for (size_t cr; (cr = o.find('\r', vscan_[port])) != std::string::npos;) {
                bool version = o.compare(vscan_[port], strlen(VERSION_LINE), VERSION_LINE) == 0;
                bool prompt = cr == vscan_[port] + 1 && o[vscan_[port]] == '>';
                vseen_[port] += after_version_[port] && prompt;
                after_version_[port] = version;
                vscan_[port] = cr + 1;
            }
            if (vseen_[port] >= n)
                return port;
        }
        return -1;
    }

    // One action or check; true when another may follow at once.
    bool act(Time now)
    {
        switch (state_) {
        case BOOTING: {
            for (int port = 0; port < 2 && now - last_out_ >= SETTLE; port++) {
                Codes c = count_codes(out_[port].substr(win_[port]));
                if (c.bare > 0) {
                    // Up to the first prompt no input has had a say: a
                    // later input may start here.
                    if (moment_ && !prompted_) {
                        prompted_ = true;
                        snap::moment();
                        p_ = current_program;
                        opt_ = current_options;
                    }
                    prompted_ = true;
                    host_ = port;
                    state_ = after_boot_;
                    if (state_ == QUIETING) {
                        tries_ = 0;
                        quiet_from_ = now;
                        wake_ = now + QUIET;
                        deadline_ = now + WAIT_TIMEOUT;
                    }
                    return true;
                }
            }
            // Output in the last BOOT_TIMEOUT (many start-up messages at a
            // low rate, settings saves between them): at work, not stuck.
            if (now >= deadline_ && last_out_ + BOOT_TIMEOUT > now && !over_budget(now))
                deadline_ = last_out_ + BOOT_TIMEOUT;
            // Past the budget and still talking without a prompt (a power-on
            // macro that runs until ESC, printing): the input's time is up
            // while the module is at work, so there is nothing to check.
            if (now >= deadline_ && last_out_ + BOOT_TIMEOUT > now) {
                m_.request_stop(0);
                return false;
            }
            if (now >= deadline_) {
                // Set up for an RS-485 bus (by a command, or by the settings
                // it started with) it never prompts and answers only frames
                // addressed to it: that link is fuzz-rs485's; this run ends.
                if (rs485Active()) {
                    m_.request_stop(0);
                    return false;
                }
                if (!m_.finger.down)
                    finding("no first prompt after power-on", "");
                // A finger on the screen at power-on may start the touch
                // calibration, which waits for the person: lift it and
                // start again.
                m_.finger.down = false;
                state_after_boot_ = after_boot_;
                power_cycle();
            }
            return false;
        }
        case NEXT:
            return next_step(now);
        case AWAIT:
            return await_reply(now);
        case WAITING:
            // The wait's end is deadline_, which output does not move (it
            // moves wake_): a port that never falls quiet for SETTLE, such
            // as an animation echoing a macro every 2 ms, cannot stretch it.
            if (now >= deadline_) {
                state_ = NEXT;
                return true;
            }
            return false;
        case CYCLING:
            return false;
        case QUIETING:
            // Quiet, or only reports for a while (an auto-repeating hot spot
            // under the finger never stops): ask.
            if (m_.uart(0).line_pending() == 0 && m_.uart(1).line_pending() == 0 &&
                (now - last_out_ >= QUIET || now - quiet_from_ >= STREAM)) {
                send_vers(now);
                return false;
            }
            if (now >= deadline_) {
                if (!may_wait_)
                    finding("the module never falls quiet", "");
                // Still busy (a long wait it was asked for): start again.
                state_after_boot_ = resync_then_ == DONE ? FINAL : resync_then_;
                power_cycle();
                return false;
            }
            wake_ = last_out_ + QUIET > now ? last_out_ + QUIET : now + QUIET;
            return false;
        case RESYNC: {
            // Our "vers" is answered once the version lines outnumber the
            // "vers" lines among the unchecked bytes; one that was lost
            // there (merged into another line, dropped by an overflow)
            // leaves one line too few, so after a silence one line will do.
            int port = version_port(unanswered_vers_ + 1);
            if (port < 0 && now - last_out_ >= REPLY_TIMEOUT)
                port = version_port(1);
            if (port >= 0) {
                unanswered_vers_ = 0;
                host_ = port;
                may_wait_ = false;
                restart_expected_ = false;
                state_ = resync_then_;
                if (state_ == DONE)
                    m_.request_stop(0);
                return state_ != DONE;
            }
            // Output still coming: the module is at work, not stuck; for a
            // while. A finger held on an auto-repeating hot spot reports for
            // ever, and its reports can crowd out the answer: lift it.
            if (now - quiet_from_ >= WAIT_TIMEOUT && m_.finger.down)
                m_.finger.down = false;
            if (now >= deadline_ && now - last_out_ < REPLY_TIMEOUT &&
                now - quiet_from_ < 2 * WAIT_TIMEOUT)
                deadline_ = last_out_ + REPLY_TIMEOUT;
            if (now >= deadline_) {
                // Where a command may still be at work, a second question
                // could be answered after the first: start again instead.
                if (++tries_ >= (may_wait_ ? 2 : RESYNC_TRIES)) {
                    if (!may_wait_)
                        finding("the module no longer answers vers", "");
                    // Still in a long wait it was asked for: start again.
                    state_after_boot_ = resync_then_ == DONE ? FINAL : resync_then_;
                    power_cycle();
                    return false;
                }
                send_vers(now);
            }
            wake_ = sim::NEVER;
            return false;
        }
        case FINAL:
            start_resync(now, DONE);
            return false;
        case DONE:
            return false;
        }
        return false;
    }

    bool next_step(Time now)
    {
        if (pending_.empty()) {
            if (pc_ >= p_->steps.size() || over_budget(now)) {
                state_ = FINAL;
                return true;
            }
            const Step &s = p_->steps[pc_++];
            switch (s.op) {
            case OP_LINE:
                pending_ = s.data;
                break;
            case OP_BURST:
                send(host_, s.data, now);
                note_unchecked(s.data, framer_);
                for (char c : s.data)
                    if (framer_.feed((uint8_t)c))
                        framer_.raw.clear();
                start_resync(now, NEXT);
                return false;
            case OP_PORT1:
                // Lines there reach the host link only if the roles swap.
                send(1 - host_, s.data, now);
                note_unchecked(s.data, Framer{});
                start_resync(now, NEXT);
                return false;
            case OP_WAIT:
                state_ = WAITING;
                deadline_ = now + (payload_u16(s.data, 0) % 4000) * MS;
                wake_ = sim::NEVER;
                return true;
            case OP_TOUCH:
                m_.finger = {true, (int)(payload_u16(s.data, 0) % sim::Lcd::XSIZE),
                             (int)(payload_u16(s.data, 2) % sim::Lcd::YSIZE)};
                return true;
            case OP_RELEASE:
                m_.finger.down = false;
                return true;
            case OP_PRESSURE: {
                sim::TouchSensor t = m_.touch.sensor();
                t.pressure = payload_u16(s.data, 0) % 4096;
                m_.touch.configure(t);
                return true;
            }
            default:
                return true;
            }
        }
        // Up to the end of the next command; what follows waits for its reply.
        size_t i = 0;
        bool complete = false;
        while (i < pending_.size() && !complete)
            complete = framer_.feed((uint8_t)pending_[i++]);
        std::string seg = pending_.substr(0, i);
        pending_.erase(0, i);
        if (!complete) {
            send(host_, seg, now);
            // A line this long may overflow the ring: no reply to check.
            if (framer_.raw.size() > 380) {
                start_resync(now, NEXT);
                return false;
            }
            return true;
        }
        line_ = framer_.raw;
        framer_.raw.clear();
        kind_ = line_.size() > 380 ? REPLY_LINK : reply_kind(line_);
        win_[host_] = out_[host_].size();
        if (kind_ == REPLY_RESTART)
            restart_expected_ = true;
        send(host_, seg, now);
        sent_at_ = now;
        scanned_ = 0;
        cscan_ = win_[host_];
        codes_ = Codes{};
        code_at_ = sim::NEVER;
        state_ = AWAIT;
        wake_ = sim::NEVER;
        // The time-out runs from the end of the line, at whatever rate the
        // port was set to.
        deadline_ = now + line_time(host_) + (kind_ == REPLY_WAITS ? WAIT_TIMEOUT : REPLY_TIMEOUT);
        return false;
    }

    bool await_reply(Time now)
    {
        bool sent = m_.uart(host_).line_pending() == 0;
        bool quiet = now - last_out_ >= SETTLE;
        // Output since the line went (a long answer): the time-out runs
        // from the last byte, the module is at work.
        // (Not for the waiting kinds: a report stream under the finger
        // would keep them waiting for ever.) The input's virtual time budget
        // ends a very long answer: the module is reset and the run ends
        // with the final check.
        if (kind_ != REPLY_WAITS && last_out_ + REPLY_TIMEOUT > deadline_ && last_out_ >= sent_at_)
            deadline_ = last_out_ + REPLY_TIMEOUT;
        if (over_budget(now) && now >= sent_at_ + REPLY_TIMEOUT) {
            state_after_boot_ = FINAL;
            power_cycle();
            return false;
        }
        if (now < deadline_ && !sent)
            return false;
        // While reports stream (a finger held on an auto-repeating hot
        // spot) the port is never quiet: look every SETTLE.
        if (now < deadline_ && !quiet && now - scanned_ < SETTLE) {
            wake_ = scanned_ + SETTLE;
            return false;
        }
        scanned_ = now;
        const Codes &c = scan_codes();
        if (c.bare > 0 && code_at_ == sim::NEVER)
            code_at_ = now;
        // Settled when quiet after a code; or, while reports stream, SETTLE
        // after a bare code (a code glued to text may be part of a long
        // answer that goes on).
        bool settled = (c.bare + c.glued > 0 && quiet) ||
                       (kind_ != REPLY_TEXT && c.bare > 0 && now - code_at_ >= SETTLE);
        // A glued code counts only where no bare one came: two replies of
        // which the first is glued to a message go unnoticed (conservative).
        bool one = c.bare == 1 || (c.bare == 0 && c.glued > 0);
        auto context = [&] {
            return "line \"" + shown_tail(line_) + "\" answered \"" +
                   shown_tail(out_[host_].substr(win_[host_])) + "\"";
        };
        if (settled) {
            switch (kind_) {
            case REPLY_CODE:
            case REPLY_WAITS:
                if (!one)
                    finding("more than one reply code for one line", context());
                break;
            case REPLY_TEXT:
                break;
            case REPLY_RESTART:
                // Refused (it answered instead of restarting).
                restart_expected_ = false;
                if (!one)
                    finding("more than one reply code for one line", context());
                break;
            case REPLY_LINK:
            case REPLY_NONE:
                // It may have switched to another protocol (a download
                // that takes the next lines as data) or port.
                may_wait_ = true;
                start_resync(now, NEXT);
                return false;
            }
            stats.lines_checked++;
            state_ = NEXT;
            return true;
        }
        if (now < deadline_) {
            wake_ = quiet ? sim::NEVER : now + SETTLE;   // more output wakes us
            return false;
        }
        switch (kind_) {
        case REPLY_CODE:
        case REPLY_TEXT:
            finding("no reply code", context());
        case REPLY_RESTART:
            finding("neither a restart nor a reply", context());
        case REPLY_WAITS:
            state_after_boot_ = NEXT;
            power_cycle();
            return false;
        case REPLY_LINK:
        case REPLY_NONE:
            // out sends any text, outs that text and no reply code: the
            // resynchronisation checks the module afterwards.
            may_wait_ = true;
            start_resync(now, NEXT);
            return false;
        }
        return false;
    }

    sim::Machine &m_;
    const Program *p_;
    const RunOptions *opt_;
    bool moment_;
    bool prompted_ = false;
    State state_ = BOOTING;
    State after_boot_ = NEXT;
    State state_after_boot_ = NEXT;
    State resync_then_ = NEXT;
    Time start_ = 0;
    Time deadline_ = 0;
    Time wake_ = sim::NEVER;
    Time last_out_ = 0;
    Time sent_at_ = 0;   // when the awaited line went out
    Time quiet_from_ = 0;   // when the resynchronisation began
    Time scanned_ = 0;   // when the awaited window was last looked at
    Time code_at_ = sim::NEVER;   // when its first reply code was seen
    std::string out_[2];
    size_t win_[2] = {0, 0};
    int host_ = 0;
    size_t pc_ = 0;
    std::string pending_;
    Framer framer_;
    std::string line_;
    CommandReply kind_ = REPLY_CODE;
    int tries_ = 0;
    int asked_ = 0;
    int unanswered_vers_ = 0;   // "vers" lines among unchecked bytes
    size_t cscan_ = 0;   // awaited window read up to here
    Codes codes_;
    size_t vscan_[2] = {0, 0};   // resynchronisation windows read up to here
    int vseen_[2] = {0, 0};
    bool after_version_[2] = {false, false};
    bool may_wait_ = false;
    uint64_t restarts_seen_ = 0;
    bool restart_expected_ = false;

public:
    const std::string &output(int port) const
    {
        return out_[port];
    }

    void begin()
    {
        start_ = m_.now();
        restarts_seen_ = m_.restarts();
        boot(m_.now());
    }
};

}   // namespace

std::string taken_line(const std::string &raw)
{
    std::string line;
    bool first = true;   // the first byte the ring keeps: a LF there is dropped
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        // XON and XOFF never reach the ring, so a LF after them is still
        // the line's first byte.
        if (c == 0x11 || c == 0x13)
            continue;
        if (first) {
            first = false;
            if (c == '\n')
                continue;
        }
        if (c == '\b') {
            if (!line.empty())
                line.pop_back();
            continue;
        }
        if (c == '\r')
            break;
        line += c;
    }
    return line;
}

namespace {

// The command-table row that takes the line, or -1 (the line matches
// nothing and is answered "!").
int row_of(const std::string &raw)
{
    std::string line = taken_line(raw);
    if (!line.empty() && line[0] == '~')
        line.erase(0, line.size() > 5 ? 5 : line.size());
    char buf[512];
    snprintf(buf, sizeof buf, "%s", line.c_str());
    killTrailingComment(buf);
    return dispatchFind(buf, 0, false);
}

#define ROW_HANDLER(test, kind, text, n, handler, ...) handler,
const CmdHandler row_handler[] = {DISPATCH_TABLE(ROW_HANDLER)};
#undef ROW_HANDLER

#define ROW_REPLY(test, kind, text, n, handler, family, reply) REPLY_##reply,
const CommandReply row_reply[] = {DISPATCH_TABLE(ROW_REPLY)};
#undef ROW_REPLY

bool is_vers(const std::string &raw)
{
    int row = row_of(raw);
    return row >= 0 && row_handler[row] == cmd_vers;
}

}   // namespace

CommandReply reply_kind(const std::string &raw)
{
    int row = row_of(raw);
    return row >= 0 ? row_reply[row] : REPLY_CODE;
}

namespace {

int card_read(void *ctx, uint32_t block, uint32_t count, uint8_t *out)
{
    std::vector<uint8_t> &d = *static_cast<std::vector<uint8_t> *>(ctx);
    memcpy(out, d.data() + (size_t)block * FAT_BLOCK_SIZE, (size_t)count * FAT_BLOCK_SIZE);
    return 0;
}

int card_write(void *ctx, uint32_t block, const uint8_t *in)
{
    std::vector<uint8_t> &d = *static_cast<std::vector<uint8_t> *>(ctx);
    memcpy(d.data() + (size_t)block * FAT_BLOCK_SIZE, in, FAT_BLOCK_SIZE);
    return 0;
}

}   // namespace

// Made once as an empty volume, copied for each input.
std::vector<uint8_t> card_with(const std::vector<std::pair<std::string, std::string>> &files)
{
    static const std::vector<uint8_t> empty = [] {
        cardimage::BuildOptions o;
        o.partitioned = false;
        o.fatType = 12;
        return cardimage::format(1u << 20, o);
    }();
    std::vector<uint8_t> image = empty;
    FAT_BLOCKDEV dev = {card_read, card_write, &image, (uint32_t)(image.size() / FAT_BLOCK_SIZE)};
    FAT_VOLUME vol{};
    if (FAT_Mount(&vol, &dev) != FAT_OK)
        return image;
    for (const auto &[name, contents] : files) {
        FAT_FILE f{};
        if (FAT_Open(&vol, &f, name.c_str(), FAT_WRITE) != FAT_OK)
            continue;
        FAT_Write(&f, contents.data(), (uint32_t)contents.size());
        FAT_Close(&f);
    }
    FAT_Unmount(&vol);
    return image;
}

namespace {

// A run that may carry on from the first prompt of an earlier one: the
// driver where the moment's copy keeps it, the run on its own stack.
alignas(Driver) unsigned char driver_space[sizeof(Driver)];
bool driver_live = false;
uint64_t moment_budget = 0;
int fiber_status = 0;

Driver &driver()
{
    return *reinterpret_cast<Driver *>(driver_space);
}

void boot_and_run(void *)
{
    sim::Machine &m = sim::machine();
    sim::fresh_bench(m, m.strict_irq());
    new (driver_space) Driver(m, *current_program, *current_options, true);
    driver_live = true;
    driver().begin();
    fiber_status = m.run(driver());
}

RunStats finish(sim::Machine &m, const Driver &d, int status, Time t0, bool resumed)
{
    if (status != 0) {
        fprintf(stderr, "finding: the simulated board stopped with status %d\n", status);
        abort();
    }
    RunStats stats = d.stats;
    stats.virtual_ms = (m.now() - t0) / MS;
    record.stats = stats;
    record.end = m.now();
    record.output[0] = d.output(0);
    record.output[1] = d.output(1);
    record.resumed = resumed;
    return stats;
}

}   // namespace

void set_start(Start s)
{
    start_mode = s;
}

const RunRecord &last_run()
{
    return record;
}

RunStats run_program(const Program &p, const RunOptions &opt)
{
    sim::Machine &m = sim::machine();
    current_program = &p;
    current_options = &opt;
    // Only an input that changes nothing before the first prompt (no set-up
    // of the board) can start from there.
    if (start_mode == Start::SNAPSHOT && !opt.setup && snap::possible()) {
        static bool kept = false;
        if (!kept) {
            snap::keep(&m, sizeof m);
            snap::keep(driver_space, sizeof driver_space);
            kept = true;
        }
        if (snap::taken() && moment_budget != opt.budget_ms)
            snap::forget();
        moment_budget = opt.budget_ms;
        // What the last run left is let go; the moment's copy replaces it.
        if (driver_live)
            driver().~Driver();
        driver_live = false;
        bool resumed = snap::taken();
        if (resumed) {
            m.~Machine();
            driver_live = true;
        }
        snap::run(boot_and_run, nullptr);
        return finish(m, driver(), fiber_status, 0, resumed);
    }
    // The targets never change the interrupt mode: it stays the one the
    // process started in (VOXA_SIM_STRICT_IRQ).
    sim::fresh_bench(m, m.strict_irq());
    if (opt.setup)
        opt.setup(m);
    Driver d(m, p, opt, false);
    d.begin();
    Time t0 = m.now();
    int status = m.run(d);
    return finish(m, d, status, t0, false);
}

}   // namespace fuzz
