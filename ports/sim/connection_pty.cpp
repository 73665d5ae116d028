// A pseudo-terminal as a serial port: host software opens its other end as
// it would a USB serial adapter.
#include "ports/sim/connection.h"
#include "ports/sim/sockets.h"
#include "ports/sim/tty.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

class PtyConnection : public Connection {
public:
    // `rate`: the speed the terminal starts at, until its program sets one;
    // `link`: a symbolic link to make to it (empty: none).
    std::string open(int port, uint32_t rate, const std::string &link)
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
        // Programs are seen opening and closing the port, so that what the
        // last one left in the terminal settings is put right for the next
        // (when it leaves, and again when the next one comes).
        opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (opens_ >= 0 && inotify_add_watch(opens_, name, IN_OPEN | IN_CLOSE) < 0) {
            ::close(opens_);
            opens_ = -1;
        }
        set_nonblock(master_);
        // Packet mode tells us when the program on the other end has its
        // output stopped by the module's XOFF (software flow control in its
        // terminal settings): its driver then holds what it has queued, as
        // a serial port's driver stops its transmitter.
        int one = 1;
        packet_ = ioctl(master_, TIOCPKT, &one) == 0;
        name_ = name;
        if (!link.empty()) {
            std::string e = make_link(link);
            if (!e.empty())
                return e;
        }
        fprintf(stderr, "voxa-sim: port %d is %s\n", port, name);
        if (!link.empty())
            fprintf(stderr, "voxa-sim: port %d: %s links to it\n", port, link.c_str());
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
    // Watched for programs opening and closing the other end.
    int listen_fd() const override
    {
        return opens_;
    }
    void on_listen() override
    {
        alignas(inotify_event) char buf[1024];
        bool any = false;
        while (::read(opens_, buf, sizeof buf) > 0)
            any = true;
        if (any)
            restore_flow_chars();
    }
    ~PtyConnection() override
    {
        remove_link();
        if (opens_ >= 0)
            ::close(opens_);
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
    // A link to a pseudo-terminal is one voxa-sim made (this run's, or one
    // a run that was killed left behind); anything else at the path is the
    // user's and is left alone.
    static bool is_pty_link(const std::string &path, std::string &target)
    {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return false;
        char buf[256];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return false;
        target.assign(buf, (size_t)n);
        return target.rfind("/dev/pts/", 0) == 0;
    }
    // Made beside the path and renamed over it, so the path is a link to
    // this pty or what it was before, never missing or half made.
    std::string make_link(const std::string &path)
    {
        struct stat st {};
        std::string old;
        if (lstat(path.c_str(), &st) == 0 && !is_pty_link(path, old))
            return "pty:" + path + ": " + path +
                   " exists and is not a link to a pseudo-terminal; remove it or name "
                   "another path";
        std::string tmp = path + ".tmp" + std::to_string(getpid());
        ::unlink(tmp.c_str());
        if (symlink(name_.c_str(), tmp.c_str()) != 0)
            return "pty:" + path + ": cannot make a link: " + strerror(errno);
        if (rename(tmp.c_str(), path.c_str()) != 0) {
            std::string e = "pty:" + path + ": cannot make a link: " + strerror(errno);
            ::unlink(tmp.c_str());
            return e;
        }
        link_ = path;
        return {};
    }
    // Only while it still leads to this pty (not one a later run made).
    void remove_link()
    {
        std::string target;
        if (!link_.empty() && is_pty_link(link_, target) && target == name_)
            ::unlink(link_.c_str());
        link_.clear();
    }

    // The module stops and starts the host with DC3 and DC1. A program that
    // left them undefined (minicom does) would leave the next one, which
    // asks for software flow control, with none: its driver would never
    // stop for the module's XOFF. Nothing else is touched: a program that
    // has just opened the port may be setting its speed and flags.
    void restore_flow_chars()
    {
        termios t;
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
            return;
        if (t.c_cc[VSTART] == XON && t.c_cc[VSTOP] == XOFF)
            return;
        t.c_cc[VSTART] = XON;
        t.c_cc[VSTOP] = XOFF;
        tcsetattr(slave_, TCSANOW, &t);
    }

    static constexpr cc_t XON = 0x11, XOFF = 0x13;
    int master_ = -1;
    int opens_ = -1;   // inotify: the other end opened or closed
    std::string name_;   // the pty's path
    std::string link_;   // the link made to it
    int slave_ = -1;
    bool packet_ = false;
    bool stopped_ = false;
    std::string out_;
};

}   // namespace

std::unique_ptr<Connection> pty_connection(int port, uint32_t rate, const std::string &link,
                                           std::string &error)
{
    auto c = std::make_unique<PtyConnection>();
    error = c->open(port, rate, link);
    return c;
}

}   // namespace sim
