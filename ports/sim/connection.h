// One end of a serial cable on this computer: standard input and output, a
// pseudo-terminal or a TCP port, as live mode connects the module's ports.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

// How one serial port is connected: "stdio", "pty", "pty:LINK", "tcp:PORT",
// "rfc2217:PORT" or "none".
struct PortMode {
    enum Kind { NONE, STDIO, PTY, TCP } kind = NONE;
    int tcp_port = 0;
    bool telnet = false;   // TCP: a remote serial port over telnet ("rfc2217:PORT")
    std::string link;   // PTY: a symbolic link to the pseudo-terminal made here
};

// Parses a MODE text; returns an error text, empty on success.
std::string parse_port_mode(const std::string &text, PortMode &out);

// One end of a serial cable on this computer.
class Connection {
public:
    virtual ~Connection() = default;
    virtual int read_fd() const = 0;   // -1: nothing to read now
    // Events to wait for on read_fd(): POLLIN, or only POLLPRI while the
    // sender is stopped and only a change of that is of interest.
    virtual short read_events() const
    {
        return POLLIN;
    }
    virtual int listen_fd() const
    {
        return -1;
    }
    virtual void on_listen() {}
    // Bytes for the module; 0 with errno EAGAIN when only a status came.
    virtual ssize_t read_some(uint8_t *buf, size_t n)
    {
        return ::read(read_fd(), buf, n);
    }
    // Input is kept from the module until it is ready for it (its first
    // prompt): a pipe or a file, whose bytes are all there from the start.
    virtual bool waits_for_prompt() const
    {
        return false;
    }
    // A person types at this end (a terminal in raw mode).
    virtual bool at_terminal() const
    {
        return false;
    }
    virtual void write_byte(uint8_t b) = 0;
    // A byte the module sent that is for nobody on this end (the answer to
    // a client that has left).
    virtual void lost_byte(uint8_t b)
    {
        (void)b;
    }
    virtual void flush() {}
    virtual void on_eof() {}
    // The far end has gone for good and the run may end once the module
    // has answered (standard input at its end).
    virtual bool finished() const
    {
        return false;
    }
    // The far end changed (a TCP client left): bytes still on the line
    // from it are lost.
    virtual bool take_hangup()
    {
        return false;
    }
    // The far end has started a break since the last call.
    virtual bool take_break()
    {
        return false;
    }
    // The baud rate the far end has its port set to, for a connection that
    // has one (a pseudo-terminal); 0: none of its own.
    virtual uint32_t line_rate()
    {
        return 0;
    }
};

// Opens one end of a serial cable on this computer for port `port` as `how`
// says (nullptr for none; `baud`: a pseudo-terminal's speed to start with).
// `error` is set when it cannot be used.
std::unique_ptr<Connection> open_connection(int port, const PortMode &how, uint32_t baud,
                                            std::string &error);

// Serves one descriptor of `c` that poll reported in `p`: a client at the
// listening socket is taken (or turned away), the far end's bytes are read
// into `buf` (at most `n`; returns how many), its leaving is noted (the
// next take_hangup() tells).
size_t take_input(Connection &c, const pollfd &p, uint8_t *buf, size_t n);

// The kinds of connection (connection_*.cpp).
std::unique_ptr<Connection> stdio_connection();
std::unique_ptr<Connection> pty_connection(int port, uint32_t rate, const std::string &link,
                                           std::string &error);
// `telnet`: the client drives a remote serial port (baud rate, flow
// control) over telnet; `rate`: its rate until it sets one.
std::unique_ptr<Connection> tcp_connection(int port, int tcp_port, bool telnet, uint32_t rate,
                                           std::string &error);

}   // namespace sim
