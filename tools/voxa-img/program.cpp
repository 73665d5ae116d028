// voxa-img program: talks to the module's command line over a serial port,
// a pseudo-terminal or TCP, erases the 64 KB units the image needs, streams
// it (bdld, paced by the module's XON/XOFF, or xmp lines answered by "p>"
// prompts) and checks it range by range with the module's checksum command.
#include "program.h"

#include "firmware/content/image_layout.h"
#include "host/files/host_files.h"
#include "input_files.h"
#include "progress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace voxaimg {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// The erase step. Units are counted from the start of the flash, where the image begins.
constexpr uint32_t kUnit = 0x10000;
constexpr uint32_t kCheckSpan = 8192;
// Data bytes in one xmp line. Encoding at most doubles a byte, so a line with its carriage return
// has at most 2 x 128 + 1 = 257 characters.
constexpr uint32_t kXmpBytes = 128;

using Clock = std::chrono::steady_clock;

// Ends the run: helpers throw it from any depth, and runProgram catches it, prints the text and
// returns 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// termios wants its own B constants, not the plain number. A rate outside this list fails instead
// of falling back to another speed.
speed_t speedFor(uint32_t baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        throw Failure("baud rate " + std::to_string(baud) + " is not supported here");
    }
}

// The connection to the module, serial or TCP, over one non-blocking descriptor that it owns. What
// arrives goes through pollIn, which takes out XON and XOFF and adds the rest to rx_; waitFor then
// consumes rx_ from the front. Sending also polls for input, so a stop request is noticed while
// data is going out.
class Link {
public:
    Link(const ProgramOptions &o) : timeout_(o.replyTimeout)
    {
        if (o.port.rfind("tcp:", 0) == 0)
            openTcp(o.port.substr(4));
        else
            openSerial(o.port, o.baud);
    }
    ~Link()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    // Sends all `n` bytes, going on after a partial write. It does not look at held_: short
    // commands go out at once, and data that must respect XOFF goes through sendPaced.
    void write(const uint8_t *p, size_t n)
    {
        while (n > 0) {
            pollIn(0);
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    waitWritable();
                    continue;
                }
                throw Failure(std::string("writing to the module failed: ") + strerror(errno));
            }
            p += w;
            n -= (size_t)w;
        }
    }
    // Bytes written that the line's kernel buffers still hold (not yet sent,
    // or for TCP not yet acknowledged).
    size_t queued() const
    {
        int n = 0;
        // A line that cannot report its queue counts as empty, so loops that wait for it to drain
        // end at once.
        return ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0 ? (size_t)n : 0;
    }
    // Waits up to `ms` for the module's bytes (XON/XOFF, text).
    void pollFor(int ms)
    {
        pollIn(ms);
    }

    void send(const std::string &s)
    {
        write(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }

    // Sends data while the module lets us: stops at its XOFF until its XON.
    void sendPaced(const uint8_t *p, size_t n)
    {
        size_t at = 0;
        // Time of the last block sent. It is renewed after each block, so the time-out limits one
        // single hold, not the whole transfer.
        auto quiet = Clock::now();
        while (at < n) {
            pollIn(0);
            if (held_) {
                pollIn(50);
                if (seconds(Clock::now() - quiet) > timeout_)
                    throw Failure("the module held the line (XOFF) for more than " +
                                  std::to_string((int)timeout_) + " s");
                continue;
            }
            // Small blocks, so that held_ is looked at again after at most 16 bytes; once an XOFF
            // has been read, no more than the current block still goes out.
            size_t k = std::min<size_t>(16, n - at);
            write(p + at, k);
            at += k;
            quiet = Clock::now();
        }
    }

    // Text up to and including `what` (or one of the failure marks), or a
    // time-out. Returns the text received.
    std::string waitFor(const std::string &what, double seconds_ = -1)
    {
        double limit = seconds_ > 0 ? seconds_ : timeout_;
        auto start = Clock::now();
        for (;;) {
            // What follows the match stays in rx_ for the next call: with "p>\rab" and "p>\r"
            // awaited, "ab" is left. That lets a reply which came early be found later.
            size_t at = rx_.find(what);
            if (at != std::string::npos) {
                std::string got = rx_.substr(0, at + what.size());
                rx_.erase(0, at + what.size());
                return got;
            }
            // A failure reply is "!" at the start of a line (or after ">").
            size_t bang = rx_.find("!\r");
            // Skips a "!" that merely ends a line of text: "done!\r" is no refusal, while "!\r" at
            // the start of rx_, or after a carriage return or ">", is one.
            while (bang != std::string::npos && bang != 0 && rx_[bang - 1] != '\r' &&
                   rx_[bang - 1] != '>')
                bang = rx_.find("!\r", bang + 1);
            if (bang != std::string::npos) {
                std::string got = rx_.substr(0, bang + 2);
                rx_.erase(0, bang + 2);
                throw Failure("the module refused: " + printable(got));
            }
            double left = limit - seconds(Clock::now() - start);
            if (left <= 0)
                throw Failure("no answer \"" + printable(what) + "\" from the module within " +
                              std::to_string((int)limit) + " s (got \"" + printable(rx_) + "\")");
            // Waits at most about 200 ms at a time and never past the limit by more than a moment.
            // The extra 1 keeps the wait above zero, which would make the loop spin when under a
            // millisecond is left.
            pollIn((int)std::min(200.0, left * 1000) + 1);
        }
    }

    // Collects input for 0.3 s and throws it away, so that old output is not taken for the answer
    // to the next command. XON and XOFF received meanwhile still count.
    void drain()
    {
        auto start = Clock::now();
        while (seconds(Clock::now() - start) < 0.3)
            pollIn(50);
        rx_.clear();
    }

    // Makes module output fit for an error message: a carriage return becomes \r, and other bytes
    // outside 0x20 to 0x7E become hex, so 0x07 shows as \x07.
    static std::string printable(const std::string &s)
    {
        std::string out;
        for (unsigned char c : s) {
            if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c >= 0x7F) {
                char b[8];
                snprintf(b, sizeof b, "\\x%02X", c);
                out += b;
            } else
                out += (char)c;
        }
        return out;
    }

