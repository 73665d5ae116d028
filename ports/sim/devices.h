// Device models of the simulated board. Each device keeps its own next event
// time on the one virtual clock (nanoseconds) and acts when the machine
// advances the clock to it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ports/sim/line.h"
#include "ports/sim/trace.h"

namespace sim {

class ContrastPwm;
class Gpio;

// Time of the k-th event of a clock that ticks every `num/den` seconds,
// starting at t0, exactly (no accumulated rounding).
inline Time periodic_time(Time t0, uint64_t k, uint64_t num, uint64_t den)
{
    return t0 + (Time)(((unsigned __int128)k * num * NS_PER_S) / den);
}

// ---------------------------------------------------------------------------
// The interrupt request lines into the interrupt controller, one bit per
// source. Each device drives its own lines whenever its state changes, so the
// controller finds what is asserted without asking every device.
struct IrqLines {
    uint64_t asserted = 0;
    void drive(int source, bool on)
    {
        uint64_t bit = 1ULL << source;
        asserted = on ? asserted | bit : asserted & ~bit;
    }
};

// ---------------------------------------------------------------------------
// UART: 8N1, a 32-byte receive FIFO and a 16-byte transmit FIFO in front of
// the shift register. Each direction is a wire of its own (line.h): the host
// drives the receive wire at the host side's rate and the module's receiver
// decodes it at the programmed rate; the transmitter drives the other wire at
// the programmed rate and the host side decodes it at its own. With the two
// rates equal a byte takes 10 bit times and arrives as it was sent.
class Uart {
public:
    static constexpr size_t RX_FIFO = 32;
    static constexpr size_t TX_FIFO = 16;
    static constexpr uint32_t DEFAULT_BAUD = 115200;

    Uart(int index, Trace &trace);
    // The interrupt lines the port drives (receive, transmit); unconnected,
    // it drives none.
    void connect(IrqLines &lines, int rx_source, int tx_source);

    // Power-on register state; the far end's pending bytes stay queued.
    void power_on();

    // Firmware side.
    void init();
    void set_baud(uint32_t baud, Time now);
    void write(uint8_t byte, Time now);
    uint8_t read();
    bool rx_ready() const
    {
        return !rx_fifo_.empty();
    }
    bool tx_ready() const
    {
        return tx_fifo_.size() < TX_FIFO;
    }
    bool tx_empty() const
    {
        return tx_fifo_.empty() && !shifting_;
    }
    // UART_ERR_* since the last call: overrun, and framing for a character
    // whose stop bit was low (a break among them); cleared by the call.
    uint32_t take_errors();
    void restart_rx();
    void irq_enable(uint32_t mask)
    {
        irq_mask_ |= mask;
        settle();
    }
    void irq_disable(uint32_t mask)
    {
        irq_mask_ &= ~mask;
        settle();
    }
    bool rx_irq() const;
    bool tx_irq() const;
    uint32_t baud() const
    {
        return baud_;
    }

    // Host side: its rate for both directions (the module's programmed rate
    // is not changed by it).
    void set_host_baud(uint32_t baud, Time now);
    uint32_t host_baud() const
    {
        return host_baud_;
    }
    // Random bit flips (a bit-error rate) and lost characters on both wires
    // of the port, each wire with its own stream drawn from `seed`.
    void set_faults(double bit_error_rate, double drop_rate, uint64_t seed);
    uint64_t fault_seed() const
    {
        return fault_seed_;
    }
    // Faults on the wire towards the module and on the wire towards the host.
    LineFaults &faults_in()
    {
        return faults_in_;
    }
    LineFaults &faults_out()
    {
        return faults_out_;
    }

    // Line side: bytes the far end sends, back to back from `now` on.
    void line_send(const uint8_t *data, size_t n, Time now);
    // The far end holds the line low for `slots` of its bit times.
    void line_break(Time now, uint32_t slots = 2 * CHAR_SLOTS);
    // Everything the far end has queued on the wire goes (the in-flight
    // character too).
    void line_clear();
    // The firmware has set the port up: from now on its receiver takes what
    // arrives.
    bool set_up() const
    {
        return set_up_;
    }
    // Characters the far end has put on the wire that have not yet arrived.
    size_t line_pending() const
    {
        return in_.pending(host_drv_, now_);
    }
    // CRs the firmware has read from the receiver: the lines it got.
    uint64_t line_ends_read() const
    {
        return line_ends_read_;
    }
    // Receive errors the module's receiver has seen (framing, breaks), and
    // characters whose stop bit the host side found low, since start.
    uint64_t rx_framing_errors() const
    {
        return rx_framing_;
    }
    uint64_t host_framing_errors() const
    {
        return host_framing_;
    }

