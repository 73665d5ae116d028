// voxa-sim's port 0 on a TCP port, met by clients that come and go: each new
// client gets a clean line both ways.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "live_pty_sim.h"
#include "test_files.h"

using namespace testfiles;

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, (sockaddr *)&a, sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

void send_text(int fd, const std::string &text)
{
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
}

// What arrives on `fd` until it ends with `until` (or the client is told
// off, or `ms` pass).
std::string read_until(int fd, const std::string &until, int ms = 5000)
{
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (got.size() >= until.size() &&
            got.compare(got.size() - until.size(), until.size(), until) == 0)
            break;
        if (got.find("already has a client") != std::string::npos)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, (size_t)n);
    }
    return got;
}

const std::string VERS = "VOXA5 V1.2.0 WVGA \"VGG8048_PVLED\"\r>\r";

class TcpPort : public ::testing::Test {
protected:
    TempDir dir;
    LiveModeSim sim{dir.file("sim.log"), "tcp:0", {}};
    int port() const
    {
        return atoi(sim.where.c_str());
    }
    // The first client takes the start-up output.
    void first_client()
    {
        ASSERT_GT(port(), 0) << read_file(sim.log);
        int fd = connect_to(port());
        ASSERT_GE(fd, 0);
        std::string start = read_until(fd, ">\r", 20000);
        ASSERT_NE(start.find(">\r"), std::string::npos) << start;
        close(fd);
    }
};

// A client that connects again right after closing finds the port free.
TEST_F(TcpPort, AClientThatLeftFreesThePortAtOnce)
{
    first_client();
    for (int i = 0; i < 20; i++) {
        int fd = connect_to(port());
        ASSERT_GE(fd, 0);
        send_text(fd, "vers\r");
        std::string got = read_until(fd, VERS);
        EXPECT_EQ(got, VERS) << "connection " << i;
        close(fd);
    }
}

// A client leaves in the middle of a long answer, another half way through
// typing a line: the next client gets neither the rest of that answer nor
// the half line joined to its own first one.
TEST_F(TcpPort, ANewClientGetsNoneOfTheLastOnesAnswerOrLine)
{
    first_client();
    struct Case {
        const char *leaves_with;   // what the client that leaves sends
        size_t reads;   // how much of the answer it reads first
    } cases[] = {
        {"*eed\r", 40},   // an EEPROM dump of some 600 bytes
        {"ve", 0},
        {"*eed\r*ee", 40},
    };
    for (const Case &c : cases) {
        int a = connect_to(port());
        ASSERT_GE(a, 0);
        send_text(a, c.leaves_with);
        std::string part;
        while (part.size() < c.reads) {
            std::string more = read_until(a, "\r", 2000);
            ASSERT_FALSE(more.empty()) << c.leaves_with;
            part += more;
        }
        close(a);
        int b = connect_to(port());
        ASSERT_GE(b, 0);
        send_text(b, "vers\r");
        EXPECT_EQ(read_until(b, VERS), VERS) << "after " << c.leaves_with;
        close(b);
    }
}

// Port 1 and the bus master's port are the same kind of TCP port: a client
// that closes and connects again at once is taken each time.
TEST(TcpPorts, EveryTcpPortIsFreeAsSoonAsItsClientLeaves)
{
    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"--no-sound", "--port0", "none", "--port1", "tcp:0"}, "port 1 listens on 127.0.0.1:"},
        {{"--bus", "2", "--bus-port", "tcp:0"}, "port 1 listens on 127.0.0.1:"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        LiveModeSim sim(dir.file("sim.log"), c.args, c.says);
        int port = atoi(sim.where.c_str());
        ASSERT_GT(port, 0) << read_file(sim.log);
        for (int i = 0; i < 20; i++) {
            int fd = connect_to(port);
            ASSERT_GE(fd, 0);
            send_text(fd, "x");
            // A client turned away is told at once and disconnected.
            std::string got = read_until(fd, "\n", 100);
            EXPECT_EQ(got.find("already has a client"), std::string::npos)
                << c.says << " connection " << i;
            close(fd);
        }
        EXPECT_EQ(read_file(sim.log).find("turned away"), std::string::npos) << read_file(sim.log);
    }
}

}   // namespace
