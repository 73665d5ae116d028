#include "ports/sim/bus.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "ports/sim/bus_core.h"
#include "ports/sim/bus_module.h"
#include "ports/sim/bus_proto.h"
#include "ports/sim/machine.h"

namespace sim {

std::string bus_eeprom_paths(const std::string &pattern, int n, std::vector<std::string> &out)
{
    out.clear();
    size_t at = std::string::npos;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            i++;
            continue;
        }
        if (i + 1 >= pattern.size() || pattern[i + 1] != 'd' || at != std::string::npos)
            return "'" + pattern +
                   "' needs exactly one %d for the module's number (ee%d.bin), %% for a percent "
                   "sign";
        at = i;
        i++;
    }
    if (at == std::string::npos)
        return "'" + pattern + "' needs a %d for the module's number, as in ee%d.bin";
    for (int k = 1; k <= n; k++) {
        std::string p;
        for (size_t i = 0; i < pattern.size(); i++) {
            if (i == at) {
                p += std::to_string(k);
                i++;
            } else if (pattern[i] == '%') {
                p += '%';
                i++;
            } else {
                p += pattern[i];
            }
        }
        out.push_back(p);
    }
    return {};
}

std::string parse_bus_addresses(const std::string &text, std::vector<uint8_t> &out)
{
    out.clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item =
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        std::string digits = item;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits = digits.substr(2);
        bool ok = digits.size() == 2 && isxdigit((unsigned char)digits[0]) &&
                  isxdigit((unsigned char)digits[1]);
        if (!ok)
            return "'" + item + "' is not an address of two hexadecimal digits (0x31)";
        uint8_t a = (uint8_t)strtoul(digits.c_str(), nullptr, 16);
        // 0xFF is "no address" in the settings, and FF is the master's own.
        if (a == 0xFF)
            return "'" + item + "' is the master's address; a module needs another";
        if (std::find(out.begin(), out.end(), a) != out.end())
            return "address " + item + " is given twice";
        out.push_back(a);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return {};
}

std::vector<Frame> gate_frame(const Frame &f, bool on_before, const std::vector<DriverEdge> &edges)
{
    std::vector<Frame> parts;
    uint32_t slots = std::min<uint32_t>(f.slots, 32);
    size_t e = 0;
    bool on = on_before;
    uint32_t first = 0;
    bool open = false;
    auto close = [&](uint32_t end) {
        Frame p = f;
        p.start = f.start + bit_edge(f.baud, first);
        p.slots = end - first;
        p.levels = f.levels >> first;
        if (first == 0 && end == slots && f.slots <= 32)
            p = f;
        parts.push_back(p);
        open = false;
    };
    for (uint32_t k = 0; k < slots; k++) {
        Time mid = f.start + bit_middle(f.baud, k);
        while (e < edges.size() && edges[e].t <= mid)
            on = edges[e++].on;
        if (on && !open) {
            first = k;
            open = true;
        } else if (!on && open) {
            close(k);
        }
    }
    if (open)
        close(slots);
    return parts;
}

// ---------------------------------------------------------------------------
// The bus

struct Bus::Listener {
    Wire wire;
    Receiver rx{wire};
    explicit Listener(int drivers, uint32_t baud)
    {
        for (int i = 0; i < drivers; i++)
            wire.add_driver();
        rx.set_baud(baud);
    }
};

struct Bus::Link {
    int index = 0;
    pid_t pid = -1;
    int fd = -1;
    bool alive = false;
    bool started = false;   // told to go (before that it waits for the word)
    bool reaped = false;
    int status = 0;
    Time now = 0;
    Time target = 0;
    uint32_t baud = 115200;
    bool driver_on = false;
    bool in_flight = false;
    Time since = 0;
    Time last_end = 0;
    bool granted = false;   // its grant of the current batch went out
};

