#include "ports/sim/live.h"

#include "ports/sim/audio.h"
#include "ports/sim/control.h"
#include "ports/sim/png_writer.h"
#include "ports/sim/window.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Bytes taken from the computer but not yet clocked into the module: the
// byte on the wire and one in the sender's shift register, as a real line
// driver holds. Everything else stays with the sender, so that its reaction
// to the module's XOFF takes effect within the module's headroom.
constexpr size_t LINE_DRIVER_BYTES = 2;

}   // namespace

LiveIo::LiveIo(Machine &m, bool sound) : m_(m)
{
    if (sound)
        sound_ = std::make_unique<BeeperSound>(m.beeper);
    // Someone watching the trace with tail -f sees each event as it happens.
    m_.trace.set_line_buffered(true);
}

std::string LiveIo::open_control(const std::string &where)
{
    control_ = std::make_unique<ControlServer>();
    return control_->open(where);
}

void LiveIo::screen_every(uint64_t ms, const std::string &png)
{
    screen_period_ = ms * 1000000ULL;
    screen_png_ = png;
    next_screen_ = m_.now();
}

std::string LiveIo::open_window(int scale, bool offscreen)
{
    window_ = std::make_unique<ScreenWindow>();
    return window_->open(scale, offscreen);
}

// About 60 pictures a second, and the mouse looked at as often.
constexpr int64_t WINDOW_PERIOD_NS = 16 * 1000000LL;
LiveIo::~LiveIo()
{
    for (auto &c : conn_)
        if (c)
            c->flush();
}

std::string LiveIo::open(int port, const PortMode &how)
{
    std::string e;
    conn_[port] = open_connection(port, how, m_.uart(port).host_baud(), e);
    return e;
}

void LiveIo::port_output(int port, uint8_t byte)
{
    if (!conn_[port])
        return;
    if (settling_[port])
        conn_[port]->lost_byte(byte);
    else
        conn_[port]->write_byte(byte);
    // Reply codes: a line of one of > ! # ^ ? alone. The first is the prompt
    // after start-up.
    last_output_[port] = m_.now();
    if (byte == '\r') {
        if (line_len_[port] == 1 && strchr(">!#^?", reply_char_[port]))
            replies_[port]++;
        line_len_[port] = 0;
    } else {
        if (line_len_[port] == 0)
            reply_char_[port] = (char)byte;
        line_len_[port]++;
    }
}

// A new speed on the far end's port counts from now on, before anything it
// sends after setting it.
void LiveIo::follow_rate(int port, Time now)
{
    uint32_t rate = conn_[port]->line_rate();
    if (rate != 0 && rate != m_.uart(port).host_baud())
        m_.uart(port).set_host_baud(rate, now);
}

void LiveIo::poll_once(int timeout_ms, Time now)
{
    std::vector<pollfd> fds;
    std::vector<int> who;
    for (int p = 0; p < 2; p++) {
        Connection *c = conn_[p].get();
        if (!c)
            continue;
        if (c->listen_fd() >= 0) {
            fds.push_back({c->listen_fd(), POLLIN, 0});
            who.push_back(p);
        }
        follow_rate(p, now);
        if (c->read_fd() >= 0 && m_.uart(p).line_pending() < LINE_DRIVER_BYTES && settled(p, now) &&
            ready_for_input(p)) {
            fds.push_back({c->read_fd(), c->read_events(), 0});
            who.push_back(p);
        }
    }
    size_t ports = fds.size();
    if (control_)
        control_->add_fds(fds);
    if (fds.empty()) {
        if (timeout_ms > 0)
            usleep((useconds_t)timeout_ms * 1000);
        return;
    }
    if (poll(fds.data(), (nfds_t)fds.size(), timeout_ms) <= 0)
        return;
    for (size_t i = 0; i < ports; i++) {
        int p = who[i];
        Connection *c = conn_[p].get();
        size_t pending = m_.uart(p).line_pending();
        uint8_t buf[LINE_DRIVER_BYTES];
        size_t r = take_input(*c, fds[i], buf,
                              pending < LINE_DRIVER_BYTES ? LINE_DRIVER_BYTES - pending : 0);
        if (c->take_break())
            m_.uart(p).line_break(now);
        if (r > 0) {
            follow_rate(p, now);
            note_early_input(p);
            m_.uart(p).line_send(buf, r, now);
            last_activity_[p] = now;
            mid_line_[p] = buf[r - 1] != '\r';
        }
        if (c->take_hangup())
            client_left(p, now);
    }
    if (control_) {
        std::vector<pollfd> rest(fds.begin() + (long)ports, fds.end());
        if (control_->serve(rest, m_, now))
            control_acted_ = true;
    }
}

// A connection whose input is all there from the start (a pipe) keeps it
// until the module is ready: port 0 until its first prompt, port 1 (which
// prompts nobody) until the firmware has set it up.
bool LiveIo::ready_for_input(int port) const
{
    if (!conn_[port]->waits_for_prompt())
        return true;
    return port == 0 ? replies_[0] > 0 : m_.uart(1).set_up();
}

// Input from a person or a client that comes before the module has set the
// port up is lost, as on the module itself; they are told once.
void LiveIo::note_early_input(int port)
{
    if (told_early_[port] || m_.uart(port).set_up())
        return;
    told_early_[port] = true;
    fprintf(stderr,
            "voxa-sim: port %d: input before the module had set up the port was lost; "
            "wait for its first prompt ('>')\n",
            port);
}

