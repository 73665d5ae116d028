// A TCP port on 127.0.0.1 as a serial line: one client at a time, raw bytes
// or a remote serial port over telnet.
#include "ports/sim/com_port_telnet.h"
#include "ports/sim/connection.h"
#include "ports/sim/sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace sim {

namespace {

// Output kept for a TCP client that has not connected yet (the banner and
// the first prompt, and whatever follows until it comes).
constexpr size_t TCP_EARLY_OUTPUT = 64 * 1024;

class TcpConnection : public Connection {
public:
    std::string open(int port, int tcp_port, bool telnet, uint32_t rate)
    {
        port_ = port;
        telnet_ = telnet;
        com_.reset(rate);
        std::string error;
        int bound = 0;
        // Little queued on our side of the socket: the client's reaction to
        // XOFF then reaches the module in time.
        listen_ = listen_loopback(tcp_port, true, bound, error);
        if (listen_ < 0)
            return error;
        fprintf(stderr, "voxa-sim: port %d listens on 127.0.0.1:%d%s\n", port, bound,
                telnet ? " (telnet, RFC 2217)" : "");
        return {};
    }
    ~TcpConnection() override
    {
        if (client_ >= 0)
            ::close(client_);
        if (listen_ >= 0)
            ::close(listen_);
    }
    int read_fd() const override
    {
        return client_;
    }
    // Kept listening while a client is connected, to turn a second one away.
    int listen_fd() const override
    {
        return listen_;
    }
    void on_listen() override
    {
        int c = accept(listen_, nullptr, nullptr);
        if (c < 0)
            return;
        // A client that has closed its end is gone, whether or not its
        // leaving has been read yet: its slot is free for the next one.
        if (client_ >= 0 && has_left(client_))
            on_eof();
        if (client_ >= 0) {
            char msg[120];
            int n = snprintf(msg, sizeof msg,
                             "voxa-sim: port %d already has a client; connect again once it "
                             "has left\r\n",
                             port_);
            ssize_t w = ::send(c, msg, (size_t)n, MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)w;
            ::close(c);
            fprintf(stderr, "voxa-sim: port %d: a second client was turned away\n", port_);
            return;
        }
        client_ = c;
        set_nonblock(client_);
        // Each client sets up the port afresh; the rate stays as the last
        // one left it until this one sets its own.
        com_.reset(com_.rate());
        stopped_ = false;
        // A new client starts on a clean line: the rest of a line the
        // module was sending when the last one left is not its business.
        skip_to_line_end_ = ever_connected_ && !at_line_start_;
        ever_connected_ = true;
    }
    // A client that asked for XON/XOFF is stopped by the module's XOFF, as a
    // serial port's driver stops its transmitter; the two characters are
    // the driver's, not the client's data.
    short read_events() const override
    {
        return stopped_ ? 0 : POLLIN;
    }
    ssize_t read_some(uint8_t *buf, size_t n) override
    {
        if (!telnet_)
            return ::read(client_, buf, n);
        uint8_t raw[64];
        ssize_t r = ::read(client_, raw, std::min(n, sizeof raw));
        if (r <= 0)
            return r;
        std::string reply;
        size_t got = com_.take(raw, (size_t)r, buf, reply);
        if (com_.take_purge_output())
            out_.clear();
        out_ += reply;
        if (com_.take_break())
            break_ = true;
        if (!com_.xon_xoff())
            stopped_ = false;
        if (got == 0) {
            errno = EAGAIN;   // only telnet commands came
            return -1;
        }
        return (ssize_t)got;
    }
    bool take_break() override
    {
        bool b = break_;
        break_ = false;
        return b;
    }
    uint32_t line_rate() override
    {
        return telnet_ ? com_.rate() : 0;
    }
    void write_byte(uint8_t b) override
    {
        if (telnet_ && client_ >= 0 && com_.xon_xoff() && (b == XON || b == XOFF)) {
            stopped_ = b == XOFF;
            return;
        }
        bool line_end = b == '\r' || b == '\n';
        if (client_ >= 0 && skip_to_line_end_) {
            if (line_end)
                skip_to_line_end_ = false;
        } else if (client_ >= 0 || (!ever_connected_ && out_.size() < TCP_EARLY_OUTPUT)) {
            if (telnet_)
                ComPortTelnet::put(b, out_);
            else
                out_.push_back((char)b);
        }
        at_line_start_ = line_end;
    }
    void lost_byte(uint8_t b) override
    {
        at_line_start_ = b == '\r' || b == '\n';
        if (at_line_start_)
            skip_to_line_end_ = false;
    }
    void flush() override
    {
        if (client_ < 0 || out_.empty() || com_.suspended())
            return;
        ssize_t w = ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (w > 0)
            out_.erase(0, (size_t)w);
        // A client that does not read loses what it does not take, as a
        // terminal that is not listening would.
        if (out_.size() > TCP_EARLY_OUTPUT)
            out_.clear();
    }
    void on_eof() override
    {
        ::close(client_);
        client_ = -1;
        out_.clear();
        hangup_ = true;
        fprintf(stderr, "voxa-sim: port %d: the client left\n", port_);
    }
    bool take_hangup() override
    {
        bool h = hangup_;
        hangup_ = false;
        return h;
    }

private:
    // The far end has shut its side (what it sent before is of no use now).
    static bool has_left(int fd)
    {
        pollfd p{fd, POLLRDHUP, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    static constexpr uint8_t XON = 0x11, XOFF = 0x13;
    int port_ = 0;
    bool telnet_ = false;
    ComPortTelnet com_;
    bool stopped_ = false;   // the module's XOFF holds the client's input
    bool break_ = false;
    int listen_ = -1;
    int client_ = -1;
    bool ever_connected_ = false;
    bool at_line_start_ = true;
    bool skip_to_line_end_ = false;
    bool hangup_ = false;
    std::string out_;
};

}   // namespace

std::unique_ptr<Connection> tcp_connection(int port, int tcp_port, bool telnet, uint32_t rate,
                                           std::string &error)
{
    auto c = std::make_unique<TcpConnection>();
    error = c->open(port, tcp_port, telnet, rate);
    return c;
}

}   // namespace sim