Bus::Bus(Machine &m, const BusOptions &opt) : m_(m), opt_(opt), master_baud_(opt.master_baud)
{
    int n = opt.modules;
    listeners_.push_back(std::make_unique<Listener>(n + 1, master_baud_));
    names_.push_back("master");
    for (int k = 1; k <= n; k++) {
        listeners_.push_back(std::make_unique<Listener>(n + 1, 115200));
        links_.push_back(std::make_unique<Link>());
        links_.back()->index = k;
        names_.push_back("m" + std::to_string(k));
    }
    recent_.resize((size_t)n + 1);
    clash_until_.assign(recent_.size() * recent_.size(), 0);
}

Bus::~Bus()
{
    // An early end (an error before the run): no module is left behind.
    for (auto &l : links_) {
        if (l->fd >= 0)
            close(l->fd);
        if (l->pid > 0 && !l->reaped) {
            kill(l->pid, SIGKILL);
            waitpid(l->pid, nullptr, 0);
        }
    }
}

const char *Bus::name(int driver) const
{
    return names_[(size_t)driver].c_str();
}

void Bus::set_master_baud(uint32_t baud)
{
    master_baud_ = baud ? baud : 1;
    listeners_[0]->rx.set_baud(master_baud_);
}

std::string Bus::start()
{
    std::vector<std::string> paths;
    if (!opt_.eeprom_pattern.empty()) {
        std::string e = bus_eeprom_paths(opt_.eeprom_pattern, opt_.modules, paths);
        if (!e.empty())
            return "--eeprom: " + e;
    }
    for (auto &l : links_) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return std::string("cannot connect a module: ") + strerror(errno);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid < 0) {
            close(sv[0]);
            close(sv[1]);
            return std::string("cannot start a module: ") + strerror(errno);
        }
        if (pid == 0) {
            close(sv[0]);
            for (auto &o : links_)
                if (o->fd >= 0)
                    close(o->fd);
            char prefix[16];
            snprintf(prefix, sizeof prefix, "m%d.", l->index);
            m_.trace.set_prefix(prefix);
            std::string what;
            std::string path = paths.empty() ? "" : paths[(size_t)l->index - 1];
            std::string e = prepare_module_eeprom(m_, l->index, path, opt_, what);
            // Each module starts when the bus says so, one after the other.
            char go = 0;
            if (!busproto::read_all(sv[1], &go, 1))
                _exit(2);
            if (!e.empty()) {
                fprintf(stderr, "voxa-sim: module %d: %s\n", l->index, e.c_str());
                _exit(2);
            }
            if (!what.empty())
                m_.trace.event(m_.now(), "bus", "%s", what.c_str());
            run_module_process(m_, l->index, sv[1]);
        }
        close(sv[1]);
        l->pid = pid;
        l->fd = sv[0];
        l->alive = true;
    }
    // Booted in turn to their first wait, so the trace reads the same each time.
    for (auto &l : links_) {
        char go = 1;
        l->started = true;
        if (!busproto::write_all(l->fd, &go, 1) || !exchange(*l, 0, busproto::RUN, 0, true) ||
            !l->alive) {
            note_end(*l, 2);
            return "module " + std::to_string(l->index) + " did not start";
        }
    }
    return {};
}

// Reads the module's next report (after sending a grant unless `first`).
bool Bus::exchange(Link &l, Time until, uint32_t command, int status, bool first)
{
    return (first || send_grant(l, until, command, status)) && take_report(l);
}

// Sends module `l` its grant, with the characters its receiver completes by
// `until` as far as the bus knows them.
bool Bus::send_grant(Link &l, Time until, uint32_t command, int status)
{
    busproto::Grant g;
    g.until = until;
    g.command = command;
    g.status = status;
    std::vector<busproto::Char> chars;
    Listener &in = *listeners_[(size_t)l.index];
    Time limit = std::min(until, known_except(l.index));
    RxChar c;
    while (command == busproto::RUN && in.rx.next_event() <= limit && in.rx.take(limit, c)) {
        busproto::Char ch;
        ch.start = c.start;
        ch.at = c.at;
        ch.byte = c.byte;
        ch.framing = c.framing;
        chars.push_back(ch);
    }
    in.wire.forget_before(in.rx.hunting_from());
    g.chars = (uint32_t)chars.size();
    if (!busproto::write_all(l.fd, &g, sizeof g) ||
        !busproto::write_all(l.fd, chars.data(), chars.size() * sizeof chars[0])) {
        note_end(l, 3);
        return false;
    }
    return true;
}