// A client has left the port. The bytes still on the wire from it are lost,
// as on a cable pulled out; a line it left half sent is ended with a break
// and a CR, so that the module refuses it (the break's zero byte joins it)
// and the next client's first line starts clean. What the module sends
// until it has answered everything the client sent is not the next
// client's either (settled()).
void LiveIo::client_left(int port, Time now)
{
    Uart &u = m_.uart(port);
    bool cut = u.line_pending() > 0;
    u.line_clear();
    if (mid_line_[port] || cut) {
        // The CR a character time after the break has ended: the receiver
        // takes the break as a character and needs the idle line to find
        // the next start bit.
        static const uint8_t cr = '\r';
        u.line_break(now);
        u.line_send(&cr, 1, now + bit_edge(u.host_baud(), 3 * CHAR_SLOTS));
        m_.trace.event(now, "live", "port %d: the client left mid-line: a break and a CR end it",
                       port);
    }
    mid_line_[port] = false;
    settling_[port] = true;
}

// After a client left: the module has taken every line on the wire,
// answered each with a reply code (or been silent for SETTLE_QUIET) and
// sent its last byte.
bool LiveIo::settled(int port, Time now)
{
    if (!settling_[port])
        return true;
    Uart &u = m_.uart(port);
    bool idle = u.line_pending() == 0 && !u.rx_ready() && u.tx_empty();
    bool answered = replies_[port] > 0 && replies_[port] - 1 >= u.line_ends_read();
    if (idle && (answered || now - last_output_[port] >= SETTLE_QUIET)) {
        settling_[port] = false;
        m_.trace.event(now, "live", "port %d: the next client's line is open", port);
    }
    return !settling_[port];
}

// Standard input has ended: the run ends once the module has taken every
// line it got and answered each, or, for lines it answers with no reply
// code (or answers several with one), after a long silence.
void LiveIo::check_finished(Time now)
{
    for (int p = 0; p < 2; p++) {
        Connection *c = conn_[p].get();
        if (!c || !c->finished())
            continue;
        Uart &u = m_.uart(p);
        if (u.line_pending() != 0 || !u.tx_empty())
            continue;
        uint64_t lines = u.line_ends_read();
        bool answered = replies_[p] > 0 && replies_[p] - 1 >= lines;
        Time quiet = now - std::max(last_activity_[p], last_output_[p]);
        if ((answered && quiet >= FINISH_GRACE) || quiet >= FINISH_SILENCE) {
            for (auto &k : conn_)
                if (k)
                    k->flush();
            m_.request_stop(0);
        }
    }
}

// A person at a terminal is told, under the first prompt, how to get out
// and where to look next (the module's own help is its business).
void LiveIo::hint_once()
{
    for (int p = 0; p < 2 && !hinted_; p++)
        if (conn_[p] && conn_[p]->at_terminal() && replies_[p] > 0) {
            hinted_ = true;
            fprintf(stderr, "voxa-sim: Ctrl-C quits; --window shows the screen; the commands "
                            "are in docs/commands.md; voxa-sim --help for the rest\r\n");
        }
}

Time LiveIo::pace(Time target)
{
    for (int p = 0; p < 2; p++)
        if (conn_[p])
            conn_[p]->flush();
    if (!hinted_)
        hint_once();
    if (!pacer_.started())
        pacer_.start(m_.now());
    for (;;) {
        if (stop_signalled()) {
            m_.request_stop(0);
            return m_.now();
        }
        Time virt_now = std::max(pacer_.now(), m_.now());
        // Input that arrives now enters the line at the wall-clock instant.
        size_t before = m_.uart(0).line_pending() + m_.uart(1).line_pending();
        if (window_ && wall_clock_ns() - window_shown_ns_ >= WINDOW_PERIOD_NS) {
            window_shown_ns_ = wall_clock_ns();
            if (!window_->update(m_)) {
                m_.request_stop(0);
                return m_.now();
            }
        }
        int longest = window_ ? (int)(WINDOW_PERIOD_NS / 1000000) : 50;
        Time at = std::min(virt_now, target);
        poll_once(Pacer::wait_ms(virt_now, target, longest), at);
        size_t after = m_.uart(0).line_pending() + m_.uart(1).line_pending();
        if (after != before || control_acted_) {
            // A control step (a finger, a reset) acts at this instant.
            control_acted_ = false;
            return at;
        }
        if (target <= virt_now || pacer_.now() >= target)
            return target;
    }
}

void LiveIo::advance(Time now)
{
    if (sound_)
        sound_->advance(now);
    if (screen_period_ != 0 && now >= next_screen_) {
        // write_png writes the whole picture beside the file and renames it
        // over it: a viewer that reloads it sees the last whole picture.
        std::string e = write_png(screen_png_, m_.lcd.glass(panel_signals(m_.gpio, m_.contrast)).data(),
                                  Lcd::XSIZE, Lcd::YSIZE);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --screen-every: %s\n", e.c_str());
            m_.request_stop(2);
        }
        next_screen_ = now - (now - next_screen_) % screen_period_ + screen_period_;
    }
    check_finished(now);
    if (stop_signalled())
        m_.request_stop(0);
}

}   // namespace sim
