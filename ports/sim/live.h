// Live mode: the module's serial ports connected to this computer, the
// virtual clock paced to the wall clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ports/sim/connection.h"
#include "ports/sim/machine.h"
#include "ports/sim/pacer.h"

namespace sim {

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
    // After a client leaves, the module is given this long of silence at
    // most to finish answering it (lines answered with no reply code).
    static constexpr Time SETTLE_QUIET = 500 * 1000000ULL;

private:
    void poll_once(int timeout_ms, Time now);
    void follow_rate(int port, Time now);
    void check_finished(Time now);
    void client_left(int port, Time now);
    bool settled(int port, Time now);
    bool ready_for_input(int port) const;
    void note_early_input(int port);
    void hint_once();

    Machine &m_;
    std::unique_ptr<Connection> conn_[2];
    Pacer pacer_;
    std::unique_ptr<BeeperSound> sound_;
    std::unique_ptr<ScreenWindow> window_;
    int64_t window_shown_ns_ = 0;
    Time last_activity_[2] = {0, 0};   // a byte went into the line
    Time last_output_[2] = {0, 0};   // a byte came out
    uint64_t replies_[2] = {0, 0};   // reply-code lines sent, the first prompt included
    bool mid_line_[2] = {false, false};   // the far end has sent part of a line
    // A client left: what the module still sends in answer to it is not the
    // next one's, and the next one's input waits until it is out.
    bool settling_[2] = {false, false};
    bool told_early_[2] = {false, false};   // input was lost before the port was set up
    bool hinted_ = false;   // the hint for a person at a terminal is out
    size_t line_len_[2] = {0, 0};
    char reply_char_[2] = {0, 0};
    std::unique_ptr<ControlServer> control_;
    bool control_acted_ = false;
    Time screen_period_ = 0;
    Time next_screen_ = 0;
    std::string screen_png_;
};

}   // namespace sim
