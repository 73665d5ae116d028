/* voxa_host: the host's side of the module's serial link (see voxa_host.h). */
#include "voxa_host.h"

#include <stdio.h>
#include <string.h>

#define XON 0x11
#define XOFF 0x13

void voxa_init(voxa_host *h, const voxa_io *io, voxa_report_fn on_report, void *user)
{
    memset(h, 0, sizeof *h);
    h->io = *io;
    h->on_report = on_report;
    h->user = user;
    h->hold_ms = 2000;
}

uint16_t voxa_crc16(const uint8_t *data, size_t n)
{
    uint16_t crc = 0xFFFF;
    size_t i;
    int b;
    for (i = 0; i < n; i++) {
        crc ^= data[i];
        for (b = 0; b < 8; b++)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static int all_digits(const char *s, const char *end)
{
    if (s == end)
        return 0;
    if (*s == '-')
        s++;
    if (s == end)
        return 0;
    for (; s < end; s++)
        if (*s < '0' || *s > '9')
            return 0;
    return 1;
}

/* Reads "DIGITS" from *p up to stop (or the end); moves *p past it. */
static int take_number(const char **p, char stop, int *out)
{
    const char *start = *p, *end = start;
    while (*end != '\0' && *end != stop)
        end++;
    if (!all_digits(start, end))
        return 0;
    if (sscanf(start, "%d", out) != 1)
        return 0;
    *p = *end ? end + 1 : end;
    return 1;
}

int voxa_parse_report(const char *line, voxa_report *r)
{
    const char *p = line + 1;
    int n = 0, a = 0, b = 0;
    memset(r, 0, sizeof *r);
    r->text = line;
    switch (line[0]) {
    case 'x':
        if (take_number(&p, ' ', &n)) {
            if (*p == '\0' && p[-1] != ' ') {
                r->kind = VOXA_PRESS;
                r->n = n;
                return 1;
            }
            if (take_number(&p, ' ', &a) && take_number(&p, '\0', &b) && *p == '\0') {
                r->kind = VOXA_TOUCH;
                r->n = n;
                r->x = a;
                r->y = b;
                return 1;
            }
        }
        return 0;
    case 'r':
    case 'm':
    case 'e':
        if (!take_number(&p, '\0', &n))
            return 0;
        r->kind = line[0] == 'r' ? VOXA_RELEASE : line[0] == 'm' ? VOXA_MACRO_STARTED
                                                                  : VOXA_MACRO_ENDED;
        r->n = n;
        return 1;
    case 'l':
        if (!take_number(&p, ':', &n) || p[-1] != ':' || !take_number(&p, '\0', &a))
            return 0;
        r->kind = VOXA_SLIDER;
        r->n = n;
        r->value = a;
        return 1;
    case 's':
        if (!take_number(&p, ' ', &n) || p[-1] != ' ' || (p[0] != '0' && p[0] != '1') ||
            p[1] != '\0')
            return 0;
        r->kind = VOXA_TOGGLE;
        r->n = n;
        r->value = p[0] - '0';
        return 1;
    case 'a':
        if (line[1] != ' ')
            return 0;
        r->kind = VOXA_AUX;
        return 1;
    default:
        return 0;
    }
}

static uint32_t elapsed(voxa_host *h, uint32_t since)
{
    return (uint32_t)(h->io.now_ms(h->io.ctx) - since);
}

/* What one line of input is. */
enum { GOT_NOTHING, GOT_CODE, GOT_LINE, GOT_IO_ERROR };

/* Reads input until one complete line (or time-out). A reply code line
 * yields GOT_CODE with the code in *code; other lines are in h->line. */
static int next_line(voxa_host *h, uint32_t timeout_ms, int *code)
{
    uint32_t start = h->io.now_ms(h->io.ctx);
    for (;;) {
        uint8_t c;
        uint32_t used = elapsed(h, start);
        int got = h->io.read(h->io.ctx, &c, 1, used >= timeout_ms ? 0 : timeout_ms - used);
        if (got < 0)
            return GOT_IO_ERROR;
        if (got == 0) {
            if (elapsed(h, start) >= timeout_ms)
                return GOT_NOTHING;
            continue;
        }
        if (c == XOFF || c == XON) {
            h->held = c == XOFF;
            continue;
        }
        if (c == '\n' && h->len == 0)
            continue; /* the LF of a CR LF */
        if (c != '\r') {
            if (h->len + 1 < sizeof h->line) /* a longer line is cut */
                h->line[h->len++] = (char)c;
            continue;
        }
        h->line[h->len] = '\0';
        h->len = 0;
        if (h->line[0] != '\0' && h->line[1] == '\0' && strchr(">!#^?", h->line[0])) {
            *code = h->line[0];
            return GOT_CODE;
        }
        return GOT_LINE;
    }
}

/* A ">" straight after text with no line end ends the command too. */
static int trailing_prompt(voxa_host *h)
{
    size_t n = strlen(h->line);
    if (n > 1 && h->line[n - 1] == '>') {
        h->line[n - 1] = '\0';
        return 1;
    }
    return 0;
}

static int deliver(voxa_host *h)
{
    voxa_report r;
    if (!voxa_parse_report(h->line, &r))
        return 0;
    if (h->on_report)
        h->on_report(h->user, &r);
    return 1;
}

static void append(char *answer, size_t size, const char *line)
{
    size_t have, n;
    if (answer == NULL || size == 0)
        return;
    have = strlen(answer);
    n = strlen(line);
    if (have + n + 2 > size)
        n = size > have + 2 ? size - have - 2 : 0;
    memcpy(answer + have, line, n);
    if (have + n + 1 < size) {
        answer[have + n] = '\n';
        answer[have + n + 1] = '\0';
    } else {
        answer[have + n] = '\0';
    }
}

/* Reads lines for up to timeout_ms. In a command (in_command), answer lines
 * go to answer and a reply code ends the reading: it is returned. Outside
 * one, every line is a report (VOXA_TEXT when it is no known kind) and the
 * count of reports delivered is returned at the time-out. */
static int read_lines(voxa_host *h, uint32_t timeout_ms, int in_command, char *answer,
                      size_t answer_size)
{
    uint32_t start = h->io.now_ms(h->io.ctx);
    int delivered = 0;
    for (;;) {
        int code = 0, prompt, got;
        uint32_t used = elapsed(h, start);
        if (used >= timeout_ms)
            return in_command ? VOXA_TIMEOUT : delivered;
        got = next_line(h, timeout_ms - used, &code);
        if (got == GOT_IO_ERROR)
            return VOXA_IO_ERROR;
        if (got == GOT_CODE && in_command)
            return code;
        if (got != GOT_LINE)
            continue;
        prompt = trailing_prompt(h);
        if (deliver(h))
            delivered++;
        else if (in_command)
            append(answer, answer_size, h->line);
        else {
            voxa_report r;
            memset(&r, 0, sizeof r);
            r.kind = VOXA_TEXT;
            r.text = h->line;
            if (h->on_report)
                h->on_report(h->user, &r);
            delivered++;
        }
        if (prompt && in_command)
            return '>';
    }
}

/* Waits (reading) while the module holds the line with XOFF. */
static int wait_for_xon(voxa_host *h)
{
    uint32_t start = h->io.now_ms(h->io.ctx);
    while (h->held && elapsed(h, start) < h->hold_ms)
        if (read_lines(h, 10, 0, NULL, 0) == VOXA_IO_ERROR)
            return VOXA_IO_ERROR;
    h->held = 0; /* as the module does itself: after the wait, send anyway */
    return 0;
}

static int send_line(voxa_host *h, const char *cmd)
{
    uint8_t buf[VOXA_LINE_MAX + 8];
    size_t n = strlen(cmd), at = 0;
    /* The module takes 128 characters before the CR, a prefix included; a
     * longer line is refused with everything that waits behind it. */
    if (n + (h->crc ? 5u : 0u) > 128 || strchr(cmd, '\r') || strchr(cmd, '\n'))
        return VOXA_BAD_ARG;
    if (h->crc) {
        char prefix[6];
        memcpy(buf + 5, cmd, n);
        buf[5 + n] = '\r';
        snprintf(prefix, sizeof prefix, "~%04X", (unsigned)voxa_crc16(buf + 5, n + 1));
        memcpy(buf, prefix, 5);
        at = 5;
    }
    memcpy(buf + at, cmd, n);
    buf[at + n] = '\r';
    if (wait_for_xon(h) < 0)
        return VOXA_IO_ERROR;
    return h->io.write(h->io.ctx, buf, at + n + 1) < 0 ? VOXA_IO_ERROR : 0;
}

int voxa_command(voxa_host *h, const char *cmd, char *answer, size_t answer_size,
                 uint32_t timeout_ms)
{
    int sent;
    if (answer != NULL && answer_size > 0)
        answer[0] = '\0';
    sent = send_line(h, cmd);
    if (sent < 0)
        return sent;
    return read_lines(h, timeout_ms, 1, answer, answer_size);
}

int voxa_poll(voxa_host *h, uint32_t timeout_ms)
{
    return read_lines(h, timeout_ms, 0, NULL, 0);
}

int voxa_wait_prompt(voxa_host *h, uint32_t timeout_ms)
{
    uint32_t start = h->io.now_ms(h->io.ctx), nudge = 1000;
    int prompted = 0;
    for (;;) {
        int code = 0;
        int got = next_line(h, prompted ? 250 : 50, &code);
        if (got == GOT_IO_ERROR)
            return VOXA_IO_ERROR;
        if (got == GOT_CODE && code == '>')
            prompted = 1;
        if (got == GOT_NOTHING && prompted)
            return '>'; /* quiet after the prompt: nothing more is on its way */
        if (elapsed(h, start) >= timeout_ms)
            return prompted ? '>' : VOXA_TIMEOUT;
        if (!prompted && elapsed(h, start) >= nudge) {
            const uint8_t cr = '\r';
            if (h->io.write(h->io.ctx, &cr, 1) < 0)
                return VOXA_IO_ERROR;
            nudge += 1000;
        }
    }
}
