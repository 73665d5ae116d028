// The master end of the bus: a script's send1/expect1 steps, or a live
// connection on this computer.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ports/sim/bus.h"
#include "ports/sim/bus_core.h"
#include "ports/sim/live.h"
#include "ports/sim/machine.h"

namespace sim {

namespace {

// Steps a bus script may hold: the master has the bus (port 1 of every
// module); port 0 and the boards of the modules are not the master's.
std::string check_bus_steps(const Script &script)
{
    for (const Step &s : script.steps) {
        bool port1 =
            s.op == Step::SEND || is_expect(s.op) || s.op == Step::BAUD || s.op == Step::BREAK;
        bool ok = (port1 && s.port == 1) || s.op == Step::WAIT || s.op == Step::RESET;
        if (!ok)
            return script.name + ":" + std::to_string(s.line) +
                   ": with --bus the script is the bus master: send1, expect1, baud1, break1, "
                   "expect1-exact, expect1-none, wait and reset (a power cycle of every module) "
                   "are its steps";
    }
    return {};
}

// Starts the modules; false, with the message out, when one cannot start.
bool start_modules(Bus &bus, Machine &m)
{
    // Each process writes its own lines; whole lines keep them apart.
    m.trace.set_line_buffered(true);
    std::string e = bus.start();
    if (e.empty())
        return true;
    fprintf(stderr, "voxa-sim: --bus: %s\n", e.c_str());
    return false;
}

// The run is over: every module stopped, a module's fault reported.
int end_run(Bus &bus, Machine &m, int status)
{
    status = bus.stop(status);
    if (!bus.failure().empty())
        fprintf(stderr, "voxa-sim: --bus: %s\n", bus.failure().c_str());
    m.trace.flush();
    return status;
}

// The script's target on a bus: the master's end of the pair.
class BusMaster : public ScriptTarget {
public:
    BusMaster(Bus &bus, Machine &m, const Time &now, FILE *out, bool crlf)
        : bus_(bus), m_(m), now_(now), out_(out), crlf_(crlf)
    {}

    // A character the master's receiver took.
    void hear(const RxChar &c, StepCursor &cursor)
    {
        m_.trace.event(c.at, "bus", "master in  %s%s", describe_byte(c.byte).c_str(),
                       c.brk       ? " (break)"
                       : c.framing ? " (framing error)"
                                   : "");
        if (out_) {
            fputc(c.byte, out_);
            if (crlf_ && c.byte == '\r')
                fputc('\n', out_);
        }
        cursor.heard(1, c.byte);
    }

