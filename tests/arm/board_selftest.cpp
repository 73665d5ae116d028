// A board-level test image for the versatilepb port. Instead of the firmware
// it checks, reporting each check on port 0 as "ok ..." or "FAIL ...":
//  - the watchdog restart: it restarts once; after it .data holds its
//    power-on values again, .bss is zero, and the picture is still there;
//  - the tick: over a second of the free-running clock the handler runs as
//    often as 16384-count periods of the peripheral clock fit (1017.25 a
//    second);
//  - the SD card driver against a card image whose blocks the host filled
//    with a known pattern (byte i of block b is (b * 7 + i) & 0xFF): reads,
//    one write, read-back. With no card it reports "present 0" and the
//    failed initialisation.
// Then "done". The host checks the written block in the image file.
#include <cstdio>
#include <cstring>

#include "firmware/board/board.h"

static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#include <cstdarg>

static void say(const char *fmt, ...)
{
    char line[120];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    for (const char *p = line; *p; p++) {
        while (!board_uart_tx_ready(0)) {
        }
        board_uart_write(0, (uint8_t)*p);
    }
    while (!board_uart_tx_ready(0)) {
    }
    board_uart_write(0, '\n');
}

static uint8_t pattern(uint32_t block, uint32_t i, uint32_t seed)
{
    return (uint8_t)((block * seed + i) & 0xFF);
}

static bool block_is(const uint8_t *d, uint32_t block, uint32_t seed)
{
    for (uint32_t i = 0; i < SD_BLOCK_SIZE; i++)
        if (d[i] != pattern(block, i, seed))
            return false;
    return true;
}

static void check(bool ok, const char *what)
{
    say("%s %s", ok ? "ok" : "FAIL", what);
}

// Free-running microseconds, from the port.
uint64_t arm_now_us(void);

static int dataWord = 5;
static int bssWord;
static uint32_t boots __attribute__((section(".noinit")));
static uint32_t bootMagic __attribute__((section(".noinit")));

static volatile uint32_t ticks;
static void count_tick(void)
{
    ticks = ticks + 1;
    board_timer1_ack();
}

static void restart_check(void)
{
    uint16_t *fb = board_lcd_framebuffer();
    if (bootMagic != 0x7E57B007) {
        bootMagic = 0x7E57B007;
        boots = 1;
        dataWord = 9;
        bssWord = 7;
        fb[1234] = 0xBEEF;
        say("restarting");
        board_watchdog_restart();
    }
    boots = boots + 1;
    bootMagic = 0;
    check(boots == 2, "restarted once");
    check(dataWord == 5, ".data back to its power-on value");
    check(bssWord == 0, ".bss zero again");
    check(fb[1234] == 0xBEEF, "the picture survives a restart");
}

// The tick count over a second of the free-running clock. The second is
// measured when the count is read (a busy host can hold the board back past
// the second, and the ticks it owes come at once).
static void tick_check(void)
{
    board_irq_install(IRQ_TIMER1, count_tick);
    board_timer1_start(16384);
    board_irq_enable(IRQ_TIMER1);
    uint32_t s = board_irq_save();
    uint64_t t0 = arm_now_us();
    uint32_t n0 = ticks;
    board_irq_restore(s);
    for (;;) {
        s = board_irq_save();
        uint64_t t = arm_now_us() - t0;
        uint32_t n = ticks - n0;
        board_irq_restore(s);
        if (t >= 1000000) {
            // 16384 counts of the 16,666,666 Hz clock: 1017.25 ticks a second.
            uint64_t want = t * 101725 / 100000000;
            say("ticks in %lu us: %lu (%lu due)", (unsigned long)t, (unsigned long)n,
                (unsigned long)want);
            check(n + 1 >= want && n <= want + 1, "tick rate");
            break;
        }
        board_wfi();
    }
    board_irq_disable(IRQ_TIMER1);
}

[[noreturn]] void firmware_main(void)
{
    static uint8_t buf[SD_BLOCK_SIZE];
    board_irq_init();
    board_uart_init(0);
    board_uart_set_baud(0, 115200);
    restart_check();
    tick_check();
    say("present %d", board_sd_present() ? 1 : 0);
    int r = board_sd_init();
    if (r != 0) {
        say("init %d", r);
        say("done");
        for (;;)
            board_wfi();
    }
    check(r == 0, "init");
    uint32_t n = board_sd_block_count();
    say("blocks %lu", (unsigned long)n);
    const uint32_t blocks[] = {0, 1, 777, n - 1};
    for (uint32_t b : blocks) {
        char what[40];
        snprintf(what, sizeof what, "read block %lu", (unsigned long)b);
        int rr = board_sd_read_blocks(b, 1, buf);
        if (rr != 0 || !block_is(buf, b, 7))
            say("read block %lu: result %d, %02x %02x %02x %02x ...", (unsigned long)b, rr, buf[0],
                buf[1], buf[2], buf[3]);
        check(rr == 0 && block_is(buf, b, 7), what);
    }
    check(board_sd_read_blocks(n, 1, buf) != 0, "read past the end fails");
    // Asking whether the card is there must leave the initialised card alone.
    check(board_sd_present() && board_sd_read_blocks(1, 1, buf) == 0 && block_is(buf, 1, 7),
          "card still readable after the presence check");
    for (uint32_t i = 0; i < SD_BLOCK_SIZE; i++)
        buf[i] = pattern(5, i, 13);
    check(board_sd_write_block(5, buf) == 0, "write block 5");
    memset(buf, 0, sizeof buf);
    check(board_sd_read_blocks(5, 1, buf) == 0 && block_is(buf, 5, 13), "read back block 5");
    check(board_sd_read_blocks(6, 1, buf) == 0 && block_is(buf, 6, 7), "block 6 untouched");
    say("done");
    for (;;)
        board_wfi();
}