private:
    static double seconds(Clock::duration d)
    {
        return std::chrono::duration<double>(d).count();
    }

    void openSerial(const std::string &path, uint32_t baud)
    {
        // O_NOCTTY keeps the port from becoming this process's controlling terminal, and
        // O_NONBLOCK keeps open() from waiting for a carrier signal.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            throw Failure("cannot open " + path + ": " + strerror(errno));
        termios t{};
        // Something that is not a terminal fails this call and is used as it is, without line
        // settings.
        if (tcgetattr(fd_, &t) == 0) {
            // Raw mode: the image is binary, and the terminal layer must not echo, translate or
            // interpret its bytes.
            cfmakeraw(&t);
            speed_t s = speedFor(baud);
            cfsetispeed(&t, s);
            cfsetospeed(&t, s);
            // Ignore the modem control lines and enable the receiver.
            t.c_cflag |= CLOCAL | CREAD;
            t.c_iflag &= ~(IXON | IXOFF | IXANY);   // the flow control bytes are ours to read
            tcsetattr(fd_, TCSANOW, &t);
        }
    }

    void openTcp(const std::string &where)
    {
        // Splits at the last colon, so a host may contain colons itself: "::1:5000" gives host
        // "::1" and port "5000".
        size_t colon = where.rfind(':');
        if (colon == std::string::npos)
            throw Failure("--port tcp:HOST:PORT expected, got tcp:" + where);
        std::string host = where.substr(0, colon), port = where.substr(colon + 1);
        addrinfo hints{}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
        if (e != 0)
            throw Failure("cannot resolve " + where + ": " + gai_strerror(e));
        // Tries the resolved addresses in turn until one connects. fd_ goes back to -1 after each
        // failure, which is how the test after the loop knows that none did.
        for (addrinfo *a = res; a != nullptr; a = a->ai_next) {
            fd_ = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (fd_ >= 0 && connect(fd_, a->ai_addr, a->ai_addrlen) == 0)
                break;
            if (fd_ >= 0)
                close(fd_);
            fd_ = -1;
        }
        freeaddrinfo(res);
        if (fd_ < 0)
            throw Failure("cannot connect to " + where + ": " + strerror(errno));
        // Made non-blocking only now, so that connect() above could simply wait for its result.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // Lines and prompts go back and forth one at a time: no coalescing.
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    // Waits up to 50 ms for room to write, then takes input as well: an XOFF must not lie unread
    // while the output is stuck.
    void waitWritable()
    {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 50);
        pollIn(0);
    }

    // Takes what the module sent; its XON/XOFF bytes steer sendPaced.
    void pollIn(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return;
        // A hang-up with data still waiting is not an error yet; the last bytes are read first,
        // and a later call reports the closed port.
        if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN))
            throw Failure("the module's port closed");
        uint8_t buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n == 0)
            throw Failure("the module's port closed");
        for (ssize_t i = 0; i < n; i++) {
            // The two flow control bytes are removed wherever they occur, even inside a reply, so
            // waitFor can match plain text.
            if (buf[i] == kXoff)
                held_ = true;
            else if (buf[i] == kXon)
                held_ = false;
            else
                rx_ += (char)buf[i];
        }
    }

    int fd_ = -1;
    double timeout_;
    bool held_ = false;
    std::string rx_;
};

