/*
 * Opens the loopback TCP socket that local programs connect to, and switches descriptors to
 * non-blocking mode.
 */
#include "ports/sim/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

void set_nonblock(int fd)
{
    // The flags are read first so that those already set survive.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int listen_loopback(int port, bool small_window, int &bound, std::string &error)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        error = std::string("cannot create a socket: ") + strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets a new run bind a port whose old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (small_window)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 4) != 0) {
        // The text is built before close(), which may change errno.
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        ::close(fd);
        return -1;
    }
    // With port 0 the system picks the port, so it has to be asked for after bind().
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    bound = ntohs(a.sin_port);
    set_nonblock(fd);
    return fd;
}

}   // namespace sim
