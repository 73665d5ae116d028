// The simulated board: the firmware running against device models on one
// deterministic virtual clock.
//
// The firmware runs on the calling thread. Time passes only in board_wfi():
// pending interrupts are taken first; with none pending the clock jumps to
// the next device or front-end event. A restart unwinds the firmware with an
// exception and runs it again from power-on with its RAM put back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/sim/beeper.h"
#include "ports/sim/contrast.h"
#include "ports/sim/devices.h"
#include "ports/sim/eeprom_chip.h"
#include "ports/sim/flash_chip.h"
#include "ports/sim/power_cut.h"
#include "ports/sim/regwin.h"
#include "ports/sim/sd_card.h"
#include "ports/sim/touch_chip.h"
#include "ports/sim/trace.h"

namespace sim {

// What drives the machine from outside: the script runner or the live I/O.
class Frontend {
public:
    virtual ~Frontend() = default;
    virtual Time next_event() const = 0;
    // Called after the devices have been advanced to `now`.
    virtual void advance(Time now) = 0;
    // Live mode: wait for the wall clock before the clock moves to `target`;
    // may return an earlier time when input arrived.
    virtual Time pace(Time target)
    {
        return target;
    }
    // A byte has completely left port 0 or 1.
    virtual void port_output(int port, uint8_t byte) = 0;
};

// Thrown through the firmware to end a run.
struct RunEnd {
    enum Kind { POWER_CYCLE, WATCHDOG, STOP } kind;
};

struct Finger {
    bool down = false;
    int x = 0, y = 0;
};

class Machine {
public:
    Machine();

    Trace trace;
    // Writes to the EEPROM, flash and card, and the power failure armed
    // after one of them (power_cut.h).
    PersistentWrites writes{trace};
    Uart uart0{0, trace};
    Uart uart1{1, trace};
    Timer1 timer1;
    Lcd lcd{trace};
    Gpio gpio{trace};
    Beeper beeper{trace};
    ContrastPwm contrast{trace};
    RegisterWindow regwin{beeper, contrast};
    // Keeps its contents through power cycles and watchdog restarts, for the
    // whole process (or in its file).
    EepromChip eeprom{trace, &writes};
    TouchChip touch;
    I2cBus i2c{eeprom};
    // The serial data flash on its SPI port; keeps its contents like the
    // EEPROM.
    FlashChip flash{trace, &writes};
    // The SD card slot; the card keeps its blocks through restarts.
    SdCard card{trace, now_, &writes};
    Finger finger;

    Time now() const
    {
        return now_;
    }
    Uart &uart(int port)
    {
        return port ? uart1 : uart0;
    }

    // Runs the firmware from power-on until the front-end stops the machine;
    // returns the exit status it gave.
    int run(Frontend &frontend);

    // Requests from the front-end, acted on when it returns to the machine.
    void request_power_cycle()
    {
        power_cycle_requested_ = true;
    }
    void request_stop(int status)
    {
        stop_requested_ = true;
        stop_status_ = status;
    }

    // Board operations used by board_sim.cpp.
    void wfi();
    // board_wfi_ticks(): up to `ticks` ticks taken without a return to the
    // firmware, each as wfi() would take it, while nothing comes from
    // outside. Off (every call one wfi()) with VOXA_SIM_NO_TICKLESS=1.
    void wfi_ticks(uint32_t ticks);
    void set_tickless(bool on)
    {
        tickless_ = on;
    }
    void irq_install(int source, void (*handler)(void));
    void irq_enable(int source, bool on);
    uint32_t irq_save()
    {
        uint32_t prev = masked_ ? 1 : 0;
        masked_ = true;
        return prev;
    }
    void irq_restore(uint32_t state)
    {
        masked_ = state != 0;
        if (!masked_)
            deliver();
    }
    void irq_init();
    [[noreturn]] void watchdog_restart();
    // The firmware misused the board (an I2C operation started before the
    // last had ended): the run stops as on any firmware fault.
    [[noreturn]] void fault(const char *what);
    void timer1_start(uint32_t compare)
    {
        timer1.start(compare, now_);
    }
    // A board operation that takes `duration` of virtual time (a bus
    // transfer): the clock moves on by that much, and interrupts that fall
    // due meanwhile are taken as in board_wfi().
    void busy_for(Time duration);