    Time now() const override
    {
        return now_;
    }
    int send(int, const std::string &bytes, std::string &) override
    {
        m_.trace.event(now_, "bus", "master sends \"%s\"", printable(bytes).c_str());
        bus_.master_send(bytes, now_);
        return 0;
    }
    int act(const Step &s, std::string &) override
    {
        switch (s.op) {
        case Step::RESET:
            bus_.power_cycle(now_);
            break;
        case Step::BAUD:
            bus_.set_master_baud((uint32_t)s.ms);
            m_.trace.event(now_, "bus", "master at %u baud", (unsigned)s.ms);
            break;
        case Step::BREAK:
            m_.trace.event(now_, "bus", "master sends a break");
            bus_.master_break(now_);
            break;
        default:   // refused before the run (check_bus_steps)
            break;
        }
        return 0;
    }
    std::string carried(int) const override
    {
        return "the bus carried";
    }
    void finished(int) override
    {
        if (out_)
            fflush(out_);
    }

private:
    Bus &bus_;
    Machine &m_;
    const Time &now_;
    FILE *out_;
    bool crlf_;
};

}   // namespace

int run_bus_script(Machine &m, const BusOptions &opt, const Script &script, FILE *out, bool crlf)
{
    std::string e = check_bus_steps(script);
    if (!e.empty()) {
        fprintf(stderr, "%s\n", e.c_str());
        return 2;
    }
    Bus bus(m, opt);
    if (!start_modules(bus, m))
        return bus.stop(2);
    Time now = 0;
    BusMaster master(bus, m, now, out, crlf);
    StepCursor cursor(script, master);
    while (!cursor.done() && bus.failure().empty()) {
        Time tm = std::min(cursor.next_event(), bus.master_event());
        Time tk = NEVER;
        int k = bus.next_module(tk);
        if (tm == NEVER && k < 0)
            break;
        if (tm <= tk) {
            now = std::max(now, tm);
            RxChar c;
            while (bus.master_take(now, c))
                master.hear(c, cursor);
            cursor.advance();
        } else {
            bus.grant(k, tk);
        }
    }
    if (out)
        fflush(out);
    return end_run(bus, m, cursor.status());
}

namespace {

// Standard input has ended and the bus has been quiet this long: the run is over.
constexpr Time FINISH_QUIET = 200 * 1000000ULL;

}   // namespace

int run_bus_live(Machine &m, const BusOptions &opt, const std::string &port_mode)
{
    PortMode how;
    std::string e = parse_port_mode(port_mode, how);
    if (e.empty() && how.kind == PortMode::NONE)
        e = "'none': the master needs a connection (stdio, pty or tcp:PORT)";
    std::unique_ptr<Connection> conn;
    if (e.empty())
        conn = open_connection(1, how, opt.master_baud, e);
    if (!e.empty()) {
        fprintf(stderr, "voxa-sim: --bus-port %s\n", e.c_str());
        return 2;
    }
    install_stop_signals();
    Bus bus(m, opt);
    if (!start_modules(bus, m))
        return bus.stop(2);
    Pacer pacer;
    pacer.start(0);
    Time now = 0, activity = 0;
    while (!stop_signalled() && bus.failure().empty()) {
        Time tm = bus.master_event();
        Time tk = NEVER;
        int k = bus.next_module(tk);
        Time t = std::min(tm, tk);
        Time wall = pacer.now();
        if (t > wall) {
            // Ahead of the wall clock: wait for it, taking what the master
            // types meanwhile onto the bus at the instant it comes.
            conn->flush();
            if (conn->finished() && std::max(now, wall) >= activity + FINISH_QUIET)
                break;
            int timeout = Pacer::wait_ms(wall, t, 50);
            pollfd fds[2];
            nfds_t n = 0;
            if (conn->listen_fd() >= 0)
                fds[n++] = {conn->listen_fd(), POLLIN, 0};
            if (conn->read_fd() >= 0)
                fds[n++] = {conn->read_fd(), conn->read_events(), 0};
            if (n == 0 || poll(fds, n, timeout) <= 0) {
                if (n == 0)
                    usleep((useconds_t)timeout * 1000);
                continue;
            }
            for (nfds_t i = 0; i < n; i++) {
                uint8_t buf[256];
                size_t r = take_input(*conn, fds[i], buf, sizeof buf);
                if (r > 0) {
                    Time at = std::min(std::max(now, pacer.now()), t);
                    if (uint32_t rate = conn->line_rate(); rate && rate != bus.master_baud())
                        bus.set_master_baud(rate);
                    std::string bytes((const char *)buf, r);
                    m.trace.event(at, "bus", "master sends \"%s\"", printable(bytes).c_str());
                    bus.master_send(bytes, at);
                    now = activity = at;
                }
                conn->take_hangup();
            }
            continue;
        }
        if (tm <= tk) {
            now = std::max(now, tm);
            RxChar c;
            while (bus.master_take(now, c)) {
                m.trace.event(c.at, "bus", "master in  %s", describe_byte(c.byte).c_str());
                conn->write_byte(c.byte);
                activity = now;
            }
        } else {
            bus.grant(k, tk);
        }
    }
    conn->flush();
    return end_run(bus, m, 0);
}

}   // namespace sim