// Shows progress on stderr: one line redrawn in place on a terminal, otherwise a new line for each
// tenth reached, which keeps log files short. The two texts are stored as pointers and must
// outlive the object.
class Progress {
public:
    Progress(const char *what, uint64_t total, const char *unit = "bytes")
        : what_(what), unit_(unit), total_(total), tty_(isatty(STDERR_FILENO)), start_(Clock::now())
    {}

    // `done`: what the module has acknowledged so far.
    void update(uint64_t done)
    {
        double t = std::chrono::duration<double>(Clock::now() - start_).count();
        // 300000 of 1000000 bytes gives 3. The clamp keeps the figure at 10 or below, and a total
        // of zero counts as complete instead of dividing by it.
        int tenth = total_ ? (int)(std::min(done, total_) * 10 / total_) : 10;
        if (tty_)
            std::cerr << "\r" << progressLine(what_, unit_, done, total_, t, true) << " "
                      << std::flush;
        else if (tenth != lastTenth_) {
            lastTenth_ = tenth;
            std::cerr << progressLine(what_, unit_, done, total_, t, false) << "\n";
        }
    }
    void finish()
    {
        if (tty_)
            std::cerr << "\n";
    }

private:
    const char *what_;
    const char *unit_;
    uint64_t total_;
    bool tty_;
    Clock::time_point start_;
    // Starts below any real tenth, so the first update prints even at 0.
    int lastTenth_ = -1;
};

std::vector<uint8_t> readImage(const std::string &path)
{
    std::vector<uint8_t> bytes;
    std::string e = hostfiles::read_regular(path, kMaxInputBytes, bytes, "the image file");
    if (!e.empty())
        throw Failure(e);
    // The magic is stored low byte first, so 0xFEEB appears in the file as EB FE. The length is
    // tested before the bytes are looked at.
    if (bytes.size() < IMAGE_HEADER || (bytes[0] | bytes[1] << 8) != IMAGE_MAGIC)
        throw Failure(path + " is not an image (no 0xFEEB magic at its start)");
    return bytes;
}

// Sends the image as raw bytes in one stream. The command announces the exact length, the first
// reply must come before any data, and the last reply comes when the module has taken everything.
void programBdld(Link &link, const std::vector<uint8_t> &img)
{
    link.send("bdld 4 0 " + std::to_string(img.size()) + " 3000\r");
    link.waitFor(">\r");
    Progress bar("programming", img.size());
    constexpr size_t step = 1024;
    for (size_t at = 0; at < img.size(); at += step) {
        size_t n = std::min(step, img.size() - at);
        link.sendPaced(img.data() + at, n);
        // Counts only what has left the line's buffers: after 4096 bytes written with 1000 still
        // queued, the bar shows 3096.
        bar.update(at + n - std::min<size_t>(at + n, link.queued()));
    }
    // The line's buffers still hold the end of the image: the module takes it
    // at its own pace.
    size_t last = 0;
    // `still` counts polls in a row without any change in the queue. With 100 polls of up to 100
    // ms, a stuck line is given up after about 10 s, while any movement starts the count again.
    for (int still = 0; still < 100 && (last = link.queued()) > 0; ) {
        bar.update(img.size() - std::min(img.size(), last));
        link.pollFor(100);
        still = link.queued() == last ? still + 1 : 0;
    }
    bar.update(img.size());
    bar.finish();
    // The closing reply, with a limit of its own because the data has already been handed over.
    link.waitFor(">\r", 10);
}

