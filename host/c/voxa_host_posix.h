/* voxa_host_posix: a voxa_io over a POSIX serial port or pseudo-terminal
 * (termios: raw, 8N1, the given rate; the module's XON/XOFF are left in the
 * input for voxa_host, which drops them and holds its sends). */
#ifndef VOXA_HOST_POSIX_H
#define VOXA_HOST_POSIX_H

#include "voxa_host.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct voxa_posix {
    int fd;
} voxa_posix;

/* Opens path at baud (9600 ... 230400); fills io. Returns 0, or -1 with
 * errno set. */
int voxa_posix_open(voxa_posix *port, const char *path, long baud, voxa_io *io);
void voxa_posix_close(voxa_posix *port);

#ifdef __cplusplus
}
#endif
#endif
