#include "ports/sim/live.h"

#include "ports/sim/audio.h"
#include "ports/sim/window.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int) { stop_signal = 1; }

int64_t wall_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void set_nonblock(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Bytes waiting to be clocked into the module; reading stops above this so
// that a fast writer is held back by the operating system, not dropped here.
constexpr size_t INPUT_BACKLOG = 4096;

termios saved_tty;
bool tty_saved = false;

void restore_tty()
{
    if (tty_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
}

} // namespace

void install_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

std::string parse_port_mode(const std::string &text, PortMode &out)
{
    if (text == "none") { out.kind = PortMode::NONE; return {}; }
    if (text == "stdio") { out.kind = PortMode::STDIO; return {}; }
    if (text == "pty") { out.kind = PortMode::PTY; return {}; }
    if (text.rfind("tcp:", 0) == 0) {
        char *end = nullptr;
        long p = strtol(text.c_str() + 4, &end, 10);
        if (text.size() > 4 && *end == 0 && p > 0 && p < 65536) {
            out.kind = PortMode::TCP;
            out.tcp_port = (int)p;
            return {};
        }
        return "'" + text + "': tcp: needs a port number 1-65535, as in tcp:5000";
    }
    return "'" + text + "' is not a port mode (stdio, pty, tcp:PORT or none)";
}

// One end of a serial cable on this computer.
class Connection {
public:
    virtual ~Connection() = default;
    virtual int read_fd() const = 0;          // -1: nothing to read now
    virtual int listen_fd() const { return -1; }
    virtual void on_listen() {}
    virtual ssize_t read_some(uint8_t *buf, size_t n) { return ::read(read_fd(), buf, n); }
    virtual void write_byte(uint8_t b) = 0;
    virtual void flush() {}
    virtual void on_eof() {}
};

namespace {

class StdioConnection : public Connection {
public:
    StdioConnection()
    {
        in_open_ = true;
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_tty) == 0) {
            tty_saved = true;
            atexit(restore_tty);
            termios raw = saved_tty;
            // Keystrokes go to the module as typed; Ctrl-C still stops us.
            raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
            raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        }
        // The module ends its lines with a bare CR; on a terminal show each
        // on a line of its own.
        crlf_ = isatty(STDOUT_FILENO);
        // The module does not echo, so a person typing at a terminal sees
        // what they type only if we show it, as a terminal's local echo does.
        echo_ = tty_saved && crlf_;
    }
    ssize_t read_some(uint8_t *buf, size_t n) override
    {
        ssize_t r = ::read(STDIN_FILENO, buf, n);
        for (ssize_t i = 0; echo_ && i < r; i++) {
            if (buf[i] == '\r')
                out_ += "\r\n";
            else if (buf[i] == 0x08 || buf[i] == 0x7F)
                out_ += "\b \b";
            else if (buf[i] >= 0x20)
                out_.push_back((char)buf[i]);
        }
        // The Backspace key sends DEL on most terminals; the module's line
        // editing knows BS.
        for (ssize_t i = 0; tty_saved && i < r; i++)
            if (buf[i] == 0x7F)
                buf[i] = 0x08;
        if (echo_ && r > 0)
            flush();
        return r;
    }
    ~StdioConnection() override { restore_tty(); }
    int read_fd() const override { return in_open_ ? STDIN_FILENO : -1; }
    void write_byte(uint8_t b) override
    {
        out_.push_back((char)b);
        if (crlf_ && b == '\r')
            out_.push_back('\n');
    }
    void flush() override
    {
        size_t off = 0;
        while (off < out_.size()) {
            ssize_t w = ::write(STDOUT_FILENO, out_.data() + off, out_.size() - off);
            if (w <= 0)
                break;
            off += (size_t)w;
        }
        out_.clear();
    }
    void on_eof() override { in_open_ = false; }

private:
    bool in_open_;
    bool crlf_ = false;
    bool echo_ = false;
    std::string out_;
};

class PtyConnection : public Connection {
public:
    std::string open(int port)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return std::string("cannot create a pseudo-terminal: ") + strerror(errno);
        const char *name = ptsname(master_);
        if (!name)
            return "cannot name the pseudo-terminal";
        // Keep the other end open: the master then never reports a hang-up
        // when host software closes and reopens the port.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ >= 0) {
            termios t;
            if (tcgetattr(slave_, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(slave_, TCSANOW, &t);
            }
        }
        set_nonblock(master_);
        fprintf(stderr, "voxa-sim: port %d is %s\n", port, name);
        return {};
    }
    ~PtyConnection() override
    {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    int read_fd() const override { return master_; }
    void write_byte(uint8_t b) override { out_.push_back((char)b); }
    void flush() override
    {
        if (!out_.empty()) {
            ssize_t w = ::write(master_, out_.data(), out_.size());
            // Nobody reading and the buffer full: the bytes are lost, as on a
            // cable with nothing at the other end.
            (void)w;
            out_.clear();
        }
    }
    void on_eof() override {}

private:
    int master_ = -1;
    int slave_ = -1;
    std::string out_;
};

