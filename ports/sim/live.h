// Live mode: the module's serial ports connected to this computer, the
// virtual clock paced to the wall clock.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/sim/machine.h"

namespace sim {

// How one serial port is connected: "stdio", "pty", "tcp:PORT" or "none".
struct PortMode {
    enum Kind { NONE, STDIO, PTY, TCP } kind = NONE;
    int tcp_port = 0;
};

// Parses a MODE text; returns an error text, empty on success.
std::string parse_port_mode(const std::string &text, PortMode &out);

// One end of a serial cable on this computer.
class Connection {
public:
    virtual ~Connection() = default;
    virtual int read_fd() const = 0;   // -1: nothing to read now
    // Events to wait for on read_fd(): POLLIN, or only POLLPRI while the
    // sender is stopped and only a change of that is of interest.
    virtual short read_events() const
    {
        return POLLIN;
    }
    virtual int listen_fd() const
    {
        return -1;
    }
    virtual void on_listen() {}
    // Bytes for the module; 0 with errno EAGAIN when only a status came.
    virtual ssize_t read_some(uint8_t *buf, size_t n)
    {
        return ::read(read_fd(), buf, n);
    }
    virtual void write_byte(uint8_t b) = 0;
    virtual void flush() {}
    virtual void on_eof() {}
    // The far end has gone for good and the run may end once the module
    // has answered (standard input at its end).
    virtual bool finished() const
    {
        return false;
    }
    // The far end changed (a TCP client left): bytes still on the line
    // from it are lost.
    virtual bool take_hangup()
    {
        return false;
    }
    // The baud rate the far end has its port set to, for a connection that
    // has one (a pseudo-terminal); 0: none of its own.
    virtual uint32_t line_rate()
    {
        return 0;
    }
};

// Opens one end of a serial cable on this computer for port `port` as `how`
// says (nullptr for none; `baud`: a pseudo-terminal's speed to start with).
// `error` is set when it cannot be used.
std::unique_ptr<Connection> open_connection(int port, const PortMode &how, uint32_t baud,
                                            std::string &error);

class BeeperSound;
class ScreenWindow;
class ControlServer;

class LiveIo : public Frontend {
public:
    // sound: play the beeper on this computer's sound output.
    LiveIo(Machine &m, bool sound = true);
    ~LiveIo() override;

    // Opens the connection for port 0 or 1; returns an error text.
    std::string open(int port, const PortMode &how);
    // Shows the screen in a window, scale times its size (offscreen: drawn
    // but not shown, for a machine without a display); returns an error text.
    std::string open_window(int scale, bool offscreen = false);
    // The control socket ("tcp:PORT" or a Unix socket path); returns an
    // error text.
    std::string open_control(const std::string &where);
    // Writes the screen to `png` every `ms` of virtual time (replaced whole
    // each time, so a viewer never reads half a picture).
    void screen_every(uint64_t ms, const std::string &png);

    Time next_event() const override
    {
        return NEVER;
    }
    void advance(Time now) override;
    Time pace(Time target) override;
    void port_output(int port, uint8_t byte) override;

    // After standard input ends: the module answered all, then this long
    // passed; or nothing at all happened for FINISH_SILENCE.
    static constexpr Time FINISH_GRACE = 50 * 1000000ULL;
    static constexpr Time FINISH_SILENCE = 5 * NS_PER_S;

private:
    void poll_once(int timeout_ms, Time now);
    void follow_rate(int port, Time now);
    void check_finished(Time now);

    Machine &m_;
    std::unique_ptr<Connection> conn_[2];
    int64_t wall_start_ns_ = -1;
    Time virt_start_ = 0;
    std::unique_ptr<BeeperSound> sound_;
    std::unique_ptr<ScreenWindow> window_;
    int64_t window_shown_ns_ = 0;
    Time last_activity_[2] = {0, 0};   // a byte went into the line
    Time last_output_[2] = {0, 0};   // a byte came out
    uint64_t replies_[2] = {0, 0};   // reply-code lines sent, the first prompt included
    size_t line_len_[2] = {0, 0};
    char reply_char_[2] = {0, 0};
    std::unique_ptr<ControlServer> control_;
    bool control_acted_ = false;
    Time screen_period_ = 0;
    Time next_screen_ = 0;
    std::string screen_png_;
};

// Set by SIGINT/SIGTERM; the live loop stops the machine when it sees it.
void install_stop_signals();
// A stop signal has come since install_stop_signals().
bool stop_signalled();
// The computer's monotonic clock, in nanoseconds.
int64_t wall_clock_ns();

}   // namespace sim
