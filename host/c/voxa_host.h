/* voxa_host: a host's side of the VOXA5 display module's serial link, in
 * portable C99 with no allocation.
 *
 * The library sends command lines, sorts what comes back into answer lines,
 * reply codes and reports, drops the module's XON/XOFF (and stops sending
 * while the module has sent XOFF), and can put the CRC prefix before every
 * line. It reaches the line only through a voxa_io: three functions that a
 * port supplies. voxa_host_posix.c is one for POSIX serial ports and
 * pseudo-terminals; on a microcontroller write the three over its UART:
 *
 *   read(ctx, buf, max, timeout_ms)  waits at most timeout_ms for at least
 *                                    one byte; returns how many it stored
 *                                    (0 on time-out), or -1 when the line
 *                                    is gone.
 *   write(ctx, data, n)              sends all n bytes; returns 0, or -1.
 *   now_ms(ctx)                      a millisecond counter (it may wrap).
 *
 * Usage:
 *   voxa_host h;
 *   voxa_init(&h, &io, on_report, NULL);
 *   voxa_wait_prompt(&h, 5000);
 *   char answer[256];
 *   int code = voxa_command(&h, "vers", answer, sizeof answer, 2000);
 *   if (code == '>') ...        answer holds the answer lines, each ended by \n
 *   voxa_poll(&h, 100);          delivers reports that came between commands
 */
#ifndef VOXA_HOST_H
#define VOXA_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct voxa_io {
    void *ctx;
    int (*read)(void *ctx, uint8_t *buf, size_t max, uint32_t timeout_ms);
    int (*write)(void *ctx, const uint8_t *data, size_t n);
    uint32_t (*now_ms)(void *ctx);
} voxa_io;

/* Results besides the reply codes '>', '!', '#', '^' and '?'. */
#define VOXA_TIMEOUT (-1)   /* no reply within the time allowed */
#define VOXA_IO_ERROR (-2)  /* the line is gone */
#define VOXA_BAD_ARG (-3)   /* a line of more than 128 characters (CRC prefix
                               included) or holding a line end */

typedef enum voxa_report_kind {
    VOXA_PRESS,    /* "x%d": hot spot n pressed */
    VOXA_RELEASE,  /* "r%d": hot spot n released */
    VOXA_TOUCH,    /* "x%d %d %d": pressed at (x, y) within hot spot n */
    VOXA_SLIDER,   /* "l%d:%d": slider on hot spot n moved to value */
    VOXA_TOGGLE,   /* "s%d %d": toggle button n now in state value */
    VOXA_MACRO_STARTED, /* "m%d" */
    VOXA_MACRO_ENDED,   /* "e%d" */
    VOXA_AUX,      /* "a TEXT": text from the aux port, in text */
    VOXA_TEXT      /* any other line outside a command's answer, in text */
} voxa_report_kind;

typedef struct voxa_report {
    voxa_report_kind kind;
    int n, x, y, value;
    const char *text; /* the whole line; valid during the callback only */
} voxa_report;

typedef void (*voxa_report_fn)(void *user, const voxa_report *report);

#define VOXA_LINE_MAX 256

typedef struct voxa_host {
    voxa_io io;
    voxa_report_fn on_report;
    void *user;
    int crc;           /* 1: every line goes out with the CRC prefix */
    int held;          /* the module has sent XOFF and not yet XON */
    uint32_t hold_ms;  /* how long a send waits for XON (default 2000) */
    char line[VOXA_LINE_MAX];
    size_t len;        /* a line longer than line[] is cut */
} voxa_host;

void voxa_init(voxa_host *h, const voxa_io *io, voxa_report_fn on_report, void *user);

/* Reads until the module's prompt, skipping the start-up messages; when
 * none comes within a second (a module that was already running), sends an
 * empty line to get one. Returns '>' or VOXA_TIMEOUT / VOXA_IO_ERROR. */
int voxa_wait_prompt(voxa_host *h, uint32_t timeout_ms);

/* Sends one command line (without CR) and waits for its reply code, which
 * it returns. The answer lines are stored in answer (each ended by \n, cut
 * to fit, always terminated; answer may be NULL). Reports that arrive
 * meanwhile go to the callback. */
int voxa_command(voxa_host *h, const char *cmd, char *answer, size_t answer_size,
                 uint32_t timeout_ms);

/* Reads for up to timeout_ms and delivers any reports. Returns the number
 * delivered, or VOXA_IO_ERROR. */
int voxa_poll(voxa_host *h, uint32_t timeout_ms);

/* The module's CRC-16 (polynomial 0xA001 reflected, start 0xFFFF). */
uint16_t voxa_crc16(const uint8_t *data, size_t n);

/* Parses a text report line; returns 1 and fills r when it is one. */
int voxa_parse_report(const char *line, voxa_report *r);

#ifdef __cplusplus
}
#endif
#endif
