// A live voxa-sim on a pseudo-terminal: the speed the program on the other
// end sets with termios is the host side's rate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "live_pty_sim.h"
#include "test_files.h"

using namespace testfiles;

namespace {

struct PtySim : LivePtySim {
    explicit PtySim(const TempDir &dir) : LivePtySim(dir.file("sim.log"), {})
    {
        if (!pty.empty())
            fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    }
    ~PtySim()
    {
        if (fd >= 0)
            close(fd);
    }
    void set_speed(speed_t s)
    {
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    }
    void send(const std::string &s)
    {
        ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size());
    }
    // What arrives until `until` is in it, or `ms` have passed.
    std::string read_for(int ms, const std::string &until = "")
    {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!until.empty() && got.find(until) != std::string::npos)
                break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[512];
                ssize_t r = read(fd, buf, sizeof buf);
                if (r > 0)
                    got.append(buf, (size_t)r);
            }
        }
        return got;
    }
    int fd = -1;
};

TEST(SimLinePty, TerminalSpeedIsTheHostRate)
{
    TempDir dir;
    PtySim sim(dir);
    ASSERT_GE(sim.fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(sim.fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B115200);   // the pty starts at the module's rate
    ASSERT_NE(sim.read_for(5000, ">\r").find(">\r"), std::string::npos);

    // The program sets 9600: the module at 115200 gets garbage, no line
    // end, and answers nothing.
    sim.set_speed(B9600);
    sim.send("vers\r");
    EXPECT_EQ(sim.read_for(300), "");

    // Back at 115200: a CR ends the garbage line, the next line is answered.
    sim.set_speed(B115200);
    sim.send("\r");
    EXPECT_EQ(sim.read_for(2000, "!\r"), "!\r");
    sim.send("vers\r");
    EXPECT_NE(sim.read_for(2000, ">\r").find("VOXA5 V"), std::string::npos);
}

// A terminal program that leaves the start and stop characters undefined
// (as minicom does) and closes: the next program, which asks the driver for
// XON/XOFF, is still stopped by the module's XOFF and loses no line.
TEST(SimLinePty, FlowControlHoldsAfterAProgramUndefinedItsCharacters)
{
    TempDir dir;
    PtySim sim(dir);
    ASSERT_GE(sim.fd, 0);
    ASSERT_NE(sim.read_for(5000, ">\r").find(">\r"), std::string::npos);
    termios t;
    ASSERT_EQ(tcgetattr(sim.fd, &t), 0);
    t.c_cc[VSTART] = _POSIX_VDISABLE;
    t.c_cc[VSTOP] = _POSIX_VDISABLE;
    ASSERT_EQ(tcsetattr(sim.fd, TCSANOW, &t), 0);
    close(sim.fd);

    sim.fd = open(sim.pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(sim.fd, 0);
    ASSERT_EQ(tcgetattr(sim.fd, &t), 0);
    cfmakeraw(&t);
    t.c_iflag |= IXON;
    ASSERT_EQ(tcsetattr(sim.fd, TCSANOW, &t), 0);
    // Far more than the module takes in one go: it must stop the sender.
    const std::string line = "*R 0\r";
    const int lines = 400;
    std::string burst;
    for (int i = 0; i < lines; i++)
        burst += line;
    std::string got;
    size_t sent = 0;
    int answered = 0;
    auto now = [] { return std::chrono::steady_clock::now(); };
    auto end = now() + std::chrono::seconds(30), last = now();
    while (answered < lines && now() < end && now() - last < std::chrono::seconds(2)) {
        if (sent < burst.size()) {
            ssize_t w = write(sim.fd, burst.data() + sent, burst.size() - sent);
            if (w > 0)
                sent += (size_t)w;
        }
        std::string more = sim.read_for(20);
        if (!more.empty())
            last = now();
        got += more;
        for (size_t at = got.find(">\r"); at != std::string::npos; at = got.find(">\r")) {
            answered++;
            got.erase(0, at + 2);
        }
    }
    EXPECT_EQ(answered, lines) << "of " << lines << " lines; " << sent << " bytes sent";
}

}   // namespace
