/* voxa_host_posix: voxa_io for POSIX termios ports (see voxa_host_posix.h). */
#define _POSIX_C_SOURCE 200809L
#include "voxa_host_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int posix_read(void *ctx, uint8_t *buf, size_t max, uint32_t timeout_ms)
{
    voxa_posix *p = (voxa_posix *)ctx;
    struct pollfd pfd;
    ssize_t n;
    int r;
    pfd.fd = p->fd;
    pfd.events = POLLIN;
    pfd.revents = 0;
    r = poll(&pfd, 1, (int)timeout_ms);
    /* A signal that cuts the wait short is reported like a time-out, not as a lost line. */
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    n = read(p->fd, buf, max);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    /* poll found the descriptor ready, so 0 bytes here is a hang-up or end of file. It must not be
       passed on as 0, which would mean a time-out. */
    if (n == 0)
        return -1;
    return (int)n;
}

static int posix_write(void *ctx, const uint8_t *data, size_t n)
{
    voxa_posix *p = (voxa_posix *)ctx;
    while (n > 0) {
        ssize_t w = write(p->fd, data, n);
        if (w < 0) {
            /* The port is non-blocking, so a full output buffer gives EAGAIN. poll waits up to 50
               ms for room, then the write is tried again from the first unsent byte. */
            if (errno == EAGAIN || errno == EINTR) {
                struct pollfd pfd;
                pfd.fd = p->fd;
                pfd.events = POLLOUT;
                pfd.revents = 0;
                poll(&pfd, 1, 50);
                continue;
            }
            return -1;
        }
        data += w;
        n -= (size_t)w;
    }
    return 0;
}

static uint32_t posix_now_ms(void *ctx)
{
    struct timespec t;
    (void)ctx;
    clock_gettime(CLOCK_MONOTONIC, &t);
    /* The cut to 32 bits wraps after about 49.7 days; unsigned subtraction of two readings still
       gives the right interval across the wrap. */
    return (uint32_t)((uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u);
}

static speed_t speed_for(long baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    default: return B115200;
    }
}

int voxa_posix_open(voxa_posix *port, const char *path, long baud, voxa_io *io)
{
    struct termios t;
    port->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (port->fd < 0)
        return -1;
    if (tcgetattr(port->fd, &t) == 0) {
        t.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                 IXON | IXOFF | IXANY);
        t.c_oflag &= ~(tcflag_t)OPOST;
        t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        cfsetispeed(&t, speed_for(baud));
        cfsetospeed(&t, speed_for(baud));
        tcsetattr(port->fd, TCSANOW, &t);
    }
    /* io keeps a pointer to port, so port must stay in place for as long as io is used. */
    io->ctx = port;
    io->read = posix_read;
    io->write = posix_write;
    io->now_ms = posix_now_ms;
    return 0;
}

void voxa_posix_close(voxa_posix *port)
{
    /* The -1 left behind makes a second close do nothing, instead of closing a descriptor number
       that may have been reused. */
    if (port->fd >= 0)
        close(port->fd);
    port->fd = -1;
}
