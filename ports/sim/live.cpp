#include "ports/sim/live.h"

#include "ports/sim/audio.h"
#include "ports/sim/control.h"
#include "ports/sim/png_writer.h"
#include "ports/sim/window.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sim {

namespace {

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int)
{
    stop_signal = 1;
}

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

// Bytes taken from the computer but not yet clocked into the module: the
// byte on the wire and one in the sender's shift register, as a real line
// driver holds. Everything else stays with the sender, so that its reaction
// to the module's XOFF takes effect within the module's headroom.
constexpr size_t LINE_DRIVER_BYTES = 2;

// Output kept for a TCP client that has not connected yet (the banner and
// the first prompt, and whatever follows until it comes).
constexpr size_t TCP_EARLY_OUTPUT = 64 * 1024;

termios saved_tty;
bool tty_saved = false;

void restore_tty()
{
    if (tty_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
}

// The terminal speeds a program can set with termios, as rates.
struct SpeedRate {
    speed_t speed;
    uint32_t rate;
};
constexpr SpeedRate SPEEDS[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

uint32_t rate_of_speed(speed_t s)
{
    for (const SpeedRate &k : SPEEDS)
        if (k.speed == s)
            return k.rate;
    return 0;   // B0 (hang up) or unknown: no rate
}

bool speed_of_rate(uint32_t rate, speed_t &out)
{
    for (const SpeedRate &k : SPEEDS)
        if (k.rate == rate) {
            out = k.speed;
            return true;
        }
    return false;
}

}   // namespace

void install_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stop_signalled()
{
    return stop_signal != 0;
}

int64_t wall_clock_ns()
{
    return wall_ns();
}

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
    if (text == "pty") {
        out.kind = PortMode::PTY;
        return {};
    }
    if (text.rfind("tcp:", 0) == 0) {
        char *end = nullptr;
        long p = strtol(text.c_str() + 4, &end, 10);
        if (text.size() > 4 && *end == 0 && p >= 0 && p < 65536) {
            out.kind = PortMode::TCP;
            out.tcp_port = (int)p;
            return {};
        }
        return "'" + text +
               "': tcp: needs a port number 1-65535 (0: any free port), as in "
               "tcp:5000";
    }
    return "'" + text + "' is not a port mode (stdio, pty, tcp:PORT or none)";
}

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
    ~StdioConnection() override
    {
        flush();
        restore_tty();
    }
    int read_fd() const override
    {
        return in_open_ ? STDIN_FILENO : -1;
    }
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
    void on_eof() override
    {
        in_open_ = false;
    }
    bool finished() const override
    {
        return !in_open_;
    }

private:
    bool in_open_;
    bool crlf_ = false;
    bool echo_ = false;
    std::string out_;
};

class PtyConnection : public Connection {
public:
    // `rate`: the speed the terminal starts at, until its program sets one.
    std::string open(int port, uint32_t rate)
    {
        speed_t speed;
        if (!speed_of_rate(rate, speed))
            return "a pseudo-terminal cannot start at " + std::to_string(rate) +
                   " baud (not a terminal speed)";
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
                cfsetispeed(&t, speed);
                cfsetospeed(&t, speed);
                tcsetattr(slave_, TCSANOW, &t);
            }
        }
        set_nonblock(master_);
        // Packet mode tells us when the program on the other end has its
        // output stopped by the module's XOFF (software flow control in its
        // terminal settings): its driver then holds what it has queued, as
        // a serial port's driver stops its transmitter.
        int one = 1;
        packet_ = ioctl(master_, TIOCPKT, &one) == 0;
        fprintf(stderr, "voxa-sim: port %d is %s\n", port, name);
        return {};
    }
    short read_events() const override
    {
        return stopped_ ? POLLPRI : POLLIN;
    }
    ssize_t read_some(uint8_t *buf, size_t n) override
    {
        if (!packet_)
            return ::read(master_, buf, n);
        uint8_t pkt[1 + 512];
        if (stopped_)
            n = 0;   // only a status byte is wanted
        ssize_t r = ::read(master_, pkt, 1 + std::min(n, sizeof pkt - 1));
        if (r <= 0)
            return r;
        if (pkt[0] != TIOCPKT_DATA) {
            if (pkt[0] & TIOCPKT_STOP)
                stopped_ = true;
            if (pkt[0] & TIOCPKT_START)
                stopped_ = false;
            errno = EAGAIN;
            return -1;
        }
        memcpy(buf, pkt + 1, (size_t)(r - 1));
        if (r == 1) {
            errno = EAGAIN;
            return -1;
        }
        return r - 1;
    }
    ~PtyConnection() override
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    int read_fd() const override
    {
        return master_;
    }
    void write_byte(uint8_t b) override
    {
        out_.push_back((char)b);
    }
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
    // The master reads the terminal settings of the other end: the speed
    // the program there set (its output speed; a split speed is rare).
    uint32_t line_rate() override
    {
        termios t;
        if (tcgetattr(master_, &t) != 0)
            return 0;
        return rate_of_speed(cfgetospeed(&t));
    }

