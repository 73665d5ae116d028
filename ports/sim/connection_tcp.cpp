// A TCP port on 127.0.0.1 as a serial line: one client at a time, raw bytes.
#include "ports/sim/connection.h"
#include "ports/sim/sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>

namespace sim {

namespace {

// Output kept for a TCP client that has not connected yet (the banner and
// the first prompt, and whatever follows until it comes).
constexpr size_t TCP_EARLY_OUTPUT = 64 * 1024;

class TcpConnection : public Connection {
public:
    std::string open(int port, int tcp_port)
    {
        port_ = port;
        std::string error;
        int bound = 0;
        // Little queued on our side of the socket: the client's reaction to
        // XOFF then reaches the module in time.
        listen_ = listen_loopback(tcp_port, true, bound, error);
        if (listen_ < 0)
            return error;
        fprintf(stderr, "voxa-sim: port %d listens on 127.0.0.1:%d\n", port, bound);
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
        // A new client starts on a clean line: the rest of a line the
        // module was sending when the last one left is not its business.
        skip_to_line_end_ = ever_connected_ && !at_line_start_;
        ever_connected_ = true;
    }
    void write_byte(uint8_t b) override
    {
        bool line_end = b == '\r' || b == '\n';
        if (client_ >= 0 && skip_to_line_end_) {
            if (line_end)
                skip_to_line_end_ = false;
        } else if (client_ >= 0 || (!ever_connected_ && out_.size() < TCP_EARLY_OUTPUT)) {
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
        if (client_ < 0 || out_.empty())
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

    int port_ = 0;
    int listen_ = -1;
    int client_ = -1;
    bool ever_connected_ = false;
    bool at_line_start_ = true;
    bool skip_to_line_end_ = false;
    bool hangup_ = false;
    std::string out_;
};

}   // namespace

std::unique_ptr<Connection> tcp_connection(int port, int tcp_port, std::string &error)
{
    auto c = std::make_unique<TcpConnection>();
    error = c->open(port, tcp_port);
    return c;
}

}   // namespace sim