    uint64_t restarts() const
    {
        return restarts_;
    }

    // Strict interrupts: every board call the firmware makes with interrupts
    // enabled, outside a handler, first lets `cost` of virtual time pass and
    // takes the interrupts then due, as the chip would take them between any
    // two instructions. Still deterministic. Set at start from the
    // environment (VOXA_SIM_STRICT_IRQ=1) or by voxa-sim --strict-irq.
    static constexpr Time STRICT_CALL_COST = 1000;   // 1 us
    void set_strict_irq(bool on, Time cost = STRICT_CALL_COST)
    {
        strict_irq_ = on;
        call_cost_ = on ? cost : 0;
    }
    bool strict_irq() const
    {
        return strict_irq_;
    }
    // Called by board_sim.cpp at the start of each board function.
    void board_call()
    {
        board_calls_++;
        if (strict_irq_)
            strict_call();
    }
    // Board calls the firmware has made (in any mode).
    uint64_t board_calls() const
    {
        return board_calls_;
    }

private:
    void power_on(bool cold);
    // Takes the interrupts due, if interrupts are on; true if it took any.
    bool deliver()
    {
        if (masked_ || in_isr_ || (lines_.asserted & armed_) == 0)
            return false;
        return take_interrupts();
    }
    bool take_interrupts();
    // The earliest event from outside the tick and the scan: the front-end,
    // a port, the I2C bus, the data flash.
    Time next_outside_event() const;
    // The front-end is advanced to t; an event of its own there counts as
    // an outside one.
    void frontend_advance(Time t)
    {
        if (frontend_->next_event() <= t)
            outside_ = true;
        frontend_->advance(t);
    }
    void rearm(int source);
    void strict_call();
    Time next_event() const;
    void advance_devices(Time t);
    // A stop or power cycle the front-end asked for ends the run here.
    void check_requests()
    {
        if (stop_requested_ || power_cycle_requested_)
            take_requests();
    }
    [[noreturn]] void take_requests();

    Frontend *frontend_ = nullptr;
    Time now_ = 0;
    std::array<void (*)(void), 64> handlers_{};
    uint64_t enabled_ = 0;
    // Sources enabled with a handler installed; with lines_.asserted, what
    // is pending.
    uint64_t armed_ = 0;
    IrqLines lines_;
    bool masked_ = false;
    bool in_isr_ = false;
    uint64_t storm_ = 0;
    bool power_cycle_requested_ = false;
    bool stop_requested_ = false;
    int stop_status_ = 0;
    uint64_t restarts_ = 0;
    bool strict_irq_ = false;
    Time call_cost_ = 0;
    uint64_t board_calls_ = 0;
    bool tickless_ = true;
    // Something came from outside (a front-end event, an interrupt other
    // than the tick) since the last tick was taken.
    bool outside_ = false;
    // The sources whose handlers ran since it was last cleared.
    uint64_t taken_ = 0;
};

// The one machine the board functions act on.
Machine &machine();

// Firmware RAM, gathered by the build into fwram_* sections.
void fw_ram_snapshot();
void fw_ram_restore();

// A copy of the firmware's RAM at some moment, to start again from there.
struct FwRamImage {
    struct Part {
        char *at;
        std::vector<char> bytes;
    };
    std::vector<Part> parts;
};
void fw_ram_take(FwRamImage &image);
// A copy over memory where the address sanitizer's redzones may lie (the
// firmware's sections, a stack), unchecked.
void copy_unchecked(void *to, const void *from, size_t n);
void fw_ram_put(const FwRamImage &image);

}   // namespace sim