private:
    int master_ = -1;
    int slave_ = -1;
    bool packet_ = false;
    bool stopped_ = false;
    std::string out_;
};

class TcpConnection : public Connection {
public:
    std::string open(int port, int tcp_port)
    {
        port_ = port;
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listen_ < 0)
            return std::string("cannot create a socket: ") + strerror(errno);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Little queued on our side of the socket: the client's reaction to
        // XOFF then reaches the module in time. Set before listening, so that
        // accepted clients are offered the small window from the start.
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)tcp_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_, (sockaddr *)&a, sizeof a) != 0 || listen(listen_, 4) != 0)
            return "cannot listen on 127.0.0.1:" + std::to_string(tcp_port) + ": " +
                   strerror(errno);
        socklen_t len = sizeof a;
        getsockname(listen_, (sockaddr *)&a, &len);
        set_nonblock(listen_);
        fprintf(stderr, "voxa-sim: port %d listens on 127.0.0.1:%d\n", port, ntohs(a.sin_port));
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

LiveIo::LiveIo(Machine &m, bool sound) : m_(m)
{
    if (sound)
        sound_ = std::make_unique<BeeperSound>(m.beeper);
    // Someone watching the trace with tail -f sees each event as it happens.
    m_.trace.set_line_buffered(true);
}

std::string LiveIo::open_control(const std::string &where)
{
    control_ = std::make_unique<ControlServer>();
    return control_->open(where);
}

void LiveIo::screen_every(uint64_t ms, const std::string &png)
{
    screen_period_ = ms * 1000000ULL;
    screen_png_ = png;
    next_screen_ = m_.now();
}

std::string LiveIo::open_window(int scale, bool offscreen)
{
    window_ = std::make_unique<ScreenWindow>();
    return window_->open(scale, offscreen);
}

// About 60 pictures a second, and the mouse looked at as often.
constexpr int64_t WINDOW_PERIOD_NS = 16 * 1000000LL;
LiveIo::~LiveIo()
{
    for (auto &c : conn_)
        if (c)
            c->flush();
}

std::unique_ptr<Connection> open_connection(int port, const PortMode &how, uint32_t baud,
                                            std::string &error)
{
    error.clear();
    switch (how.kind) {
    case PortMode::NONE:
        return nullptr;
    case PortMode::STDIO:
        return std::make_unique<StdioConnection>();
    case PortMode::PTY: {
        auto c = std::make_unique<PtyConnection>();
        error = c->open(port, baud);
        return c;
    }
    case PortMode::TCP: {
        auto c = std::make_unique<TcpConnection>();
        error = c->open(port, how.tcp_port);
        return c;
    }
    }
    error = "unknown port mode";
    return nullptr;
}

std::string LiveIo::open(int port, const PortMode &how)
{
    std::string e;
    conn_[port] = open_connection(port, how, m_.uart(port).host_baud(), e);
    return e;
}

void LiveIo::port_output(int port, uint8_t byte)
{
    if (!conn_[port])
        return;
    conn_[port]->write_byte(byte);
    // Reply codes: a line of one of > ! # ^ ? alone. The first is the prompt
    // after start-up.
    last_output_[port] = m_.now();
    if (byte == '\r') {
        if (line_len_[port] == 1 && strchr(">!#^?", reply_char_[port]))
            replies_[port]++;
        line_len_[port] = 0;
    } else {
        if (line_len_[port] == 0)
            reply_char_[port] = (char)byte;
        line_len_[port]++;
    }
}

// A new speed on the far end's port counts from now on, before anything it
// sends after setting it.
void LiveIo::follow_rate(int port, Time now)
{
    uint32_t rate = conn_[port]->line_rate();
    if (rate != 0 && rate != m_.uart(port).host_baud())
        m_.uart(port).set_host_baud(rate, now);
}