// Reads the report the module sends when it waits again.
bool Bus::take_report(Link &l)
{
    busproto::Report r;
    if (!busproto::read_all(l.fd, &r, sizeof r)) {
        note_end(l, 3);
        return false;
    }
    std::vector<Frame> frames(r.frames);
    if (r.frames && !busproto::read_all(l.fd, frames.data(), r.frames * sizeof(Frame))) {
        note_end(l, 3);
        return false;
    }
    for (const Frame &f : frames) {
        drive(l.index, f);
        l.last_end = std::max(l.last_end, f.end());
    }
    l.now = r.now;
    if (r.kind == busproto::FINAL) {
        note_end(l, r.status);
        return true;
    }
    l.target = r.target;
    l.driver_on = r.driver_on;
    l.in_flight = r.in_flight;
    l.since = r.driver_since;
    if (r.baud != l.baud) {
        l.baud = r.baud;
        listeners_[(size_t)l.index]->rx.set_baud(r.baud);
    }
    return true;
}

void Bus::note_end(Link &l, int status)
{
    if (!l.alive)
        return;
    l.alive = false;
    l.status = status;
    if (l.fd >= 0) {
        close(l.fd);
        l.fd = -1;
    }
    if (l.pid > 0 && !l.reaped) {
        int st = 0;
        while (waitpid(l.pid, &st, 0) < 0 && errno == EINTR) {
        }
        l.reaped = true;
        if (WIFEXITED(st) && WEXITSTATUS(st) != 0)
            l.status = WEXITSTATUS(st);
        else if (!WIFEXITED(st))
            l.status = 3;
    }
    if (!stopping_ && failure_.empty()) {
        failure_ = "module " + std::to_string(l.index) + " stopped (status " +
                   std::to_string(l.status) + ")";
        failure_status_ = l.status ? l.status : 3;
        m_.trace.event(l.now, "bus", "%s", failure_.c_str());
    }
}

// Up to when every driver but `listener` has told the bus what it drives:
// the master at once; a module sending a character only once it has ended
// (so up to where its last one ended, or its driver came on); any other
// module cannot drive before its next event.
Time Bus::known_except(int listener) const
{
    Time t = NEVER;
    for (const auto &l : links_) {
        if (l->index == listener || !l->alive)
            continue;
        if (l->driver_on && l->in_flight)
            t = std::min(t, std::max(l->last_end, l->since));
        else
            t = std::min(t, std::min(l->target, listeners_[(size_t)l->index]->rx.next_event()));
    }
    return t;
}

Time Bus::rx_event(int listener) const
{
    Time d = listeners_[(size_t)listener]->rx.next_event();
    return d <= known_except(listener) ? d : NEVER;
}

Time Bus::event_of(int k) const
{
    const Link &l = *links_[(size_t)k - 1];
    if (!l.alive)
        return NEVER;
    return std::max(std::min(l.target, rx_event(k)), l.now);
}

int Bus::next_module(Time &when) const
{
    int best = -1;
    when = NEVER;
    for (const auto &l : links_) {
        Time t = event_of(l->index);
        if (t < when) {
            when = t;
            best = l->index;
        }
    }
    return best;
}

