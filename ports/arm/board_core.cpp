// The board interface on the versatilepb board: interrupt controller,
// UARTs 0 and 1, timer 1, watchdog restart and the start-up glue between the
// reset code and the firmware (the event port is event_port.cpp).
#include "firmware/board/board.h"

#include "ports/arm/board_arm.h"
#include "ports/arm/regs.h"

// The firmware's entry: start-up in its order, then the main loop.
[[noreturn]] void firmware_main(void);

using namespace pb;

// ---------------------------------------------------------------------------
// Processor state

static inline uint32_t cpsr_read(void)
{
    uint32_t v;
    asm volatile("mrs %0, cpsr" : "=r"(v));
    return v;
}

static inline void cpsr_write_control(uint32_t v)
{
    asm volatile("msr cpsr_c, %0" : : "r"(v) : "memory", "cc");
}

enum : uint32_t { CPSR_I = 1u << 7 };

static inline void discard(uint32_t) {}

uint32_t board_irq_save(void)
{
    uint32_t s = cpsr_read();
    cpsr_write_control((s | CPSR_I) & 0xFF);
    return s & CPSR_I;
}

void board_irq_restore(uint32_t state)
{
    uint32_t s = cpsr_read();
    cpsr_write_control(((s & ~CPSR_I) | (state & CPSR_I)) & 0xFF);
}

// The core's wait-for-interrupt operation (a CP15 operation on this core);
// it wakes on an interrupt even while interrupts are masked. Before it, the
// data flash model's finished work goes into the NOR flash.
void board_wfi(void)
{
    arm_flash_idle();
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
}

// The core wakes on every interrupt: the tick ends the wait like any other.
void board_wfi_ticks(uint32_t)
{
    board_wfi();
}

// ---------------------------------------------------------------------------
// Free-running time: timer 1 of the first dual timer counts down at 1 MHz
// from 0xFFFFFFFF. Elapsed counts are folded into a 64-bit total on every
// read, which happens at least every tick.

static uint64_t nowUs;
static uint32_t lastCount;

static void freerun_start(void)
{
    reg(TIMER1_BASE + T_CONTROL) = 0;
    reg(TIMER1_BASE + T_LOAD) = 0xFFFFFFFFu;
    reg(TIMER1_BASE + T_CONTROL) = TC_ENABLE | TC_32BIT;   // free-running, no interrupt
    lastCount = reg(TIMER1_BASE + T_VALUE);
    nowUs = 0;
}

uint64_t arm_now_us(void)
{
    uint32_t s = board_irq_save();
    uint32_t c = reg(TIMER1_BASE + T_VALUE);
    uint32_t step = lastCount - c;
    // Under a busy host the emulated counter can read a little behind its
    // last value; that is no wrap-around (one takes 71 minutes).
    if (step < 0x80000000u) {
        nowUs += step;
        lastCount = c;
    }
    uint64_t t = nowUs;
    board_irq_restore(s);
    return t;
}

// ---------------------------------------------------------------------------
// Interrupt controller. The firmware's 64 sources are the board's own
// numbering; here each is a condition on a device behind one line of the
// primary controller. The dispatcher calls a source's handler while its
// condition holds, like a level-triggered line.

static board_isr_t handlers[IRQ_SOURCES];
static uint64_t srcEnabled;
static uint32_t uartMask[2];   // UART_IRQ_* the firmware enabled per port

static uintptr_t uart_base(int port)
{
    return UART_BASE[port ? 1 : 0];
}

static int uart_rx_source(int port)
{
    return port ? IRQ_UART1_RX : IRQ_UART0_RX;
}
static int uart_tx_source(int port)
{
    return port ? IRQ_UART1_TX : IRQ_UART0_TX;
}
static int uart_line(int port)
{
    return port ? VIC_UART1 : VIC_UART0;
}

static bool src_on(int source)
{
    return (srcEnabled >> source) & 1;
}

static bool uart_tx_cond(int port)
{
    uint32_t fr = reg(uart_base(port) + U_FR);
    return ((uartMask[port] & UART_IRQ_TXRDY) && !(fr & FR_TXFF)) ||
           ((uartMask[port] & UART_IRQ_TXDONE) && (fr & FR_TXFE) && !(fr & FR_BUSY));
}

// The transmit conditions have no interrupt of their own that fits them (the
// UART's transmit interrupt only fires on a FIFO level crossing), so they
// raise their line through the controller's software interrupt and the
// dispatcher checks them.
static void uart_tx_kick(int port)
{
    if (src_on(uart_tx_source(port)) && uart_tx_cond(port))
        reg(VIC_SOFT_INT) = 1u << uart_line(port);
}

