/* The C host library against voxa-sim over a pty: a table of commands and
 * their replies, the CRC prefix, and reports that arrive between and during
 * commands (a finger through voxa-sim's control socket).
 *
 *   test_c_host PTY CONTROL_SOCKET      (run_c_test.py starts voxa-sim) */
#define _POSIX_C_SOURCE 200809L
#include "voxa_host.h"
#include "voxa_host_posix.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static int failures;

/* A failed check is counted and printed, and the run goes on, so one run shows every failure. The
   do-while makes the macro a single statement, which lets it stand as the unbraced body of the if
   and else in test_replies. */
#define CHECK(cond, ...)                                                        \
    do {                                                                        \
        if (!(cond)) {                                                          \
            failures++;                                                         \
            printf("FAIL line %d: ", __LINE__);                                 \
            printf(__VA_ARGS__);                                                \
            printf("\n");                                                       \
        }                                                                       \
    } while (0)

/* Set by main before any test runs; control() connects to it anew for each step. */
static const char *control_path;

/* Sends one step as a line on a connection of its own and waits for the answer, so the caller goes
   on only after the simulator has replied. Returns 0 for an answer that begins with "ok",
   otherwise -1. */
static int control(const char *step)
{
    struct sockaddr_un a;
    char answer[64];
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ssize_t n;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    /* The memset above left the last byte zero, so copying one byte less than the array holds
       keeps the path terminated; a longer path is cut. */
    strncpy(a.sun_path, control_path, sizeof a.sun_path - 1);
    if (s < 0 || connect(s, (struct sockaddr *)&a, sizeof a) != 0) {
        printf("cannot reach the control socket %s\n", control_path);
        return -1;
    }
    if (write(s, step, strlen(step)) < 0 || write(s, "\n", 1) < 0) {
        close(s);
        return -1;
    }
    n = read(s, answer, sizeof answer - 1);
    close(s);
    /* The answer is not terminated, so the length is tested before two bytes are compared; end of
       file (0) and a read error (-1) both fail here. */
    return n >= 2 && strncmp(answer, "ok", 2) == 0 ? 0 : -1;
}

