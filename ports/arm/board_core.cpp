// The board interface on the versatilepb board: interrupt controller,
// UARTs 0 and 1, timer 1, watchdog restart, the event port and the start-up
// glue between the reset code and the firmware.
#include "firmware/board/board.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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
// Event port: UART2, out and in. Input lines (touch X Y, move X Y, release)
// put a finger on the touch sensor; "temperature C" sets the touch
// controller's die temperature and "sensor ..." how the sensor is mounted.

volatile ArmFinger armFinger;
// The touch sensor's surroundings are no firmware RAM: a watchdog restart
// keeps them; a power-on starts from the defaults.
volatile int32_t armDieCentiC __attribute__((section(".noinit")));
ArmSensor armSensor __attribute__((section(".noinit")));
static const ArmSensor defaultSensor = {0, 0, 1, 1, false, false, false, 400, 0};

static void event_putc(char c)
{
    uintptr_t u = UART_BASE[2];
    while (reg(u + U_FR) & FR_TXFF) {
    }
    reg(u + U_DR) = (uint8_t)c;
}

void arm_event(const char *fmt, ...)
{
    char line[120];
    uint64_t us = arm_now_us();
    int n = snprintf(line, sizeof line, "%lu.%03lu ", (unsigned long)(us / 1000),
                     (unsigned long)(us % 1000));
    va_list ap;
    va_start(ap, fmt);
    if (n > 0 && (size_t)n < sizeof line)
        vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
    va_end(ap);
    uint32_t s = board_irq_save();
    for (const char *p = line; *p; p++)
        event_putc(*p);
    event_putc('\n');
    board_irq_restore(s);
}

static char evLine[120];
static unsigned evLen;

static bool parse_uint(const char *&p, int &v)
{
    while (*p == ' ')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    long n = 0;
    while (*p >= '0' && *p <= '9' && n < 100000)
        n = n * 10 + (*p++ - '0');
    v = (int)n;
    return true;
}

// "[-]D[.DD]" in hundredths, within +-1000 degrees.
static bool parse_centi(const char *p, int32_t &v)
{
    bool neg = *p == '-';
    if (neg)
        p++;
    int d = 0;
    if (!parse_uint(p, d) || d > 1000)
        return false;
    int32_t c = d * 100;
    if (*p == '.') {
        p++;
        for (int scale = 10; scale >= 1 && *p >= '0' && *p <= '9'; scale /= 10)
            c += (*p++ - '0') * scale;
        while (*p >= '0' && *p <= '9')
            p++;
    }
    if (*p)
        return false;
    v = neg ? -c : c;
    return true;
}

// A decimal number "[-]D[.D...]".
static bool parse_decimal(const char *&p, double &v)
{
    bool neg = *p == '-';
    if (neg)
        p++;
    if (*p < '0' || *p > '9')
        return false;
    double d = 0;
    while (*p >= '0' && *p <= '9' && d < 1e6)
        d = d * 10 + (*p++ - '0');
    if (*p == '.') {
        p++;
        for (double scale = 0.1; *p >= '0' && *p <= '9'; scale /= 10)
            d += (*p++ - '0') * scale;
    }
    v = neg ? -d : d;
    return true;
}

static bool parse_pair(const char *&p, double &a, double &b)
{
    if (!parse_decimal(p, a) || *p++ != ',')
        return false;
    return parse_decimal(p, b);
}

