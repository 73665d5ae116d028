// The board's event port (UART2): one line out per board event, and lines in
// that stand for what the emulator has no device for (a finger on the touch
// sensor, the touch controller's die temperature, how the sensor is mounted).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "firmware/board/board.h"
#include "ports/arm/board_arm.h"
#include "ports/arm/regs.h"

using namespace pb;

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

void arm_event_rx_isr(void)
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

void arm_event_port_init(bool cold)
{
    if (cold) {
        armDieCentiC = 2500;
        armSensor = defaultSensor;
    }
    uintptr_t u = UART_BASE[2];
    reg(u + U_CR) = 0;
    reg(u + U_LCRH) = LCRH_WLEN8 | (1u << 4);   // FIFOs on: output only waits when full
    reg(u + U_CR) = CR_UARTEN | CR_TXE | CR_RXE;
    reg(u + U_ICR) = INT_ALL;
    reg(u + U_IMSC) = INT_RX | INT_RT;
    reg(VIC_INT_ENABLE) = 1u << VIC_UART2;
}