class TcpConnection : public Connection {
public:
    std::string open(int port, int tcp_port)
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listen_ < 0)
            return std::string("cannot create a socket: ") + strerror(errno);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)tcp_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_, (sockaddr *)&a, sizeof a) != 0 || listen(listen_, 1) != 0)
            return "cannot listen on 127.0.0.1:" + std::to_string(tcp_port) + ": " + strerror(errno);
        set_nonblock(listen_);
        fprintf(stderr, "voxa-sim: port %d listens on 127.0.0.1:%d\n", port, tcp_port);
        return {};
    }
    ~TcpConnection() override
    {
        if (client_ >= 0) ::close(client_);
        if (listen_ >= 0) ::close(listen_);
    }
    int read_fd() const override { return client_; }
    int listen_fd() const override { return client_ < 0 ? listen_ : -1; }
    void on_listen() override
    {
        client_ = accept(listen_, nullptr, nullptr);
        if (client_ >= 0)
            set_nonblock(client_);
    }
    void write_byte(uint8_t b) override
    {
        if (client_ >= 0)
            out_.push_back((char)b);
    }
    void flush() override
    {
        if (client_ >= 0 && !out_.empty()) {
            ssize_t w = ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL);
            (void)w;
        }
        out_.clear();
    }
    void on_eof() override
    {
        ::close(client_);
        client_ = -1;
    }

private:
    int listen_ = -1;
    int client_ = -1;
    std::string out_;
};

} // namespace

LiveIo::LiveIo(Machine &m) : m_(m), sound_(std::make_unique<BeeperSound>(m.beeper)) {}

std::string LiveIo::open_window(int scale)
{
    window_ = std::make_unique<ScreenWindow>();
    return window_->open(scale);
}

// About 60 pictures a second, and the mouse looked at as often.
constexpr int64_t WINDOW_PERIOD_NS = 16 * 1000000LL;
LiveIo::~LiveIo() = default;

std::string LiveIo::open(int port, const PortMode &how)
{
    switch (how.kind) {
    case PortMode::NONE:
        conn_[port].reset();
        return {};
    case PortMode::STDIO:
        conn_[port] = std::make_unique<StdioConnection>();
        return {};
    case PortMode::PTY: {
        auto c = std::make_unique<PtyConnection>();
        std::string e = c->open(port);
        conn_[port] = std::move(c);
        return e;
    }
    case PortMode::TCP: {
        auto c = std::make_unique<TcpConnection>();
        std::string e = c->open(port, how.tcp_port);
        conn_[port] = std::move(c);
        return e;
    }
    }
    return "unknown port mode";
}

void LiveIo::port_output(int port, uint8_t byte)
{
    if (conn_[port])
        conn_[port]->write_byte(byte);
}

void LiveIo::poll_once(int timeout_ms, Time now)
{
    pollfd fds[4];
    int who[4];
    bool listening[4];
    int n = 0;
    for (int p = 0; p < 2; p++) {
        Connection *c = conn_[p].get();
        if (!c)
            continue;
        if (c->listen_fd() >= 0) {
            fds[n] = {c->listen_fd(), POLLIN, 0};
            who[n] = p;
            listening[n++] = true;
        }
        if (c->read_fd() >= 0 && m_.uart(p).line_pending() < INPUT_BACKLOG) {
            fds[n] = {c->read_fd(), POLLIN, 0};
            who[n] = p;
            listening[n++] = false;
        }
    }
    if (n == 0) {
        if (timeout_ms > 0)
            usleep((useconds_t)timeout_ms * 1000);
        return;
    }
    if (poll(fds, (nfds_t)n, timeout_ms) <= 0)
        return;
    for (int i = 0; i < n; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Connection *c = conn_[who[i]].get();
        if (listening[i]) {
            c->on_listen();
            continue;
        }
        uint8_t buf[512];
        ssize_t r = c->read_some(buf, sizeof buf);
        if (r > 0)
            m_.uart(who[i]).line_send(buf, (size_t)r, now);
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
            c->on_eof();
    }
}

Time LiveIo::pace(Time target)
{
    for (int p = 0; p < 2; p++)
        if (conn_[p])
            conn_[p]->flush();
    if (wall_start_ns_ < 0) {
        wall_start_ns_ = wall_ns();
        virt_start_ = m_.now();
    }
    for (;;) {
        if (stop_signal) {
            m_.request_stop(0);
            return m_.now();
        }
        int64_t virt_now = wall_ns() - wall_start_ns_ + (int64_t)virt_start_;
        if (virt_now < (int64_t)m_.now())
            virt_now = (int64_t)m_.now();
        // Input that arrives now enters the line at the wall-clock instant.
        size_t before = m_.uart(0).line_pending() + m_.uart(1).line_pending();
        int64_t ahead_ns = (int64_t)target - virt_now;
        if (window_ && wall_ns() - window_shown_ns_ >= WINDOW_PERIOD_NS) {
            window_shown_ns_ = wall_ns();
            if (!window_->update(m_)) {
                m_.request_stop(0);
                return m_.now();
            }
        }
        int64_t longest = window_ ? WINDOW_PERIOD_NS / 1000000 : 50;
        int timeout = ahead_ns > 0 ? (int)std::min<int64_t>((ahead_ns + 999999) / 1000000, longest) : 0;
        Time at = (Time)std::min<int64_t>(virt_now, (int64_t)target);
        poll_once(timeout, at);
        size_t after = m_.uart(0).line_pending() + m_.uart(1).line_pending();
        if (after != before)
            return at;
        if (ahead_ns <= 0)
            return target;
        if (wall_ns() - wall_start_ns_ + (int64_t)virt_start_ >= (int64_t)target)
            return target;
    }
}

void LiveIo::advance(Time now)
{
    sound_->advance(now);
    if (stop_signal)
        m_.request_stop(0);
}

} // namespace sim