// Every other module due at the same instant goes with `k` when none of
// them drives the bus: all the grants go out, then all the reports come in,
// so the modules run side by side. Nothing one of them does at `until` can
// reach another before `until` (a character it starts then ends later), so
// each gets the characters and the time it would get one after the other.
// With a trace written the modules go one at a time, in order, as the
// trace's lines must come out the same on every run.
void Bus::grant(int k, Time until)
{
    Link &l = *links_[(size_t)k - 1];
    if (!l.alive)
        return;
    if (m_.trace.on() || l.driver_on) {
        exchange(l, std::max(until, l.now), busproto::RUN, 0, false);
        return;
    }
    std::vector<Link *> batch;
    for (auto &o : links_)
        if (o->index >= k && o->alive && !o->driver_on && event_of(o->index) == until)
            batch.push_back(o.get());
    for (Link *o : batch)
        o->granted = send_grant(*o, std::max(until, o->now), busproto::RUN, 0);
    for (Link *o : batch)
        if (o->granted)
            take_report(*o);
}

void Bus::power_cycle(Time now)
{
    m_.trace.event(now, "bus", "power cycle of every module");
    for (auto &l : links_)
        if (l->alive)
            exchange(*l, std::max(now, l->now), busproto::POWER_CYCLE, 0, false);
}

int Bus::stop(int status)
{
    stopping_ = true;
    int worst = status;
    for (auto &l : links_) {
        // One still waiting to start sees its socket close and goes.
        if (!l->started)
            note_end(*l, 0);
        // A module may still report once before it sees the stop.
        for (int tries = 0; l->alive && tries < 4; tries++)
            exchange(*l, l->now, busproto::STOP, status, false);
        if (l->alive)
            note_end(*l, 3);
        worst = std::max(worst, l->status);
    }
    if (!failure_.empty())
        worst = std::max(worst, failure_status_);
    return worst;
}

void Bus::master_send(const std::string &bytes, Time now)
{
    Time at = std::max(now, master_free_);
    for (unsigned char b : bytes) {
        Frame f = Frame::character(b, at, master_baud_);
        drive(0, f);
        at = f.end();
    }
    master_free_ = at;
}

void Bus::master_break(Time now)
{
    Frame f = Frame::line_break(std::max(now, master_free_), master_baud_);
    drive(0, f);
    master_free_ = f.end();
}

Time Bus::master_event() const
{
    return rx_event(0);
}

bool Bus::master_take(Time now, RxChar &c)
{
    Listener &in = *listeners_[0];
    Time limit = std::min(now, known_except(0));
    while (in.rx.next_event() <= limit && in.rx.take(limit, c)) {
        in.wire.forget_before(in.rx.hunting_from());
        // The master's receiver is off while it drives the bus itself.
        bool sending = false;
        for (const Frame &g : recent_[0])
            sending = sending || (g.start < c.at && c.start < g.end());
        if (!sending)
            return true;
        m_.trace.event(c.at, "bus", "master missed %s: it was sending",
                       describe_byte(c.byte).c_str());
    }
    return false;
}

void Bus::drive(int driver, const Frame &f)
{
    for (size_t j = 0; j < recent_.size(); j++) {
        if ((int)j == driver)
            continue;
        std::deque<Frame> &q = recent_[j];
        // What ended long before this frame tells nothing.
        while (!q.empty() && q.front().end() + NS_PER_S / 10 < f.start)
            q.pop_front();
        for (const Frame &g : q) {
            if (g.start >= f.end() || f.start >= g.end())
                continue;
            collisions_++;
            // One line for each run of characters two drivers send at once.
            Time at = std::max(f.start, g.start);
            Time &until = clash_until_[std::min((size_t)driver, j) * recent_.size() +
                                       std::max((size_t)driver, j)];
            if (at > until)
                m_.trace.event(at, "bus", "collision: %s drives %s while %s drives %s",
                               name(driver), describe_byte(f.byte).c_str(), name((int)j),
                               describe_byte(g.byte).c_str());
            until = std::max(until, std::min(f.end(), g.end()));
        }
    }
    std::deque<Frame> &own = recent_[(size_t)driver];
    while (!own.empty() && own.front().end() + NS_PER_S / 10 < f.start)
        own.pop_front();
    own.push_back(f);
    for (size_t L = 0; L < listeners_.size(); L++)
        if ((int)L != driver)
            listeners_[L]->wire.drive(driver, f);
}

}   // namespace sim