static void sleep_ms(long ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    /* nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms
       becomes 1 s and 500000000 ns. */
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

/* The reports heard, as text: "press 130", "release 130", ... */
static char heard[512];

/* The callback given to voxa_init. It appends to heard, which test_reports empties before each
   part and then compares as one string, so the order of the reports is checked too. */
static void on_report(void *user, const voxa_report *r)
{
    /* Indexed by r->kind, so the order must be that of the voxa_report_kind values. */
    static const char *names[] = {"press", "release", "touch", "slider", "toggle",
                                  "macro-start", "macro-end", "aux", "text"};
    char one[80];
    (void)user;
    if (r->kind == VOXA_AUX || r->kind == VOXA_TEXT)
        snprintf(one, sizeof one, "%s '%s';", names[r->kind], r->text);
    else
        snprintf(one, sizeof one, "%s %d;", names[r->kind], r->n);
    /* Strictly less leaves room for the terminator: 500 characters and 11 more fit in the 512
       bytes, 12 more do not. A report that does not fit is dropped whole. */
    if (strlen(heard) + strlen(one) < sizeof heard)
        strcat(heard, one);
}

/* Needs no module, so main runs it before the port is opened. */
static void test_parse_reports(void)
{
    static const struct {
        const char *line;
        int is_report;
        voxa_report_kind kind;
        int n, x, y, value;
    } cases[] = {
        {"x130", 1, VOXA_PRESS, 130, 0, 0, 0},
        {"x7 12 40", 1, VOXA_TOUCH, 7, 12, 40, 0},
        {"r131", 1, VOXA_RELEASE, 131, 0, 0, 0},
        {"l140:-3", 1, VOXA_SLIDER, 140, 0, 0, -3},
        {"s5 1", 1, VOXA_TOGGLE, 5, 0, 0, 1},
        {"m3", 1, VOXA_MACRO_STARTED, 3, 0, 0, 0},
        {"e3", 1, VOXA_MACRO_ENDED, 3, 0, 0, 0},
        {"a hi", 1, VOXA_AUX, 0, 0, 0, 0},
        {"x130 5", 0, VOXA_PRESS, 0, 0, 0, 0},
        {"s5 2", 0, VOXA_PRESS, 0, 0, 0, 0},
        {"rgb", 0, VOXA_PRESS, 0, 0, 0, 0},
        {"VOXA5 V1.2.0", 0, VOXA_PRESS, 0, 0, 0, 0},
        {"x", 0, VOXA_PRESS, 0, 0, 0, 0},
        {"l5:", 0, VOXA_PRESS, 0, 0, 0, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        voxa_report r;
        int got = voxa_parse_report(cases[i].line, &r);
        CHECK(got == cases[i].is_report, "'%s' taken as a report: %d", cases[i].line, got);
        /* In rows that are no reports the kind and numbers are only filler and are not compared.
           For real reports the unused fields must be 0: "x130" has to give x, y and value 0, not
           leave them unset. */
        if (got && cases[i].is_report)
            CHECK(r.kind == cases[i].kind && r.n == cases[i].n && r.x == cases[i].x &&
                      r.y == cases[i].y && r.value == cases[i].value,
                  "'%s' parsed as kind %d n %d x %d y %d value %d", cases[i].line, r.kind, r.n,
                  r.x, r.y, r.value);
    }
    /* 0x4B37 is the well-known check value of CRC-16/MODBUS for these nine digits. That CRC starts
       at 0xFFFF and has no final inversion, so zero bytes give the start value back. */
    CHECK(voxa_crc16((const uint8_t *)"123456789", 9) == 0x4B37, "crc check value");
    CHECK(voxa_crc16((const uint8_t *)"", 0) == 0xFFFF, "crc of nothing");
}

static void test_replies(voxa_host *h)
{
    static const struct {
        const char *cmd;
        int code;
        const char *answer_starts; /* NULL: no answer */
    } cases[] = {
        {"vers", '>', "VOXA5 V"},
        {"l 10 10 100 60", '>', NULL},
        {"", '>', NULL},
        {"o", '>', "0 0\n"},
        {"no such command", '!', NULL},
        {"xc 100", '!', ":touch index must be 128 to 255\n"},
        {"*IERR", '#', NULL},
        {"~0000vers", '#', NULL},
    };
    size_t i;
    char answer[256];
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        int code = voxa_command(h, cases[i].cmd, answer, sizeof answer, 5000);
        CHECK(code == cases[i].code, "'%s' answered %d, not %c", cases[i].cmd, code,
              cases[i].code);
        /* An expected answer is compared only over its own length, so "VOXA5 V" accepts whatever
           version follows; NULL demands an empty answer. */
        if (cases[i].answer_starts == NULL)
            CHECK(answer[0] == '\0', "'%s' answered '%s'", cases[i].cmd, answer);
        else
            CHECK(strncmp(answer, cases[i].answer_starts, strlen(cases[i].answer_starts)) == 0,
                  "'%s' answered '%s'", cases[i].cmd, answer);
    }
    CHECK(voxa_command(h, "bad\rline", answer, sizeof answer, 100) == VOXA_BAD_ARG,
          "a line end inside a command is refused");
    {
        char longest[130];
        memset(longest, ' ', sizeof longest);
        longest[0] = 'o';
        longest[128] = '\0'; /* "o" and blanks: 128 characters, the most a line holds */
        CHECK(voxa_command(h, longest, answer, sizeof answer, 5000) == '>' &&
                  strcmp(answer, "0 0\n") == 0,
              "a 128-character line answered '%s'", answer);
        /* Overwriting the terminator with a blank makes the same line one character longer. */
        longest[128] = ' ';
        longest[129] = '\0';
        CHECK(voxa_command(h, longest, answer, sizeof answer, 100) == VOXA_BAD_ARG,
              "a 129-character line is refused before it is sent");
        /* The prefix has the form of "~0000" in the table above, five characters: 124 + 5 = 129,
           one over the limit. */
        h->crc = 1;
        longest[124] = '\0';
        CHECK(voxa_command(h, longest, answer, sizeof answer, 100) == VOXA_BAD_ARG,
              "124 characters and the CRC prefix are too many");
        /* The tests share one voxa_host, so the setting must not leak into the next command. */
        h->crc = 0;
    }
    /* A small answer buffer is cut, never overrun. */
    {
        char tiny[6];
        memset(tiny, 'Z', sizeof tiny);
        /* Only 4 of the 6 bytes are offered: "VOX" and its terminator fill them, and the 'Z' at
           index 4 shows that nothing was written past them. */
        CHECK(voxa_command(h, "vers", tiny, 4, 5000) == '>' && strlen(tiny) == 3 &&
                  tiny[4] == 'Z',
              "answer cut to its buffer: '%s'", tiny);
    }
}

static void test_crc(voxa_host *h)
{
    char answer[64];
    h->crc = 1;
    CHECK(voxa_command(h, "o 7 9", answer, sizeof answer, 5000) == '>', "o 7 9 with CRC");
    /* Reads back what the command before it set, so that command must have taken effect and not
       just been acknowledged. */
    CHECK(voxa_command(h, "o", answer, sizeof answer, 5000) == '>' &&
              strcmp(answer, "7 9\n") == 0,
          "o with CRC answered '%s'", answer);
    /* '!' rather than '#', which the wrong prefix in test_replies gets: the line passed the CRC
       check and the command itself failed. */
    CHECK(voxa_command(h, "no such command", answer, sizeof answer, 5000) == '!',
          "a failing command under CRC");
    h->crc = 0;
    /* Puts back the 0 0 that test_replies read at the start. */
    voxa_command(h, "o 0 0", answer, sizeof answer, 5000);
}

static void test_reports(voxa_host *h)
{
    char answer[64];
    CHECK(voxa_command(h, "xs 130 300 180 500 300", answer, sizeof answer, 5000) == '>',
          "hot spot");
    CHECK(voxa_command(h, "xset 130 r", answer, sizeof answer, 5000) == '>', "release report");
    /* Between commands. */
    heard[0] = '\0';
    /* The point is the middle of the hot spot set above: x (300 + 500) / 2 = 400, y (180 + 300) /
       2 = 240. No library call runs until voxa_poll, which must then deliver both reports in
       order. */
    CHECK(control("touch 400 240") == 0, "touch");
    sleep_ms(300);
    CHECK(control("release") == 0, "release");
    voxa_poll(h, 1000);
    CHECK(strcmp(heard, "press 130;release 130;") == 0, "between commands heard '%s'", heard);
    /* During a command: the module waits 1.5 s, a finger comes and goes. */
    heard[0] = '\0';
    CHECK(control("touch 400 240") == 0, "touch");
    /* The empty answer matters as much as the prompt: a report arriving meanwhile has to go to
       on_report and not end up in the command's answer. */
    CHECK(voxa_command(h, "w 600", answer, sizeof answer, 5000) == '>' && answer[0] == '\0',
          "w 600 answered '%s'", answer);
    CHECK(control("release") == 0, "release");
    CHECK(voxa_command(h, "w 400", answer, sizeof answer, 5000) == '>' && answer[0] == '\0',
          "w 400 answered '%s'", answer);
    /* Checked once after both commands, so it does not tell which of them delivered which report. */
    CHECK(strcmp(heard, "press 130;release 130;") == 0, "during commands heard '%s'", heard);
    /* Text outside any answer: out with its own line end, from a macro-less
     * module, comes in out's answer; a poll with nothing sent hears nothing. */
    heard[0] = '\0';
    CHECK(voxa_poll(h, 300) == 0 && heard[0] == '\0', "quiet poll heard '%s'", heard);
}

/* Exits with 2 for wrong arguments, 1 when the port cannot be opened or a check failed, and 0
   otherwise. */
int main(int argc, char **argv)
{
    voxa_posix port;
    voxa_io io;
    voxa_host h;
    if (argc != 3) {
        fprintf(stderr, "usage: test_c_host PTY CONTROL_SOCKET\n");
        return 2;
    }
    control_path = argv[2];
    test_parse_reports();
    if (voxa_posix_open(&port, argv[1], 115200, &io) != 0) {
        perror(argv[1]);
        return 1;
    }
    voxa_init(&h, &io, on_report, NULL);
    /* The first prompt is taken before any command is sent, so it cannot pass for the reply to
       one. If it is missing, that counts as a failure and the tests still run. */
    CHECK(voxa_wait_prompt(&h, 15000) == '>', "no first prompt");
    test_replies(&h);
    test_crc(&h);
    test_reports(&h);
    voxa_posix_close(&port);
    printf("%s\n", failures ? "FAILED" : "all checks passed");
    return failures ? 1 : 0;
}