    Time next_event() const
    {
        return due_;
    }
    void advance(Time now)
    {
        if (now > now_)
            now_ = now;
        if (due_ <= now)
            take_due(now);
    }

    // Called when the host side has received a byte (what it decoded at its
    // rate; the garbage of a framing error included, as a terminal without
    // input checking passes it on).
    std::function<void(int port, uint8_t byte)> on_output;

private:
    Time byte_time() const
    {
        return bit_edge(baud_, CHAR_SLOTS);
    }
    void change_rate(uint32_t &rate, Receiver &rx, const char *side, uint32_t baud, Time now);
    void take_due(Time now);
    // After any change of the port: its next event and its interrupt lines
    // as they now stand.
    void settle()
    {
        due_ = std::min({shift_end_, rx_.next_event(), host_rx_.next_event()});
        if (lines_) {
            lines_->drive(rx_source_, rx_irq());
            lines_->drive(tx_source_, tx_irq());
        }
    }
    void start_shift(Time at);
    void receive(const RxChar &c);
    void host_receive(const RxChar &c);

    int index_;
    Trace &trace_;
    IrqLines *lines_ = nullptr;
    int rx_source_ = 0;
    int tx_source_ = 0;
    uint32_t baud_ = DEFAULT_BAUD;
    uint32_t host_baud_ = DEFAULT_BAUD;
    uint32_t irq_mask_ = 0;
    uint32_t errors_ = 0;
    std::deque<uint8_t> rx_fifo_;
    std::deque<uint8_t> tx_fifo_;
    bool shifting_ = false;
    uint8_t shift_byte_ = 0;
    Time shift_start_ = 0;
    Time shift_end_ = NEVER;
    Time now_ = 0;   // the time the port was last advanced to
    Time due_ = NEVER;   // next_event(), kept by settle()
    Wire in_;   // host -> module
    Wire out_;   // module -> host
    int host_drv_ = 0;
    int module_drv_ = 0;
    Receiver rx_{in_};   // the module's receiver
    Receiver host_rx_{out_};   // the host side's
    LineFaults faults_in_;
    LineFaults faults_out_;
    uint64_t fault_seed_ = 1;
    // From power-on until the firmware sets the port up, the receiver is
    // off: bytes that arrive then are lost.
    bool set_up_ = false;
    uint64_t line_ends_read_ = 0;
    uint64_t rx_framing_ = 0;
    uint64_t host_framing_ = 0;
};

// ---------------------------------------------------------------------------
// Timer 1: periodic compare on the 16,666,666 Hz peripheral clock.
class Timer1 {
public:
    static constexpr uint64_t CLOCK_HZ = 16666666;

    // The interrupt line the compare drives.
    void connect(IrqLines &lines, int source)
    {
        lines_ = &lines;
        source_ = source;
    }
    void power_on()
    {
        running_ = false;
        next_ = NEVER;
        set_status(false);
    }
    void start(uint32_t compare, Time now);
    void ack()
    {
        set_status(false);
    }
    bool irq() const
    {
        return status_;
    }
    Time next_event() const
    {
        return next_;
    }
    void advance(Time now);
    uint64_t ticks() const
    {
        return k_;
    }

private:
    void set_status(bool on)
    {
        status_ = on;
        if (lines_)
            lines_->drive(source_, on);
    }

    IrqLines *lines_ = nullptr;
    int source_ = 0;
    bool running_ = false;
    bool status_ = false;
    uint32_t compare_ = 0;
    uint64_t k_ = 0;
    Time next_ = NEVER;
    uint64_t step_ = 0, step_rem_ = 0, rem_ = 0;
};

// ---------------------------------------------------------------------------
class Lcd;

// Watches the scan line by line (the tear check, tear_check.h).
class ScanWatch {
public:
    virtual ~ScanWatch() = default;
    // The clock has moved on to `now`; the frame buffer has held still since
    // the last call, so every line sent meanwhile carried what it holds now.
    virtual void scan_to(const Lcd &lcd, Time now) = 0;
    // A new timing (or the controller turned on) starts a frame at `now`.
    virtual void restarted(const Lcd &lcd, Time now) = 0;
    // Each line as the scan last sent it: the picture on the glass.
    virtual const uint16_t *sent() const = 0;
};

// ---------------------------------------------------------------------------
// LCD controller: scans the frame buffer at the frame period of its timing
// (16.384 MHz pixel clock) and latches a beginning-of-frame status.
//
// A frame, from the frame start the controller signals: vpw sync lines, vbp
// back-porch lines, the 480 lines of the picture, vfp front-porch lines; each
// line hpw sync clocks, hbp back-porch clocks, 800 pixels, hfp front-porch
// clocks. So at any virtual time the controller knows which line it sends.
class Lcd {
public:
    static constexpr int XSIZE = 800;
    static constexpr int YSIZE = 480;
    static constexpr uint64_t PIXEL_CLOCK_HZ = 16384000;
    static constexpr int BLANKING = -1;   // scan_line() between pictures