static void uart_hw_mask(int port)
{
    bool rx = (uartMask[port] & UART_IRQ_RX) && src_on(uart_rx_source(port));
    reg(uart_base(port) + U_IMSC) = rx ? (uint32_t)INT_RX : 0u;
    bool line = src_on(uart_rx_source(port)) || src_on(uart_tx_source(port));
    if (line)
        reg(VIC_INT_ENABLE) = 1u << uart_line(port);
    else
        reg(VIC_INT_EN_CLEAR) = 1u << uart_line(port);
}

static void timer_line_update(void);

void board_irq_init(void)
{
    uint32_t s = board_irq_save();
    for (int i = 0; i < IRQ_SOURCES; i++)
        handlers[i] = nullptr;
    srcEnabled = 0;
    reg(VIC_INT_EN_CLEAR) = 0xFFFFFFFFu & ~(1u << VIC_UART2);
    reg(VIC_SOFT_INT_CLEAR) = 0xFFFFFFFFu;
    for (int p = 0; p < 2; p++)
        uart_hw_mask(p);
    board_irq_restore(s);
}

void board_irq_install(int source, board_isr_t handler)
{
    if (source < 0 || source >= IRQ_SOURCES)
        return;
    uint32_t s = board_irq_save();
    handlers[source] = handler;
    board_irq_restore(s);
}

static void source_changed(int source)
{
    for (int p = 0; p < 2; p++) {
        if (source == uart_rx_source(p) || source == uart_tx_source(p)) {
            uart_hw_mask(p);
            uart_tx_kick(p);
        }
    }
    if (source == IRQ_TIMER1)
        timer_line_update();
}

void board_irq_enable(int source)
{
    if (source < 0 || source >= IRQ_SOURCES)
        return;
    uint32_t s = board_irq_save();
    srcEnabled |= 1ull << source;
    source_changed(source);
    board_irq_restore(s);
}

void board_irq_disable(int source)
{
    if (source < 0 || source >= IRQ_SOURCES)
        return;
    uint32_t s = board_irq_save();
    srcEnabled &= ~(1ull << source);
    source_changed(source);
    board_irq_restore(s);
}

static void call(int source)
{
    if (handlers[source])
        handlers[source]();
}

// A handler that never clears its cause would hold the line for ever; after
// this many rounds the dispatcher leaves the line raised and returns, so the
// interrupt is taken again (as a stuck level-triggered line would be).
enum { DISPATCH_ROUNDS = 64 };

static void uart_dispatch(int port)
{
    uintptr_t u = uart_base(port);
    for (int round = 0; round < DISPATCH_ROUNDS; round++) {
        bool rx = (uartMask[port] & UART_IRQ_RX) && src_on(uart_rx_source(port)) &&
                  !(reg(u + U_FR) & FR_RXFE);
        bool tx = src_on(uart_tx_source(port)) && uart_tx_cond(port);
        if (!rx && !tx) {
            reg(VIC_SOFT_INT_CLEAR) = 1u << uart_line(port);
            return;
        }
        if (rx)
            call(uart_rx_source(port));
        if (tx)
            call(uart_tx_source(port));
    }
}

static void timer_dispatch(void);

extern "C" void board_irq_dispatch(void)
{
    uint32_t status = reg(VIC_IRQ_STATUS);
    if (status & (1u << VIC_TIMER01))
        timer_dispatch();
    if (status & (1u << VIC_UART0))
        uart_dispatch(0);
    if (status & (1u << VIC_UART1))
        uart_dispatch(1);
    if (status & (1u << VIC_UART2))
        arm_event_rx_isr();
}

// ---------------------------------------------------------------------------
// UART ports 0 and 1 (PL011 UART0 and UART1). The FIFOs stay off: the
// receive interrupt then fires for every byte, which matches the firmware's
// one-byte-per-interrupt handler and needs no receive time-out.

void board_uart_init(int port)
{
    port = port ? 1 : 0;
    uintptr_t u = uart_base(port);
    uint32_t s = board_irq_save();
    uartMask[port] = 0;
    reg(u + U_CR) = 0;
    reg(u + U_IMSC) = 0;
    reg(u + U_ICR) = INT_ALL;
    reg(u + U_LCRH) = LCRH_WLEN8;
    reg(u + U_CR) = CR_UARTEN | CR_TXE | CR_RXE;
    while (!(reg(u + U_FR) & FR_RXFE))
        discard(reg(u + U_DR));
    reg(u + U_ECR) = 0;
    uart_hw_mask(port);
    board_irq_restore(s);
}

// Divider in 1/64ths of the 16x bit clock, rounded to nearest.
static uint32_t uartBaud[2];

