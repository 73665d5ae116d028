/*
 * Turns a port's mode text into a PortMode, opens the matching connection, and feeds poll results
 * from it to the caller. Parsing touches no device; opening acts on the parsed mode. After that,
 * take_input handles one pollfd at a time, telling new clients from incoming data by comparing
 * descriptors.
 */
#include "ports/sim/connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

std::string parse_port_mode(const std::string &text, PortMode &out)
{
    if (text == "none") {
        out.kind = PortMode::NONE;
        return {};
    }
    if (text == "stdio") {
        out.kind = PortMode::STDIO;
        return {};
    }
    if (text == "pty" || text.rfind("pty:", 0) == 0) {
        out.kind = PortMode::PTY;
        out.link = text.size() > 4 ? text.substr(4) : "";
        if (text.size() == 4)
            return "'pty:' needs the path of the link to make, as in pty:/tmp/voxa0";
        return {};
    }
    for (const char *kind : {"tcp:", "rfc2217:"}) {
        size_t k = strlen(kind);
        if (text.compare(0, k, kind) != 0)
            continue;
        char *end = nullptr;
        long p = strtol(text.c_str() + k, &end, 10);
        // The size test rejects a bare "tcp:", where strtol finds no digits, yields 0 and would
        // pass for port 0.
        if (text.size() > k && *end == 0 && p >= 0 && p < 65536) {
            out.kind = PortMode::TCP;
            out.tcp_port = (int)p;
            // k is 4 for "tcp:" and 8 for "rfc2217:", so only the latter turns telnet on.
            out.telnet = k != 4;
            return {};
        }
        return "'" + text + "': " + kind +
               " needs a port number 1-65535 (0: any free port), as in " + kind + "5000";
    }
    return "'" + text +
           "' is not a port mode (stdio, pty, pty:LINK, tcp:PORT, rfc2217:PORT or none)";
}

std::unique_ptr<Connection> open_connection(int port, const PortMode &how, uint32_t baud,
                                            std::string &error)
{
    // NONE returns null with this still empty, so null alone does not mean failure.
    error.clear();
    switch (how.kind) {
    case PortMode::NONE:
        return nullptr;
    case PortMode::STDIO:
        return stdio_connection();
    case PortMode::PTY:
        return pty_connection(port, baud, how.link, error);
    case PortMode::TCP:
        return tcp_connection(port, how.tcp_port, how.telnet, baud, error);
    }
    error = "unknown port mode";
    return nullptr;
}

size_t take_input(Connection &c, const pollfd &p, uint8_t *buf, size_t n)
{
    // Hang-up and error also go on to the read, whose result decides whether on_eof is called.
    if (!(p.revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)))
        return 0;
    if (p.fd == c.listen_fd()) {
        c.on_listen();
        return 0;
    }
    // Not a client that has just left (the listening socket may have found
    // it gone and taken the next one), and room for what it sends.
    if (p.fd != c.read_fd() || n == 0)
        return 0;
    ssize_t r = c.read_some(buf, n);
    if (r > 0)
        return (size_t)r;
    // EAGAIN and EINTR leave the connection open for a later poll.
    if (r == 0 || (errno != EAGAIN && errno != EINTR))
        c.on_eof();
    return 0;
}

}   // namespace sim
