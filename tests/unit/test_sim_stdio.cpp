// voxa-sim in live mode with port 0 on standard input and output, fed from a
// pipe as a shell user does.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "test_files.h"

using namespace testfiles;

namespace {

// Bytes that are in the pipe before the module has started are kept until
// its first prompt, so each line is answered.
TEST(LiveStdio, APipedLineIsAnsweredAfterTheFirstPrompt)
{
    TempDir dir;
    struct Case {
        const char *port;
        const char *input;
        const char *answer;   // follows the start-up output
    } cases[] = {
        {"--port0 stdio", "vers\\r", "VOXA5 V"},
        {"--port0 stdio", "vers\\rbad-command\\r", "\r!\r"},
    };
    for (const Case &c : cases) {
        std::string cmd = "printf '" + std::string(c.input) + "' | timeout 60 '" + voxa_sim() +
                          "' --no-sound " + c.port + " > '" + dir.file("out") + "' 2> '" +
                          dir.file("err") + "'";
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.input;
        EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir.file("err"));
        std::string out = read_file(dir.file("out"));
        size_t prompt = out.find(">\r");
        ASSERT_NE(prompt, std::string::npos) << out;
        EXPECT_NE(out.find(c.answer, prompt + 2), std::string::npos) << c.input << ": " << out;
        // The pipe's bytes all went in: nothing is reported lost.
        EXPECT_EQ(read_file(dir.file("err")).find("lost"), std::string::npos);
        // Nobody is at a terminal to be told how to quit.
        EXPECT_EQ(read_file(dir.file("err")).find("Ctrl-C"), std::string::npos);
    }
}

// A person at a terminal is told under the first prompt how to quit and
// where to look next, once.
TEST(LiveStdio, APersonAtATerminalGetsOneHintAtTheFirstPrompt)
{
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string sim = voxa_sim();
        execl(sim.c_str(), sim.c_str(), "--no-sound", (char *)nullptr);
        _exit(127);
    }
    std::string seen;
    bool asked = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && seen.find("VOXA5 V") == std::string::npos) {
        // Once the hint is out, a command's answer shows that none follows it.
        if (!asked && seen.find("Ctrl-C") != std::string::npos) {
            ASSERT_EQ(write(master, "vers\r", 5), 5);
            asked = true;
        }
        pollfd p{master, POLLIN, 0};
        char buf[512];
        ssize_t n = poll(&p, 1, 50) > 0 ? read(master, buf, sizeof buf) : 0;
        if (n > 0)
            seen.append(buf, (size_t)n);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
    size_t prompt = seen.find(">"), hint = seen.find("Ctrl-C quits");
    ASSERT_NE(hint, std::string::npos) << seen;
    EXPECT_LT(prompt, hint) << seen;
    EXPECT_NE(seen.find("--window", hint), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Ctrl-C", hint + 1), std::string::npos) << seen;
    EXPECT_NE(seen.find("VOXA5 V", hint), std::string::npos) << seen;
}

}   // namespace