void LiveIo::poll_once(int timeout_ms, Time now)
{
    std::vector<pollfd> fds;
    std::vector<int> who;
    std::vector<bool> listening;
    for (int p = 0; p < 2; p++) {
        Connection *c = conn_[p].get();
        if (!c)
            continue;
        if (c->listen_fd() >= 0) {
            fds.push_back({c->listen_fd(), POLLIN, 0});
            who.push_back(p);
            listening.push_back(true);
        }
        follow_rate(p, now);
        if (c->read_fd() >= 0 && m_.uart(p).line_pending() < LINE_DRIVER_BYTES) {
            fds.push_back({c->read_fd(), c->read_events(), 0});
            who.push_back(p);
            listening.push_back(false);
        }
    }
    size_t ports = fds.size();
    if (control_)
        control_->add_fds(fds);
    if (fds.empty()) {
        if (timeout_ms > 0)
            usleep((useconds_t)timeout_ms * 1000);
        return;
    }
    if (poll(fds.data(), (nfds_t)fds.size(), timeout_ms) <= 0)
        return;
    for (size_t i = 0; i < ports; i++) {
        if (!(fds[i].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)))
            continue;
        int p = who[i];
        Connection *c = conn_[p].get();
        if (listening[i]) {
            c->on_listen();
            continue;
        }
        uint8_t buf[LINE_DRIVER_BYTES];
        size_t room = LINE_DRIVER_BYTES - m_.uart(p).line_pending();
        ssize_t r = c->read_some(buf, room);
        if (r > 0) {
            follow_rate(p, now);
            m_.uart(p).line_send(buf, (size_t)r, now);
            last_activity_[p] = now;
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            c->on_eof();
        }
        if (c->take_hangup())
            m_.uart(p).line_clear();
    }
    if (control_) {
        std::vector<pollfd> rest(fds.begin() + (long)ports, fds.end());
        if (control_->serve(rest, m_, now))
            control_acted_ = true;
    }
}

// Standard input has ended: the run ends once the module has taken every
// line it got and answered each, or, for lines it answers with no reply
// code (or answers several with one), after a long silence.
void LiveIo::check_finished(Time now)
{
    for (int p = 0; p < 2; p++) {
        Connection *c = conn_[p].get();
        if (!c || !c->finished())
            continue;
        Uart &u = m_.uart(p);
        if (u.line_pending() != 0 || !u.tx_empty())
            continue;
        uint64_t lines = u.line_ends_read();
        bool answered = replies_[p] > 0 && replies_[p] - 1 >= lines;
        Time quiet = now - std::max(last_activity_[p], last_output_[p]);
        if ((answered && quiet >= FINISH_GRACE) || quiet >= FINISH_SILENCE) {
            for (auto &k : conn_)
                if (k)
                    k->flush();
            m_.request_stop(0);
        }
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
        int timeout =
            ahead_ns > 0 ? (int)std::min<int64_t>((ahead_ns + 999999) / 1000000, longest) : 0;
        Time at = (Time)std::min<int64_t>(virt_now, (int64_t)target);
        poll_once(timeout, at);
        size_t after = m_.uart(0).line_pending() + m_.uart(1).line_pending();
        if (after != before || control_acted_) {
            // A control step (a finger, a reset) acts at this instant.
            control_acted_ = false;
            return at;
        }
        if (ahead_ns <= 0)
            return target;
        if (wall_ns() - wall_start_ns_ + (int64_t)virt_start_ >= (int64_t)target)
            return target;
    }
}

void LiveIo::advance(Time now)
{
    if (sound_)
        sound_->advance(now);
    if (screen_period_ != 0 && now >= next_screen_) {
        // Written beside the file and renamed over it: a viewer that reloads
        // it sees the last whole picture.
        std::string tmp = screen_png_ + ".tmp";
        std::string e = write_png(tmp, m_.lcd.glass(panel_signals(m_.gpio, m_.contrast)).data(),
                                  Lcd::XSIZE, Lcd::YSIZE);
        if (e.empty() && rename(tmp.c_str(), screen_png_.c_str()) != 0)
            e = "cannot replace " + screen_png_ + ": " + strerror(errno);
        if (!e.empty()) {
            fprintf(stderr, "voxa-sim: --screen-every: %s\n", e.c_str());
            m_.request_stop(2);
        }
        next_screen_ = now - (now - next_screen_) % screen_period_ + screen_period_;
    }
    check_finished(now);
    if (stop_signal)
        m_.request_stop(0);
}

}   // namespace sim