void board_uart_set_baud(int port, uint32_t baud)
{
    port = port ? 1 : 0;
    uintptr_t u = uart_base(port);
    if (baud == 0)
        baud = 1;
    // The emulated line has no rate of its own: the far end paces its bytes
    // by this event.
    if (baud != uartBaud[port])
        arm_event("port%d baud %lu", port, (unsigned long)baud);
    uartBaud[port] = baud;
    uint64_t div64 = ((uint64_t)UART_CLOCK_HZ * 4 + baud / 2) / baud;
    uint32_t ibrd = (uint32_t)(div64 >> 6), fbrd = (uint32_t)(div64 & 63);
    if (ibrd == 0) {
        ibrd = 1;
        fbrd = 0;
    } else if (ibrd > 0xFFFF) {
        ibrd = 0xFFFF;
        fbrd = 0;
    }
    uint32_t s = board_irq_save();
    uint32_t cr = reg(u + U_CR);
    reg(u + U_CR) = 0;
    reg(u + U_IBRD) = ibrd;
    reg(u + U_FBRD) = fbrd;
    reg(u + U_LCRH) = LCRH_WLEN8;   // the divider takes effect on this write
    reg(u + U_CR) = cr;
    board_irq_restore(s);
}

// When port 0's bytes came and went on the board's clock, for measurements
// from outside: the emulator's monitor reads this block (its layout is part
// of ports/arm/measure-commands.py). The last 256 bytes sent are kept.
enum { LINE_TIMES_KEPT = 256 };
struct ArmLineTimes {
    uint32_t rxCount;   // bytes the firmware took
    uint32_t rxLastUs;  // when it took the last one
    uint32_t txCount;   // bytes it wrote
    uint32_t txUs[LINE_TIMES_KEPT];   // byte n was written at txUs[n % 256]
};
extern "C" {
volatile ArmLineTimes armLineTimes;
}

static void line_time(bool sent)
{
    uint32_t s = board_irq_save();
    uint32_t us = (uint32_t)arm_now_us();
    if (sent) {
        armLineTimes.txUs[armLineTimes.txCount % LINE_TIMES_KEPT] = us;
        armLineTimes.txCount = armLineTimes.txCount + 1;
    } else {
        armLineTimes.rxLastUs = us;
        armLineTimes.rxCount = armLineTimes.rxCount + 1;
    }
    board_irq_restore(s);
}

void board_uart_write(int port, uint8_t byte)
{
    reg(uart_base(port) + U_DR) = byte;
    if (port == 0)
        line_time(true);
}

uint8_t board_uart_read(int port)
{
    uintptr_t u = uart_base(port);
    if (reg(u + U_FR) & FR_RXFE)
        return 0;
    uint8_t byte = (uint8_t)reg(u + U_DR);
    if (port == 0)
        line_time(false);
    return byte;
}

bool board_uart_rx_ready(int port)
{
    return !(reg(uart_base(port) + U_FR) & FR_RXFE);
}
bool board_uart_tx_ready(int port)
{
    return !(reg(uart_base(port) + U_FR) & FR_TXFF);
}

bool board_uart_tx_empty(int port)
{
    uint32_t fr = reg(uart_base(port) + U_FR);
    return (fr & FR_TXFE) && !(fr & FR_BUSY);
}

uint32_t board_uart_errors(int port)
{
    uintptr_t u = uart_base(port);
    uint32_t e = reg(u + U_ECR);
    reg(u + U_ECR) = 0;
    return ((e & ECR_OE) ? UART_ERR_OVERRUN : 0) |
           ((e & (ECR_FE | ECR_BE)) ? UART_ERR_FRAMING : 0) | ((e & ECR_PE) ? UART_ERR_PARITY : 0);
}

void board_uart_restart_rx(int port)
{
    uintptr_t u = uart_base(port);
    uint32_t s = board_irq_save();
    while (!(reg(u + U_FR) & FR_RXFE))
        discard(reg(u + U_DR));
    reg(u + U_ECR) = 0;
    board_irq_restore(s);
}

void board_uart_irq_enable(int port, uint32_t mask)
{
    port = port ? 1 : 0;
    uint32_t s = board_irq_save();
    uartMask[port] |= mask & (UART_IRQ_RX | UART_IRQ_TXRDY | UART_IRQ_TXDONE);
    uart_hw_mask(port);
    uart_tx_kick(port);
    board_irq_restore(s);
}

void board_uart_irq_disable(int port, uint32_t mask)
{
    port = port ? 1 : 0;
    uint32_t s = board_irq_save();
    uartMask[port] &= ~mask;
    uart_hw_mask(port);
    board_irq_restore(s);
}

// ---------------------------------------------------------------------------
// Timer 1 of the firmware. Timer 0 of the board interrupts about every
// compare period, but the emulator merges periodic interrupts when the host
// is busy; so each interrupt delivers as many ticks as the free-running
// clock says are due since the timer was started.