// Sends the image as encoded lines, each answered by a prompt. For 300 bytes the lines start at 0,
// 128 and 256: the second line is followed by the wait for the first one's prompt, the third by
// the wait for the second's, and the wait after the loop covers the third.
void programXmp(Link &link, const std::vector<uint8_t> &img)
{
    link.send("xmp 0 0 0\r");
    Progress bar("programming", img.size());
    // One line ahead of the prompts: the module finds the next line waiting
    // when it has programmed one, and two lines (at most 2 x 257 characters,
    // mostly far fewer) leave room in its receive ring; its XOFF is honoured
    // all the same.
    link.waitFor("p>\r");
    for (size_t at = 0; at < img.size(); at += kXmpBytes) {
        size_t n = std::min<size_t>(kXmpBytes, img.size() - at);
        std::string line = encodeXmpLine(img.data() + at, n) + "\r";
        link.sendPaced(reinterpret_cast<const uint8_t *>(line.data()), line.size());
        if (at != 0) {
            link.waitFor("p>\r");
            bar.update(at);   // every line before this one is programmed
        }
    }
    link.waitFor("p>\r");
    bar.update(img.size());
    bar.finish();
    // Ends the transfer. A space followed by Q is not a pair that encodeXmpLine produces, and a
    // data space is doubled, so image bytes cannot be mistaken for it.
    link.send(" Q\r");
    std::string tail = link.waitFor(">\r", 120);
    // These reports come as ordinary text before the final ">", without the "!" that waitFor
    // treats as a refusal, so they are searched for here.
    if (tail.find("Cannot write") != std::string::npos ||
        tail.find("overflowed") != std::string::npos || tail.find("failed") != std::string::npos)
        throw Failure("the module stopped the transfer: " + Link::printable(tail));
}

}   // namespace

// Replaces bytes that cannot travel raw in a line by a space and a second character; the space
// itself is doubled to stay distinct. A raw carriage return would end the line early, and raw 0x11
// or 0x13 would act as flow control. The bytes 41 0D 00 become "A R 0"; values not listed pass
// unchanged, including those above 0x7F.
std::string encodeXmpLine(const uint8_t *data, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; i++) {
        switch (data[i]) {
        case 0x20:
            out += "  ";
            break;
        case 0x00:
            out += " 0";
            break;
        case 0x08:
            out += " B";
            break;
        case 0x0A:
            out += " N";
            break;
        case 0x0D:
            out += " R";
            break;
        case 0x11:
            out += " X";
            break;
        case 0x13:
            out += " Y";
            break;
        case 0x1B:
            out += " [";
            break;
        default:
            out += (char)data[i];
            break;
        }
    }
    return out;
}

// Bitwise CRC, low bit first, starting at 0xFFFF. It has to agree with the module's checksum
// command, or verification fails on good data. No data gives 0xFFFF, and a single zero byte gives
// 0x40BF.
uint16_t crc16(const uint8_t *data, size_t count)
{
    uint16_t c = 0xFFFF;
    for (size_t i = 0; i < count; i++) {
        c ^= data[i];
        for (int b = 0; b < 8; b++)
            c = (c & 1) ? (uint16_t)((c >> 1) ^ 0xA001) : (uint16_t)(c >> 1);
    }
    return c;
}