// "sensor offset=H,V scale=H,V mirror=none|h|v|hv swap=0|1 pressure=P",
// any of the settings, the others at their defaults.
static bool parse_sensor(const char *p, ArmSensor &s)
{
    s = defaultSensor;
    s.generation = armSensor.generation + 1;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        if (strncmp(p, "offset=", 7) == 0) {
            p += 7;
            if (!parse_pair(p, s.offset_h, s.offset_v))
                return false;
        } else if (strncmp(p, "scale=", 6) == 0) {
            p += 6;
            if (!parse_pair(p, s.scale_h, s.scale_v))
                return false;
        } else if (strncmp(p, "mirror=", 7) == 0) {
            p += 7;
            s.mirror_h = *p == 'h';
            if (*p == 'h')
                p++;
            s.mirror_v = *p == 'v';
            if (*p == 'v')
                p++;
            if (!s.mirror_h && !s.mirror_v) {
                if (strncmp(p, "none", 4) != 0)
                    return false;
                p += 4;
            }
        } else if (strncmp(p, "swap=", 5) == 0) {
            s.swap = p[5] == '1';
            if (p[5] != '0' && p[5] != '1')
                return false;
            p += 6;
        } else if (strncmp(p, "pressure=", 9) == 0) {
            p += 9;
            if (!parse_decimal(p, s.pressure))
                return false;
        } else {
            return false;
        }
        if (*p && *p != ' ')
            return false;
    }
    return true;
}

static void event_line(const char *l)
{
    int x = 0, y = 0;
    const char *p = l;
    int32_t centi = 0;
    ArmSensor sensor;
    if (strncmp(p, "sensor ", 7) == 0 && parse_sensor(p + 7, sensor)) {
        uint32_t st = board_irq_save();
        armSensor = sensor;
        board_irq_restore(st);
        arm_event("touch sensor %s", p + 7);
        return;
    }
    if (strncmp(p, "temperature ", 12) == 0 && parse_centi(p + 12, centi)) {
        armDieCentiC = centi;
        long mag = centi < 0 ? -(long)centi : (long)centi;
        arm_event("touch controller die at %s%ld.%02ld C", centi < 0 ? "-" : "", mag / 100,
                  mag % 100);
        return;
    }
    if (strncmp(p, "touch", 5) == 0 || strncmp(p, "move", 4) == 0) {
        p += p[0] == 't' ? 5 : 4;
        if (parse_uint(p, x) && parse_uint(p, y) && x < LCD_XSIZE && y < LCD_YSIZE) {
            armFinger.x = x;
            armFinger.y = y;
            armFinger.down = true;
            arm_event("touch %s %d %d", l[0] == 't' ? "down" : "move", x, y);
            return;
        }
    } else if (strcmp(p, "release") == 0) {
        armFinger.down = false;
        arm_event("touch up");
        return;
    }
    arm_event("event port: not understood: %s", l);
}

static void event_rx_isr(void)
{
    uintptr_t u = UART_BASE[2];
    reg(u + U_ICR) = INT_RX | INT_RT;
    while (!(reg(u + U_FR) & FR_RXFE)) {
        char c = (char)reg(u + U_DR);
        if (c == '\n' || c == '\r') {
            evLine[evLen] = 0;
            if (evLen)
                event_line(evLine);
            evLen = 0;
        } else if (evLen < sizeof evLine - 1) {
            evLine[evLen++] = c;
        }
    }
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
        event_rx_isr();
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

void board_uart_write(int port, uint8_t byte)
{
    reg(uart_base(port) + U_DR) = byte;
}

uint8_t board_uart_read(int port)
{
    uintptr_t u = uart_base(port);
    if (reg(u + U_FR) & FR_RXFE)
        return 0;
    return (uint8_t)reg(u + U_DR);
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

static void event_port_init(void)
{
    uintptr_t u = UART_BASE[2];
    reg(u + U_CR) = 0;
    reg(u + U_LCRH) = LCRH_WLEN8 | (1u << 4);   // FIFOs on: output only waits when full
    reg(u + U_CR) = CR_UARTEN | CR_TXE | CR_RXE;
    reg(u + U_ICR) = INT_ALL;
    reg(u + U_IMSC) = INT_RX | INT_RT;
    reg(VIC_INT_ENABLE) = 1u << VIC_UART2;
}

// Called by the reset code after RAM is set up, before constructors.
extern "C" void board_reset_entry(void)
{
    bool warm = restartMarker == RESTART_MAGIC;
    restartMarker = 0;
    if (!warm) {
        armDieCentiC = 2500;
        armSensor = defaultSensor;
    }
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
    event_port_init();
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
