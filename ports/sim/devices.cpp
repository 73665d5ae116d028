#include "ports/sim/devices.h"

#include <algorithm>

#include "firmware/board/board.h"
#include "ports/sim/contrast.h"

namespace sim {

// ---------------------------------------------------------------------------
// UART

void Uart::power_on()
{
    baud_ = 115200;
    irq_mask_ = 0;
    errors_ = 0;
    rx_fifo_.clear();
    tx_fifo_.clear();
    shifting_ = false;
    shift_end_ = NEVER;
    set_up_ = false;
    // A byte half-way over the wire when the module restarts still arrives.
}

void Uart::init()
{
    irq_mask_ = 0;
    errors_ = 0;
    rx_fifo_.clear();
    set_up_ = true;
}

void Uart::set_baud(uint32_t baud, Time now)
{
    if (baud == 0)
        baud = 1;
    if (baud != baud_)
        trace_.event(now, index_ ? "port1" : "port0", "baud %u", baud);
    baud_ = baud;
}

void Uart::start_shift(Time at)
{
    shift_byte_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    shifting_ = true;
    shift_end_ = at + byte_time();
}

void Uart::write(uint8_t byte, Time now)
{
    if (tx_fifo_.size() >= TX_FIFO)
        return;   // a write to a full FIFO is lost, as on the chip
    tx_fifo_.push_back(byte);
    if (!shifting_)
        start_shift(now);
}

uint8_t Uart::read()
{
    if (rx_fifo_.empty())
        return 0;
    uint8_t b = rx_fifo_.front();
    rx_fifo_.pop_front();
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
}

bool Uart::rx_irq() const
{
    return (irq_mask_ & UART_IRQ_RX) && !rx_fifo_.empty();
}

bool Uart::tx_irq() const
{
    return ((irq_mask_ & UART_IRQ_TXRDY) && tx_ready()) ||
           ((irq_mask_ & UART_IRQ_TXDONE) && tx_empty());
}

void Uart::start_receive(Time at)
{
    rx_end_ = at + byte_time();
}

void Uart::line_send(const uint8_t *data, size_t n, Time now)
{
    if (n == 0)
        return;
    bool idle = line_in_.empty();
    line_in_.insert(line_in_.end(), data, data + n);
    if (idle)
        start_receive(now);
}

Time Uart::next_event() const
{
    return std::min(shifting_ ? shift_end_ : NEVER, line_in_.empty() ? NEVER : rx_end_);
}

void Uart::advance(Time now)
{
    const char *dev = index_ ? "port1" : "port0";
    // Handle both directions in time order so the trace reads as it happened.
    for (;;) {
        Time tx = shifting_ ? shift_end_ : NEVER;
        Time rx = line_in_.empty() ? NEVER : rx_end_;
        Time t = std::min(tx, rx);
        if (t > now)
            break;
        if (tx <= rx) {
            uint8_t b = shift_byte_;
            shifting_ = false;
            shift_end_ = NEVER;
            if (trace_.on())
                trace_.event(tx, dev, "out %s", describe_byte(b).c_str());
            if (!tx_fifo_.empty())
                start_shift(tx);
            if (on_output)
                on_output(index_, b);
        } else {
            uint8_t b = line_in_.front();
            line_in_.pop_front();
            if (!set_up_) {
                trace_.event(rx, dev,
                             "in  %s lost: the module has not set up this port yet "
                             "(wait for its first prompt)",
                             describe_byte(b).c_str());
            } else {
                if (trace_.on())
                    trace_.event(rx, dev, "in  %s", describe_byte(b).c_str());
                if (rx_fifo_.size() < RX_FIFO)
                    rx_fifo_.push_back(b);
                else
                    errors_ |= UART_ERR_OVERRUN;
            }
            if (!line_in_.empty())
                start_receive(rx);
        }
    }
}

// ---------------------------------------------------------------------------
// Timer 1

void Timer1::start(uint32_t compare, Time now)
{
    compare_ = compare ? compare : 1;
    running_ = true;
    status_ = false;
    t0_ = now;
    k_ = 1;
    next_ = periodic_time(t0_, k_, compare_, CLOCK_HZ);
}

void Timer1::advance(Time now)
{
    while (running_ && next_ <= now) {
        status_ = true;
        k_++;
        next_ = periodic_time(t0_, k_, compare_, CLOCK_HZ);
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
    return (Time)((unsigned __int128)htot_ * vtot_ * NS_PER_S / PIXEL_CLOCK_HZ);
}

void Lcd::restart(Time now)
{
    htot_ = XSIZE + h_[0] + h_[1] + h_[2];
    vtot_ = YSIZE + v_[0] + v_[1] + v_[2];
    t0_ = now;
    k_ = 1;
    next_ = periodic_time(t0_, k_, (uint64_t)htot_ * vtot_, PIXEL_CLOCK_HZ);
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
    if (!on_ || !s.powered || !s.data || s.light <= 0)
        return out;
    double light = s.light > 1 ? 1 : s.light;
    bool mirror_x = scan_ & 1, mirror_y = scan_ & 2;
    for (int y = 0; y < YSIZE; y++) {
        const uint16_t *row = fb_.data() + (size_t)(mirror_y ? YSIZE - 1 - y : y) * XSIZE;
        uint16_t *o = out.data() + (size_t)y * XSIZE;
        for (int x = 0; x < XSIZE; x++) {
            uint16_t c = row[mirror_x ? XSIZE - 1 - x : x];
            if (light < 1) {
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

bool Lcd::take_frame_start()
{
    bool b = bof_;
    bof_ = false;
    return b;
}

void Lcd::advance(Time now)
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
    return (pin >= 0 && pin < Gpio::OUTPUTS) ? gpio_names[pin] : "?";
}

// Pins come out of reset pulled to their inactive levels: panel unpowered,
// LEDs dark, chip selects released.
void Gpio::power_on()
{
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
    s.light = gpio.get(OUT_INVERTER_ENABLE) == 1 ? contrast.level() : 0.0;
    return s;
}

}   // namespace sim