// Checks the image, asks for the flash size, erases, programs and verifies, in that order. The
// image is read before the port is opened, so a bad file never reaches the module. Returns 0 only
// after every span has matched, and 1 on a Failure.
int runProgram(const std::string &imagePath, const ProgramOptions &o)
{
    try {
        if (o.method != "bdld" && o.method != "xmp")
            throw Failure("--method must be bdld or xmp");
        std::vector<uint8_t> img = readImage(imagePath);
        Link link(o);
        link.send("\r");
        // Discards whatever the bare carriage return brought up, so that the next wait sees the
        // answer to xma.
        link.drain();

        link.send("xma\r");
        std::string sizes = link.waitFor(">\r");
        unsigned long flashSize = 0, sectorSize = 0, extSize = 0;
        // The figures are the line before the reply.
        std::string body = sizes.substr(0, sizes.size() - 2);
        // The search starts before the body's own closing carriage return. In "xma\r8388608 65536
        // 0\r" it finds the one after "xma", leaving the line with the three numbers.
        size_t nl = body.find_last_of("\r", body.size() - 2);
        std::string last = body.substr(nl == std::string::npos ? 0 : nl + 1);
        if (sscanf(last.c_str(), "%lu %lu %lu", &flashSize, &sectorSize, &extSize) != 3 ||
            flashSize == 0)
            throw Failure("the module's xma answer was not understood: " + Link::printable(sizes));
        // Tested before the erase, so an image that is too large leaves the old contents in place.
        if (img.size() > flashSize)
            throw Failure("the image has " + std::to_string(img.size()) +
                          " bytes; the module's data flash holds " + std::to_string(flashSize));

        // Erase the 64 KB units the image covers (a larger sector goes whole).
        uint32_t units = (uint32_t)((img.size() + kUnit - 1) / kUnit);
        // The loop's stride, so that a large sector is erased once and not once per unit: a
        // 262144-byte sector gives 4, and units 0, 4, 8 are named. Sectors of 64 KB or less give
        // 1.
        uint32_t perSector = sectorSize > kUnit ? (uint32_t)(sectorSize / kUnit) : 1;
        // More than 64 units means an image above 4194304 bytes. One command without a unit number
        // then erases everything, with a longer time limit.
        if (units > 64) {
            std::cerr << "erasing the whole data flash\n";
            link.send("xmc FEEB\r");
            link.waitFor(" done\r>\r", 120);
        } else {
            Progress bar("erasing", units, "64 KB units");
            for (uint32_t u = 0; u < units; u += perSector) {
                link.send("xmc FEEB " + std::to_string(u) + "\r");
                link.waitFor(" done\r>\r", 30);
                // Capped, since the last sector may reach past the image: with 6 units and a
                // stride of 4, the second step shows 6, not 8.
                bar.update(std::min(units, u + perSector));
            }
            bar.finish();
        }

        if (o.method == "bdld")
            programBdld(link, img);
        else
            programXmp(link, img);

        Progress bar("verifying", img.size());
        for (size_t at = 0; at < img.size(); at += kCheckSpan) {
            size_t n = std::min<size_t>(kCheckSpan, img.size() - at);
            char cmd[64];
            // Both addresses are hexadecimal and the end is inclusive. A 10000-byte image is
            // checked as 0 to 1FFF, then 2000 to 270F.
            snprintf(cmd, sizeof cmd, "*CEXT %zX %zX\r", at, at + n - 1);
            link.send(cmd);
            std::string got = link.waitFor(">\r");
            unsigned value = 0;
            // Reads the number after the last "0x", so any text before it in the reply does no
            // harm.
            size_t p = got.rfind("0x");
            if (p == std::string::npos || sscanf(got.c_str() + p, "0x%X", &value) != 1)
                throw Failure("the checksum answer was not understood: " + Link::printable(got));
            uint16_t want = crc16(img.data() + at, n);
            // `value` is compared at full width; cutting it to 16 bits first could turn a wrong
            // answer into a match.
            if (value != want) {
                char msg[160];
                snprintf(msg, sizeof msg,
                         "verify failed: bytes 0x%zX-0x%zX read back with checksum 0x%04X, "
                         "the image has 0x%04X",
                         at, at + n - 1, value, want);
                throw Failure(msg);
            }
            bar.update(at + n);
        }
        bar.finish();
        std::cerr << "programmed and verified " << img.size() << " bytes\n";
        return 0;
    } catch (const Failure &e) {
        // The leading newline moves the message off a progress line that was still being redrawn.
        std::cerr << "\nvoxa-img program: " << e.what() << "\n";
        return 1;
    }
}

}   // namespace voxaimg
