// A live voxa-sim on a pseudo-terminal: the speed the program on the other
// end sets with termios is the host side's rate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

    // The next program comes a moment later, as one does after a person has
    // left minicom, and finds the characters put back.
    bool restored = false;
    for (int i = 0; i < 60 && !restored; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sim.fd = open(sim.pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(sim.fd, 0);
        ASSERT_EQ(tcgetattr(sim.fd, &t), 0);
        restored = t.c_cc[VSTART] == 0x11 && t.c_cc[VSTOP] == 0x13;
        if (!restored)
            close(sim.fd);
    }
    ASSERT_TRUE(restored) << "start and stop characters left undefined";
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

namespace {

// pty:LINK: a link to the pseudo-terminal that host software can be
// configured with once, gone when voxa-sim ends; a path the user has put
// something else at is left alone and the run refused.
TEST(SimLinePty, ALinkLeadsToThePtyAndGoesAtTheEnd)
{
    TempDir dir;
    std::string link = dir.file("voxa0");
    struct Case {
        const char *before;   // what is at the link's path: "", "stale", "file", "userlink"
    } cases[] = {{""}, {"stale"}, {"file"}, {"userlink"}};
    for (const Case &c : cases) {
        std::string what = c.before;
        fs::remove(link);
        write_file(dir.file("mine.txt"), "my notes\n");
        if (what == "stale")
            fs::create_symlink("/dev/pts/99999", link);
        else if (what == "file")
            write_file(link, "my notes\n");
        else if (what == "userlink")
            fs::create_symlink(dir.file("mine.txt"), link);
        bool refused = what == "file" || what == "userlink";
        if (refused) {
            std::string cmd = "timeout 30 '" + voxa_sim() + "' --no-sound --port0 'pty:" + link +
                              "' < /dev/null > /dev/null 2> '" + dir.file("err") + "'";
            int status = std::system(cmd.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << what;
            EXPECT_NE(read_file(dir.file("err")).find("exists and is not a link"),
                      std::string::npos)
                << read_file(dir.file("err"));
            EXPECT_EQ(read_file(link), "my notes\n") << what;
            EXPECT_EQ(read_file(dir.file("mine.txt")), "my notes\n") << what;
            continue;
        }
        LiveModeSim sim(dir.file("sim.log"), "pty:" + link, {});
        ASSERT_FALSE(sim.where.empty()) << read_file(sim.log);
        ASSERT_TRUE(fs::is_symlink(link)) << what;
        EXPECT_EQ(fs::read_symlink(link).string(), sim.where) << what;
        int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // As a host program does: the first prompt first (bytes sent before
        // the module has set up its port are lost), then the question.
        std::string got;
        auto read_until = [&](const char *text) {
            for (int i = 0; i < 100 && got.find(text) == std::string::npos; i++) {
                pollfd p{fd, POLLIN, 0};
                char buf[256];
                ssize_t n = poll(&p, 1, 50) > 0 ? read(fd, buf, sizeof buf) : 0;
                if (n > 0)
                    got.append(buf, (size_t)n);
            }
        };
        read_until(">\r");
        ASSERT_EQ(write(fd, "vers\r", 5), 5);
        read_until("VOXA5 V");
        close(fd);
        EXPECT_NE(got.find("VOXA5 V"), std::string::npos) << what << ": " << got;
        sim.stop();   // SIGTERM
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << what;
    }
}

}   // namespace
