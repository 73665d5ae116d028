// A board-level test image for the versatilepb port: instead of the
// firmware it runs the SD card driver against a card image whose blocks the
// host filled with a known pattern (byte i of block b is (b * 7 + i) & 0xFF),
// writes one block, and reports each check on port 0 as "ok ..." or
// "FAIL ...", then "done". The host checks the written block in the image.
// With no card it reports "present 0" and the failed initialisation.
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

static void check(bool ok, const char *what) { say("%s %s", ok ? "ok" : "FAIL", what); }

[[noreturn]] void firmware_main(void)
{
    static uint8_t buf[SD_BLOCK_SIZE];
    board_irq_init();
    board_uart_init(0);
    board_uart_set_baud(0, 115200);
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
        check(board_sd_read_block(b, buf) == 0 && block_is(buf, b, 7), what);
    }
    check(board_sd_read_block(n, buf) != 0, "read past the end fails");
    for (uint32_t i = 0; i < SD_BLOCK_SIZE; i++)
        buf[i] = pattern(5, i, 13);
    check(board_sd_write_block(5, buf) == 0, "write block 5");
    memset(buf, 0, sizeof buf);
    check(board_sd_read_block(5, buf) == 0 && block_is(buf, 5, 13), "read back block 5");
    check(board_sd_read_block(6, buf) == 0 && block_is(buf, 6, 7), "block 6 untouched");
    say("done");
    for (;;)
        board_wfi();
}