static uint32_t tickCompare;
static uint64_t tickStartUs;
static uint64_t ticksDelivered;
static bool tickRunning;

// Ticks a handler may be behind before the rest are dropped (a long stretch
// with the tick disabled must not end in a burst of thousands).
enum { TICK_CATCH_UP = 100 };

static void timer_line_update(void)
{
    if (tickRunning && src_on(IRQ_TIMER1))
        reg(VIC_INT_ENABLE) = 1u << VIC_TIMER01;
    else
        reg(VIC_INT_EN_CLEAR) = 1u << VIC_TIMER01;
}

void board_timer1_start(uint32_t compare)
{
    if (compare == 0)
        compare = 1;
    uint32_t s = board_irq_save();
    tickCompare = compare;
    uint64_t us = (uint64_t)compare * TIMER_CLOCK_HZ / PERIPHERAL_CLOCK_HZ;
    reg(TIMER0_BASE + T_CONTROL) = 0;
    reg(TIMER0_BASE + T_INTCLR) = 1;
    reg(TIMER0_BASE + T_LOAD) = us ? (uint32_t)us : 1;
    reg(TIMER0_BASE + T_CONTROL) = TC_ENABLE | TC_PERIODIC | TC_INTEN | TC_32BIT;
    tickStartUs = arm_now_us();
    ticksDelivered = 0;
    tickRunning = true;
    timer_line_update();
    board_irq_restore(s);
}

void board_timer1_ack(void)
{
    reg(TIMER0_BASE + T_INTCLR) = 1;
}

static void timer_dispatch(void)
{
    // Cleared here too: an interrupt that comes a little early delivers no
    // tick, and must not stay raised until one is due.
    reg(TIMER0_BASE + T_INTCLR) = 1;
    arm_flash_tick();
    if (!tickRunning || !src_on(IRQ_TIMER1))
        return;
    uint64_t elapsed = arm_now_us() - tickStartUs;
    uint64_t due = elapsed * PERIPHERAL_CLOCK_HZ / ((uint64_t)TIMER_CLOCK_HZ * tickCompare);
    if (due > ticksDelivered + TICK_CATCH_UP)
        ticksDelivered = due - TICK_CATCH_UP;
    while (ticksDelivered < due) {
        ticksDelivered++;
        call(IRQ_TIMER1);
    }
}

// ---------------------------------------------------------------------------
// Start-up and restart

void board_pullup_disable(void) {}
void board_clock_setup(void) {}
void board_pin_setup(void) {}

// Set by a watchdog restart, looked at by the reset code: the frame buffer
// keeps its picture through a restart, not through a power cycle.
static uint32_t restartMarker __attribute__((section(".noinit")));
enum : uint32_t { RESTART_MAGIC = 0x57444F47 };

// Called by the reset code after RAM is set up, before constructors.
extern "C" void board_reset_entry(void)
{
    bool warm = restartMarker == RESTART_MAGIC;
    restartMarker = 0;
    // Every line off and every device quiet: a restart may come from any state.
    reg(VIC_INT_EN_CLEAR) = 0xFFFFFFFFu;
    reg(VIC_SOFT_INT_CLEAR) = 0xFFFFFFFFu;
    reg(VIC_INT_SELECT) = 0;
    reg(TIMER0_BASE + T_CONTROL) = 0;
    reg(TIMER0_BASE + T_INTCLR) = 1;
    for (int p = 0; p < 2; p++) {
        reg(UART_BASE[p] + U_IMSC) = 0;
        reg(UART_BASE[p] + U_ICR) = INT_ALL;
    }
    freerun_start();
    arm_event_port_init(!warm);
    arm_lcd_reset(!warm);
    arm_flash_reset();
    arm_event("board %s", warm ? "restart" : "power-on");
}

void board_watchdog_restart(void)
{
    asm volatile("msr cpsr_c, #0xD3" : : : "memory");
    arm_event("watchdog restart");
    restartMarker = RESTART_MAGIC;
    asm volatile("b _start");
    __builtin_unreachable();
}

// The fault vectors land here with the kind and the address of the
// instruction; the run stops with interrupts masked.
extern "C" [[noreturn]] void board_fault(uint32_t kind, uint32_t pc)
{
    static const char *const names[] = {"undefined instruction", "software interrupt",
                                        "prefetch abort", "data abort", "fast interrupt"};
    arm_event("fault %s at 0x%08lx", kind < 5 ? names[kind] : "?", (unsigned long)pc);
    for (;;)
        board_wfi();
}

int main(void)
{
    // Every device line is off; the firmware turns on what it installs.
    board_irq_restore(0);
    firmware_main();
}
