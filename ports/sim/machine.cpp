#include "ports/sim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firmware/app/startup.h"
#include "firmware/board/board.h"

namespace sim {

// More interrupts than this at one instant means a handler never clears its
// cause; the firmware would hang on the chip.
constexpr uint64_t STORM_LIMIT = 1000000;

Machine &machine()
{
    static Machine m;
    return m;
}

Machine::Machine()
{
    const char *strict = getenv("VOXA_SIM_STRICT_IRQ");
    if (strict && *strict && strcmp(strict, "0") != 0) {
        // VOXA_SIM_STRICT_IRQ_COST_NS: another cost per board call.
        const char *cost = getenv("VOXA_SIM_STRICT_IRQ_COST_NS");
        set_strict_irq(true, cost && *cost ? strtoull(cost, nullptr, 10) : STRICT_CALL_COST);
    }
    const char *no_tickless = getenv("VOXA_SIM_NO_TICKLESS");
    if (no_tickless && *no_tickless && strcmp(no_tickless, "0") != 0)
        tickless_ = false;
    uart0.connect(lines_, IRQ_UART0_RX, IRQ_UART0_TX);
    uart1.connect(lines_, IRQ_UART1_RX, IRQ_UART1_TX);
    timer1.connect(lines_, IRQ_TIMER1);
    power_on(true);
}

void Machine::power_on(bool cold)
{
    uart0.power_on();
    uart1.power_on();
    timer1.power_on();
    lcd.power_on(cold);
    gpio.power_on();
    beeper.power_on(now_);
    contrast.power_on();
    regwin.power_on();
    i2c.power_on();
    touch.power_on();
    // A watchdog restart leaves the card powered; a power cycle does not.
    if (cold) {
        card.power_on();
        flash.power_cut(now_);
    }
    handlers_.fill(nullptr);
    enabled_ = 0;
    armed_ = 0;
    masked_ = false;
    in_isr_ = false;
    storm_ = 0;
    outside_ = true;
    taken_ = 0;
}

[[noreturn]] static void fatal(Machine &m, const char *what)
{
    fprintf(stderr, "voxa-sim: at %.3f ms: %s\n", (double)m.now() / 1e6, what);
    m.trace.event(m.now(), "machine", "stopped: %s", what);
    m.request_stop(3);
    throw RunEnd{RunEnd::STOP};
}

int Machine::run(Frontend &frontend)
{
    frontend_ = &frontend;
    auto out = [this](int port, uint8_t b) { frontend_->port_output(port, b); };
    uart0.on_output = out;
    uart1.on_output = out;
    stop_requested_ = false;
    power_cycle_requested_ = false;
    fw_ram_snapshot();
    // A run starts on a fresh bench: nothing on the wires from an earlier run.
    uart0.line_clear();
    uart1.line_clear();
    finger = Finger{};

    bool cold = true, restarted = false;
    frontend.advance(now_);
    for (;;) {
        if (stop_requested_)
            break;
        power_cycle_requested_ = false;
        power_on(cold);
        fw_ram_restore();
        if (restarted) {
            // The front-end sees the board at power-on, before the firmware
            // runs: a script's step after `reset` finds the screen dark.
            frontend.advance(now_);
            if (stop_requested_)
                break;
            if (power_cycle_requested_) {
                trace.event(now_, "machine", "power cycle");
                cold = true;
                restarts_++;
                continue;
            }
        }
        restarted = true;
        try {
            firmware_main();
        } catch (const RunEnd &e) {
            if (e.kind == RunEnd::STOP)
                break;
            cold = e.kind == RunEnd::POWER_CYCLE;
            restarts_++;
        }
    }
    trace.flush();
    std::string te = trace.take_error();
    if (!te.empty()) {
        fprintf(stderr, "voxa-sim: %s\n", te.c_str());
        if (stop_status_ == 0)
            stop_status_ = 2;
    }
    frontend_ = nullptr;
    uart0.on_output = nullptr;
    uart1.on_output = nullptr;
    return stop_status_;
}

void Machine::take_requests()
{
    if (stop_requested_)
        throw RunEnd{RunEnd::STOP};
    power_cycle_requested_ = false;
    trace.event(now_, "machine", "power cycle");
    throw RunEnd{RunEnd::POWER_CYCLE};
}

void Machine::watchdog_restart()
{
    trace.event(now_, "machine", "watchdog restart");
    throw RunEnd{RunEnd::WATCHDOG};
}

void Machine::fault(const char *what)
{
    fatal(*this, what);
}

// The lowest pending source first, as the controller's priority goes; each
// handler may clear or raise lines, so the pending set is read again after it.
bool Machine::take_interrupts()
{
    bool any = false;
    for (;;) {
        uint64_t pending = lines_.asserted & armed_;
        if (pending == 0)
            return any;
        int src = __builtin_ctzll(pending);
        if (++storm_ > STORM_LIMIT) {
            char what[80];
            snprintf(what, sizeof what, "interrupt storm on source %d", src);
            fatal(*this, what);
        }
        taken_ |= 1ULL << src;
        outside_ = src != IRQ_TIMER1;
        in_isr_ = true;
        masked_ = true;
        handlers_[src]();
        masked_ = false;
        in_isr_ = false;
        any = true;
    }
}

Time Machine::next_outside_event() const
{
    Time t = std::min(frontend_->next_event(), i2c.next_event());
    t = std::min(t, std::min(uart0.next_event(), uart1.next_event()));
    return std::min(t, flash.next_event());
}

Time Machine::next_event() const
{
    Time t = std::min(frontend_->next_event(), i2c.next_event());
    t = std::min(t, std::min(uart0.next_event(), uart1.next_event()));
    t = std::min(t, std::min(timer1.next_event(), lcd.next_event()));
    t = std::min(t, flash.next_event());
    return t > now_ ? t : now_;
}

void Machine::advance_devices(Time t)
{
    now_ = t;
    // A device with nothing due by t is not visited (the ports and the
    // controller look for themselves, cheaply).
    uart0.advance(t);
    uart1.advance(t);
    if (timer1.next_event() <= t)
        timer1.advance(t);
    lcd.advance(t);
    if (i2c.next_event() <= t)
        i2c.advance(t);
    if (flash.next_event() <= t)
        flash.advance(t);
    if (writes.take_cut())
        request_power_cycle();
    // Checked on every step of the clock: the strings only when one is set.
    if (!eeprom.file_error_pending() && !trace.error_pending() && !card.file_error_pending() &&
        !flash.file_error_pending())
        return;
    std::string e = eeprom.take_file_error();
    if (e.empty())
        e = trace.take_error();
    if (e.empty())
        e = card.take_file_error();
    if (e.empty())
        e = flash.take_file_error();
    if (!e.empty()) {
        // What the chip took can no longer be kept: stop rather than lose it.
        fprintf(stderr, "voxa-sim: %s\n", e.c_str());
        trace.event(now_, "machine", "stopped: %s", e.c_str());
        request_stop(2);
    }
}

void Machine::wfi()
{
    if (in_isr_)
        fatal(*this, "board_wfi() called from an interrupt handler");
    if (!frontend_)
        fatal(*this, "board_wfi() called while no run is active");
    if (deliver())
        return;
    Time t = next_event();
    if (t == NEVER)
        fatal(*this, "the firmware waits, and nothing will ever wake it");
    Time paced = frontend_->pace(t);
    if (paced < t)
        outside_ = true;   // live input came before the event
    t = std::max(paced, now_);
    if (t != now_)
        storm_ = 0;
    advance_devices(t);
    frontend_advance(t);
    check_requests();
    deliver();
}

// The firmware has said that for `ticks` ticks one more turn of its main
// loop would do nothing. Each step below is one wfi(); a step is taken here
// instead of on a new turn only where the turn it skips could have met
// nothing: no outside event since the last tick (the tick steps may have
// acted on it) and none before the next tick, and, in strict mode, where a
// turn's own board calls take time, no tick near enough to fall inside the
// skipped turn at a wake between ticks. The ticks themselves run their
// handler one by one, exactly as on every turn.
void Machine::wfi_ticks(uint32_t ticks)
{
    if (!tickless_ || ticks == 0 || outside_ || !frontend_) {
        wfi();
        return;
    }
    const Time near = 64 * call_cost_;
    for (;;) {
        // A finger put down, moved or lifted is outside input that no
        // interrupt announces (the tick's sampler finds it): live input from
        // the window or the control socket may move it at any step.
        const Finger before = finger;
        taken_ = 0;
        wfi();
        if (outside_ || (taken_ & ~(1ULL << IRQ_TIMER1)) != 0)
            return;
        if (finger.down != before.down || finger.x != before.x || finger.y != before.y)
            return;
        Time tick = timer1.next_event();
        if (taken_ != 0) {
            if (--ticks == 0)
                return;
        } else if (tick - now_ <= near) {
            return;
        }
        if (tick == NEVER || next_outside_event() <= tick)
            return;
    }
}

void Machine::busy_for(Time duration)
{
    if (in_isr_)
        fatal(*this, "a bus transfer started from an interrupt handler");
    Time until = now_ + duration;
    if (!frontend_) {
        advance_devices(until);
        return;
    }
    // A transfer that ends before anything happens (no device or front-end
    // event due): the clock moves on at once, the devices catch up at the
    // next step that reaches an event. A block transfer of the card costs a
    // few hundred instructions this way instead of a sweep over the board.
    deliver();
    if (now_ < until && next_event() > until) {
        now_ = until;
        // Nothing of the controller's falls due either; a tear check still
        // sees the lines the scan sent meanwhile, before the firmware draws on.
        lcd.advance(until);
        return;
    }
    for (;;) {
        deliver();
        if (now_ >= until)
            return;
        Time t = std::min(next_event(), until);
        t = std::max(frontend_->pace(t), now_);
        if (t != now_)
            storm_ = 0;
        advance_devices(t);
        frontend_advance(t);
        check_requests();
    }
}

void Machine::strict_call()
{
    if (masked_ || in_isr_ || !frontend_)
        return;
    if (call_cost_ != 0) {
        Time t = std::min(now_ + call_cost_, std::max(next_event(), now_));
        if (t != now_)
            storm_ = 0;
        advance_devices(t);
        frontend_advance(t);
        check_requests();
    }
    deliver();
}

void Machine::irq_init()
{
    handlers_.fill(nullptr);
    enabled_ = 0;
    armed_ = 0;
}

void Machine::irq_install(int source, void (*handler)(void))
{
    if (source < 0 || source >= IRQ_SOURCES)
        return;
    handlers_[source] = handler;
    rearm(source);
}

void Machine::irq_enable(int source, bool on)
{
    if (source < 0 || source >= IRQ_SOURCES)
        return;
    if (on)
        enabled_ |= 1ULL << source;
    else
        enabled_ &= ~(1ULL << source);
    rearm(source);
}

void Machine::rearm(int source)
{
    uint64_t bit = 1ULL << source;
    armed_ = (enabled_ & bit) && handlers_[source] ? armed_ | bit : armed_ & ~bit;
}

}   // namespace sim
