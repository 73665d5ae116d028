// Live mode: the module's serial ports connected to this computer, the
// virtual clock paced to the wall clock.
#pragma once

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

class Connection;
class BeeperSound;
class ScreenWindow;

class LiveIo : public Frontend {
public:
    LiveIo(Machine &m);
    ~LiveIo() override;

    // Opens the connection for port 0 or 1; returns an error text.
    std::string open(int port, const PortMode &how);
    // Shows the screen in a window, scale times its size; returns an error text.
    std::string open_window(int scale);

    Time next_event() const override { return NEVER; }
    void advance(Time now) override;
    Time pace(Time target) override;
    void port_output(int port, uint8_t byte) override;

private:
    void poll_once(int timeout_ms, Time now);

    Machine &m_;
    std::unique_ptr<Connection> conn_[2];
    int64_t wall_start_ns_ = -1;
    Time virt_start_ = 0;
    std::vector<uint8_t> pending_in_[2];
    std::unique_ptr<BeeperSound> sound_;
    std::unique_ptr<ScreenWindow> window_;
    int64_t window_shown_ns_ = 0;
};

// Set by SIGINT/SIGTERM; the live loop stops the machine when it sees it.
void install_stop_signals();

} // namespace sim
