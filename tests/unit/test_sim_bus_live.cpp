// voxa-sim --bus as a program: what its command line refuses, and a live bus
// whose master is a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_files.h"

using namespace testfiles;

namespace {

// Runs the simulator as a separate process, once per refused command line and once as a live bus.
// The refusal table needs both exit status 2 and a fragment of the error text, so a failure for
// some other reason does not pass. The live test learns the terminal's path from the child's log,
// talks to it as to a serial port, then signals the child and reaps it.
TEST(BusProgram, RefusesWhatABusCannotDo)
{
    struct Case {
        const char *args;
        const char *script;
        const char *says;
    } cases[] = {
        {"--bus 3", "send \"vers\\r\"\n", "send1, expect1, baud1, break1"},
        {"--bus 3", "touch 10 10\n", "send1, expect1, baud1, break1"},
        {"--bus 2 --bus-address 0x31", "wait 1\n", "gives 1 addresses for 2 modules"},
        {"--bus 2 --bus-address 0x31,0x31", "wait 1\n", "given twice"},
        {"--bus 2 --bus-address 0x31,0xFF", "wait 1\n", "master's address"},
        {"--bus-address 0x31", "wait 1\n", "needs --bus"},
        {"--bus 2 --flash f.bin", "wait 1\n", "--flash and --card are for one module"},
        {"--bus 2 --eeprom ee.bin", "wait 1\n", "needs a %d"},
        {"--bus 2 --bus-sof ab --bus-address 0x31,0x32", "wait 1\n", "one character"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string out, err;
        EXPECT_EQ(run_voxa_sim(dir, c.args, c.script, out, err), 2) << c.args;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    }
}

// The master on a pseudo-terminal, as a host program on a USB RS-485
// adapter would see it: a frame to 32 is answered by 32 alone, and a stop
// signal ends the bus with every module.
TEST(BusProgram, LiveMasterOnAPseudoTerminal)
{
    TempDir dir;
    std::string log = dir.file("sim.log");
    pid_t pid = fork();
    if (pid == 0) {
        // Redirected before the exec, which keeps the descriptor, so the parent can read the
        // simulator's messages from the log.
        FILE *f = freopen(log.c_str(), "w", stderr);
        (void)f;
        std::string sim = voxa_sim();
        execl(sim.c_str(), sim.c_str(), "--bus", "3", "--bus-address", "0x31,0x32,0x3F",
              "--bus-port", "pty", (char *)nullptr);
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    std::string pty;
    // Up to 100 tries 50 ms apart, so about 5 s for the path to appear.
    for (int i = 0; i < 100 && pty.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string text = read_file(log);
        size_t at = text.find(" is /dev/");
        // The newline is required because the log may be read while the line is half written.
        // Skipping the 4 characters of " is " leaves a path that starts at "/dev/".
        size_t end = text.find('\n', at);
        if (at != std::string::npos && end != std::string::npos)
            pty = text.substr(at + 4, end - at - 4);
    }
    ASSERT_FALSE(pty.empty()) << read_file(log);
    int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Without raw mode the terminal could echo answers back to the bus, turn CR into newline and
    // hold input until a line ends.
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

    // Whatever the modules said at start-up is read and put aside first.
    auto read_for = [fd](int ms, const std::string &until) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // An empty `until` reads for the full time.
        while (std::chrono::steady_clock::now() < end &&
               (until.empty() || got.find(until) == std::string::npos)) {
            pollfd p{fd, POLLIN, 0};
            // The 20 ms limit lets the deadline be checked even when nothing arrives.
            if (poll(&p, 1, 20) > 0) {
                char buf[256];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, (size_t)n);
            }
        }
        return got;
    };
    read_for(600, "");
    std::string frame = "#32*eer 3e\r";
    ASSERT_EQ(write(fd, frame.data(), frame.size()), (ssize_t)frame.size());
    std::string got = read_for(3000, "#FF3E = 32\r");
    // Equality, not a search: a stray byte from another module fails too.
    EXPECT_EQ(got, "#FF3E = 32\r");
    close(fd);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by the signal itself would fail WIFEXITED, so the simulator has to handle
    // SIGTERM and exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(log).find("stopped"), std::string::npos) << read_file(log);
}

}   // namespace
