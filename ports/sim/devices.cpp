#include "ports/sim/devices.h"

#include <algorithm>

#include "firmware/board/board.h"
#include "ports/sim/contrast.h"

namespace sim {

// ---------------------------------------------------------------------------
// UART

Uart::Uart(int index, Trace &trace) : index_(index), trace_(trace)
{
    host_drv_ = in_.add_driver();
    module_drv_ = out_.add_driver();
    settle();
}

void Uart::connect(IrqLines &lines, int rx_source, int tx_source)
{
    lines_ = &lines;
    rx_source_ = rx_source;
    tx_source_ = tx_source;
    settle();
}

void Uart::power_on()
{
    baud_ = DEFAULT_BAUD;
    rx_.set_baud(baud_);
    irq_mask_ = 0;
    errors_ = 0;
    rx_fifo_.clear();
    tx_fifo_.clear();
    // The character in the shift register never reaches the host.
    if (shifting_ && shift_start_ > 0)
        out_.withdraw(module_drv_, shift_start_ - 1);
    shifting_ = false;
    shift_end_ = NEVER;
    set_up_ = false;
    settle();
    // A byte half-way over the wire when the module restarts still arrives.
}

void Uart::init()
{
    irq_mask_ = 0;
    errors_ = 0;
    rx_fifo_.clear();
    set_up_ = true;
    settle();
}

// A new rate for one side of the port (0 is taken as 1: there is no
// divider for it), traced when it changes.
void Uart::change_rate(uint32_t &rate, Receiver &rx, const char *side, uint32_t baud, Time now)
{
    if (baud == 0)
        baud = 1;
    if (baud != rate)
        trace_.event(now, index_ ? "port1" : "port0", "%sbaud %u", side, baud);
    rate = baud;
    rx.set_baud(baud);
    settle();
}

void Uart::set_baud(uint32_t baud, Time now)
{
    change_rate(baud_, rx_, "", baud, now);
}

void Uart::set_host_baud(uint32_t baud, Time now)
{
    change_rate(host_baud_, host_rx_, "host side ", baud, now);
}

// Needs a byte in tx_fifo_. The whole frame goes onto the wire now, although the character ends
// only at shift_end_. Faults alter the frame and not shift_byte_, so the trace's "out" line shows
// what the module sent and "host gets" what arrived.
void Uart::start_shift(Time at)
{
    shift_byte_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    shifting_ = true;
    shift_start_ = at;
    shift_end_ = at + byte_time();
    Frame f = Frame::character(shift_byte_, at, baud_);
    if (faults_out_.active())
        faults_out_.apply(f);
    out_.drive(module_drv_, f);
}

void Uart::write(uint8_t byte, Time now)
{
    if (tx_fifo_.size() >= TX_FIFO)
        return;   // a write to a full FIFO is lost, as on the chip
    tx_fifo_.push_back(byte);
    if (!shifting_)
        start_shift(now);
    settle();
}

uint8_t Uart::read()
{
    if (rx_fifo_.empty())
        return 0;
    uint8_t b = rx_fifo_.front();
    rx_fifo_.pop_front();
    settle();
    if (b == '\r')
        line_ends_read_++;
    return b;
}

uint32_t Uart::take_errors()
{
    uint32_t e = errors_;
    errors_ = 0;
    return e;
}

void Uart::restart_rx()
{
    errors_ = 0;
    rx_fifo_.clear();
    settle();
}

// A level and not a latched event: it stays up until the FIFO is emptied or the mask bit is
// cleared.
bool Uart::rx_irq() const
{
    return (irq_mask_ & UART_IRQ_RX) && !rx_fifo_.empty();
}

bool Uart::tx_irq() const
{
    return ((irq_mask_ & UART_IRQ_TXRDY) && tx_ready()) ||
           ((irq_mask_ & UART_IRQ_TXDONE) && tx_empty());
}

void Uart::line_send(const uint8_t *data, size_t n, Time now)
{
    if (n == 0)
        return;
    in_.send(host_drv_, data, n, host_baud_, now, &faults_in_);
    settle();
}

void Uart::line_break(Time now, uint32_t slots)
{
    in_.drive(host_drv_, Frame::line_break(now, host_baud_, slots));
    settle();
}

void Uart::set_faults(double bit_error_rate, double drop_rate, uint64_t seed)
{
    fault_seed_ = seed;
    // One stream per wire: port and direction mixed into the seed.
    uint64_t s = seed * 0x9E3779B97F4A7C15ULL + (uint64_t)index_ * 2;
    // Port 0 gets stream numbers s and s + 1, and port 1 the next two, so no two wires share a
    // fault pattern and the same seed repeats a run.
    faults_in_.set(bit_error_rate, drop_rate, s);
    faults_out_.set(bit_error_rate, drop_rate, s + 1);
}

void Uart::line_clear()
{
    in_.clear(host_drv_);
    // Nothing that was on the wire before counts now.
    rx_.hunt_from(now_);
    settle();
}

static const char *char_errors(const RxChar &c)
{
    // Break is tested first, so a character flagged as both is shown as a break.
    return c.brk ? " (break)" : c.framing ? " (framing error)" : "";
}

void Uart::receive(const RxChar &c)
{
    const char *dev = index_ ? "port1" : "port0";
    if (!set_up_) {
        trace_.event(c.at, dev,
                     "in  %s lost: the module has not set up this port yet "
                     "(wait for its first prompt)",
                     describe_byte(c.byte).c_str());
        return;
    }
    if (trace_.on())
        trace_.event(c.at, dev, "in  %s%s", describe_byte(c.byte).c_str(), char_errors(c));
    // The character goes into the FIFO with its error, as the chip keeps it.
    if (c.framing) {
        errors_ |= UART_ERR_FRAMING;
        rx_framing_++;
    }
    // When the FIFO is full the new character is the one dropped; those already waiting keep their
    // order.
    if (rx_fifo_.size() < RX_FIFO)
        rx_fifo_.push_back(c.byte);
    else
        errors_ |= UART_ERR_OVERRUN;
}

void Uart::host_receive(const RxChar &c)
{
    if (c.framing)
        host_framing_++;
    // Shown only where it can differ from what the module sent ("out").
    if (trace_.on() && (c.framing || host_baud_ != baud_ || faults_out_.active()))
        trace_.event(c.at, index_ ? "port1" : "port0", "host gets %s%s",
                     describe_byte(c.byte).c_str(), char_errors(c));
    // Characters with a framing error are passed on as well.
    if (on_output)
        on_output(index_, c.byte);
}

// Something on the port falls due by `now` (the caller has moved now_ on).
void Uart::take_due(Time now)
{
    const char *dev = index_ ? "port1" : "port0";
    // All three in time order, so the trace reads as it happened; at one
    // instant the transmitter first, then what the host side got, then the
    // module's receiver.
    bool took = false;
    for (;;) {
        Time tx = shifting_ ? shift_end_ : NEVER;
        Time hrx = host_rx_.next_event();
        Time rx = rx_.next_event();
        Time t = std::min({tx, hrx, rx});
        if (t > now)
            break;
        RxChar c;
        took = true;
        if (tx == t) {
            uint8_t b = shift_byte_;
            shifting_ = false;
            shift_end_ = NEVER;
            if (trace_.on())
                trace_.event(tx, dev, "out %s", describe_byte(b).c_str());
            if (!tx_fifo_.empty())
                start_shift(tx);
        } else if (hrx == t) {
            if (host_rx_.take(t, c))
                host_receive(c);
        } else if (rx_.take(t, c)) {
            receive(c);
        }
    }
    if (took) {
        in_.forget_before(std::min(rx_.hunting_from(), now_));
        out_.forget_before(std::min(host_rx_.hunting_from(), now_));
        settle();
    }
}

// ---------------------------------------------------------------------------
// Timer 1

void Timer1::start(uint32_t compare, Time now)
{
    compare_ = compare ? compare : 1;
    running_ = true;
    set_status(false);
    k_ = 1;
    // The period in nanoseconds is step_ + step_rem_ / CLOCK_HZ; the
    // remainders are carried, so tick k comes exactly at
    // periodic_time(now, k, compare, CLOCK_HZ) without a wide division per
    // tick.
    uint64_t period = (uint64_t)compare_ * NS_PER_S;
    step_ = period / CLOCK_HZ;
    step_rem_ = period % CLOCK_HZ;
    rem_ = step_rem_;
    next_ = now + step_;
}

void Timer1::advance(Time now)
{
    while (running_ && next_ <= now) {
        set_status(true);
        k_++;
        next_ += step_;
        rem_ += step_rem_;
        if (rem_ >= CLOCK_HZ) {
            rem_ -= CLOCK_HZ;
            next_++;
        }
    }
}

// ---------------------------------------------------------------------------
// LCD controller

void Lcd::power_on(bool cold)
{
    on_ = false;
    bof_ = false;
    next_ = NEVER;
    scan_ = 0;
    // A power cycle loses the SDRAM; a watchdog restart keeps the picture.
    if (cold)
        std::fill(fb_.begin(), fb_.end(), 0);
}

Time Lcd::frame_period() const
{
    if (!on_)
        return NEVER;
    // Multiplied out before dividing, so rounding happens once, down to a whole nanosecond.
    return (Time)((unsigned __int128)htot_ * vtot_ * NS_PER_S / PIXEL_CLOCK_HZ);
}

// Drops the frame in progress and begins a new one at now; the first frame-start event comes one
// full frame later. The totals cannot be zero, as they include the visible size.
void Lcd::restart(Time now)
{
    htot_ = XSIZE + h_[0] + h_[1] + h_[2];
    vtot_ = YSIZE + v_[0] + v_[1] + v_[2];
    t0_ = now;
    k_ = 1;
    next_ = periodic_time(t0_, k_, (uint64_t)htot_ * vtot_, PIXEL_CLOCK_HZ);
    if (watch_)
        watch_->restarted(*this, now);
}

void Lcd::setup(uint8_t hfp, uint8_t hpw, uint8_t hbp, uint8_t vfp, uint8_t vpw, uint8_t vbp,
                Time now)
{
    h_[0] = hfp;
    h_[1] = hpw;
    h_[2] = hbp;
    v_[0] = vfp;
    v_[1] = vpw;
    v_[2] = vbp;
    on_ = true;
    restart(now);
    trace_.event(now, "lcd", "on, %ux%u clocks per frame, frame period %.3f ms", htot_, vtot_,
                 (double)frame_period() / 1e6);
}

void Lcd::set_htiming(uint8_t fp, uint8_t pw, uint8_t bp, Time now)
{
    h_[0] = fp;
    h_[1] = pw;
    h_[2] = bp;
    if (on_)
        restart(now);
}

void Lcd::set_vtiming(uint8_t fp, uint8_t pw, uint8_t bp, Time now)
{
    v_[0] = fp;
    v_[1] = pw;
    v_[2] = bp;
    if (on_)
        restart(now);
}

Time Lcd::frame_start(Time now) const
{
    if (!on_)
        return NEVER;
    // Frame k starts at periodic_time(t0_, k - 1, ...); next_ is frame k_'s.
    uint64_t clocks = (uint64_t)htot_ * vtot_;
    // Searches both ways from the stored count, since now may lie on either side of next_. With k_
    // still 1 and now two and a half frames after t0_, k goes from 0 up to 2.
    uint64_t k = k_ - 1;
    while (k > 0 && periodic_time(t0_, k, clocks, PIXEL_CLOCK_HZ) > now)
        k--;
    while (periodic_time(t0_, k + 1, clocks, PIXEL_CLOCK_HZ) <= now)
        k++;
    return periodic_time(t0_, k, clocks, PIXEL_CLOCK_HZ);
}

int Lcd::scan_line(Time now) const
{
    Time start = frame_start(now);
    if (start == NEVER)
        return BLANKING;
    uint64_t clock = (uint64_t)(((unsigned __int128)(now - start) * PIXEL_CLOCK_HZ) / NS_PER_S);
    uint64_t line = clock / htot_;
    uint64_t first = (uint64_t)v_[1] + v_[2];
    if (line < first || line >= first + YSIZE)
        return BLANKING;
    return (int)(line - first);
}

Time Lcd::line_done(int line, Time now) const
{
    // The answer belongs to the frame that holds now, so for a line already scanned it lies in the
    // past.
    Time start = frame_start(now);
    if (start == NEVER || line < 0 || line >= YSIZE)
        return NEVER;
    // The last pixel of the line leaves before its front porch.
    uint64_t clocks = ((uint64_t)v_[1] + v_[2] + (uint64_t)line) * htot_ + h_[1] + h_[2] + XSIZE;
    return start + (Time)(((unsigned __int128)clocks * NS_PER_S) / PIXEL_CLOCK_HZ);
}

std::vector<uint16_t> Lcd::glass(const Signals &s) const
{
    std::vector<uint16_t> out(fb_.size(), 0);
    // Without power, data or light the glass is black, whatever the frame buffer holds.
    if (!on_ || !s.powered || !s.data || s.light <= 0)
        return out;
    double light = s.light > 1 ? 1 : s.light;
    // Bit 0 swaps left and right, bit 1 top and bottom; both together turn the picture by 180
    // degrees.
    bool mirror_x = scan_ & 1, mirror_y = scan_ & 2;
    const uint16_t *picture = watch_ ? watch_->sent() : fb_.data();
    for (int y = 0; y < YSIZE; y++) {
        const uint16_t *row = picture + (size_t)(mirror_y ? YSIZE - 1 - y : y) * XSIZE;
        uint16_t *o = out.data() + (size_t)y * XSIZE;
        for (int x = 0; x < XSIZE; x++) {
            uint16_t c = row[mirror_x ? XSIZE - 1 - x : x];
            if (light < 1) {
                // Pixels are 5-6-5 bit RGB, and each channel is scaled on its own and rounded to
                // nearest: red 31 at light 0.5 becomes 16.
                uint32_t r = (uint32_t)((c >> 11) * light + 0.5);
                uint32_t g = (uint32_t)(((c >> 5) & 0x3F) * light + 0.5);
                uint32_t b = (uint32_t)((c & 0x1F) * light + 0.5);
                c = (uint16_t)(r << 11 | g << 5 | b);
            }
            o[x] = c;
        }
    }
    return out;
}

// Reading clears the flag, so several frame starts between two calls are reported as one; frames_
// counts each of them.
bool Lcd::take_frame_start()
{
    bool b = bof_;
    bof_ = false;
    return b;
}

// The frames that started by `now` (next_ is NEVER while off).
void Lcd::start_frames(Time now)
{
    while (on_ && next_ <= now) {
        bof_ = true;
        frames_++;
        k_++;
        next_ = periodic_time(t0_, k_, (uint64_t)htot_ * vtot_, PIXEL_CLOCK_HZ);
    }
}

// ---------------------------------------------------------------------------
// GPIO

static const char *const gpio_names[Gpio::OUTPUTS] = {
    "panel-power", "lcd-data-enable", "inverter-enable", "status-led", "sd-led",
    "vq",          "rs485-driver",    "touch-cs",        "flash-cs",
};

const char *gpio_name(int pin)
{
    // The table is indexed by pin number, so its order has to follow the OUT_ constants.
    return (pin >= 0 && pin < Gpio::OUTPUTS) ? gpio_names[pin] : "?";
}

// Pins come out of reset pulled to their inactive levels: panel unpowered,
// LEDs dark, chip selects released.
void Gpio::power_on()
{
    // The pins raised to 1 below are active low; the others, such as the inverter and the RS-485
    // driver, are off at 0.
    out_.fill(0);
    out_[OUT_PANEL_POWER] = 1;
    out_[OUT_LCD_DATA_ENABLE] = 1;
    out_[OUT_STATUS_LED] = 1;
    out_[OUT_TOUCH_CS] = 1;
    out_[OUT_FLASH_CS] = 1;
}

void Gpio::set(int pin, int level, Time now)
{
    if (pin < 0 || pin >= OUTPUTS)
        return;
    // Any non-zero level becomes 1, so the comparison below sees 2 after 1 as no change.
    level = level ? 1 : 0;
    if (out_[pin] == level)
        return;
    out_[pin] = level;
    // Chip selects toggle for every SPI transfer; only the other pins are
    // interesting to a reader of the trace.
    if (pin != OUT_TOUCH_CS && pin != OUT_FLASH_CS)
        trace_.event(now, "gpio", "%s %d", gpio_names[pin], level);
}

Lcd::Signals panel_signals(const Gpio &gpio, const ContrastPwm &contrast)
{
    Lcd::Signals s;
    s.powered = gpio.get(OUT_PANEL_POWER) == 0;
    s.data = gpio.get(OUT_LCD_DATA_ENABLE) == 0;
    // Light needs both the inverter pin high and the PWM enabled with a duty above 0. After
    // Gpio::power_on() the panel has neither power, data nor light.
    s.light = gpio.get(OUT_INVERTER_ENABLE) == 1 ? contrast.level() : 0.0;
    return s;
}

}   // namespace sim