    Lcd(Trace &trace) : trace_(trace), fb_(XSIZE * YSIZE, 0) {}

    void power_on(bool cold);
    void setup(uint8_t hfp, uint8_t hpw, uint8_t hbp, uint8_t vfp, uint8_t vpw, uint8_t vbp,
               Time now);
    void set_htiming(uint8_t fp, uint8_t pw, uint8_t bp, Time now);
    void set_vtiming(uint8_t fp, uint8_t pw, uint8_t bp, Time now);
    void set_scan_direction(uint8_t bits)
    {
        scan_ = bits & 3;
    }
    uint8_t scan_direction() const
    {
        return scan_;
    }
    // The colour table (4 bits per channel); the 16-bit frame buffer does not use it.
    void set_palette(int index, uint16_t rgb444)
    {
        palette_[index & 0xFF] = rgb444 & 0x0FFF;
    }
    uint16_t palette(int index) const
    {
        return palette_[index & 0xFF];
    }
    bool take_frame_start();
    uint16_t *framebuffer()
    {
        return fb_.data();
    }
    const std::vector<uint16_t> &pixels() const
    {
        return fb_;
    }
    Time next_event() const
    {
        return next_;
    }
    void advance(Time now)
    {
        if (watch_)
            watch_->scan_to(*this, now);
        if (next_ <= now)
            start_frames(now);
    }
    Time frame_period() const;
    uint64_t frames() const
    {
        return frames_;
    }
    bool on() const
    {
        return on_;
    }

    // The picture line (0-479, in frame-buffer rows) the scan is sending at
    // `now`, or BLANKING in the vertical sync and porches; BLANKING while the
    // controller is off.
    int scan_line(Time now) const;
    // When the scan finishes sending picture line `line` in the frame that
    // started last at or before `now` (NEVER while off).
    Time line_done(int line, Time now) const;
    // The start of the frame that is being scanned at `now`.
    Time frame_start(Time now) const;

    // What reaches the glass from the panel's signals.
    struct Signals {
        bool powered = true;   // panel supply on
        bool data = true;   // LCD data enabled
        double light = 1.0;   // backlight, 0 (dark) to 1 (full)
    };
    // The picture on the glass, 800x480 RGB565 as a viewer sees it: mirrored
    // left to right by scan-direction bit 0 and top to bottom by bit 1; black
    // while the controller, the panel supply or the data enable is off; each
    // channel scaled by the light.
    // With a scan watch, each line is the one the scan last sent.
    std::vector<uint16_t> glass(const Signals &s) const;

    // The tear check, told of every step of the scan; nullptr: none.
    void watch(ScanWatch *w)
    {
        watch_ = w;
    }
    ScanWatch *watched() const
    {
        return watch_;
    }

private:
    void restart(Time now);
    void start_frames(Time now);

    Trace &trace_;
    std::vector<uint16_t> fb_;
    bool on_ = false;
    uint32_t htot_ = 0, vtot_ = 0;
    uint8_t h_[3] = {0, 0, 0};
    uint8_t v_[3] = {0, 0, 0};
    uint8_t scan_ = 0;
    uint16_t palette_[256] = {};
    bool bof_ = false;
    Time t0_ = 0;
    uint64_t k_ = 0;
    uint64_t frames_ = 0;
    Time next_ = NEVER;
    ScanWatch *watch_ = nullptr;
};

// ---------------------------------------------------------------------------
// GPIO outputs by role; each change is traced.
class Gpio {
public:
    static constexpr int OUTPUTS = 9;
    explicit Gpio(Trace &trace) : trace_(trace) {}
    void power_on();
    void set(int pin, int level, Time now);
    int get(int pin) const
    {
        return out_[pin];
    }

private:
    Trace &trace_;
    std::array<int, OUTPUTS> out_{};
};

const char *gpio_name(int pin);

// The panel's signals as the board drives them: panel supply and data enable
// active low; the backlight inverter of this board lit with its enable high,
// dimmed by the contrast PWM's duty while the PWM runs.
Lcd::Signals panel_signals(const Gpio &gpio, const ContrastPwm &contrast);

}   // namespace sim
