// A voxa-sim in live mode with its port 0 on a new pseudo-terminal, for tests
// that talk to it as host software does.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

struct LivePtySim {
    // `log` takes voxa-sim's standard error; `args` follow "--port0 pty
    // --no-sound". `pty` stays empty when no pseudo-terminal was named
    // within 5 s.
    LivePtySim(const std::string &log_file, const std::vector<std::string> &args) : log(log_file)
    {
        pid = fork();
        if (pid == 0) {
            FILE *f = freopen(log.c_str(), "w", stderr);
            (void)f;
            FILE *o = freopen("/dev/null", "w", stdout);
            (void)o;
            std::string sim = testfiles::voxa_sim();
            std::vector<const char *> argv = {sim.c_str(), "--port0", "pty", "--no-sound"};
            for (const std::string &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(sim.c_str(), const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        for (int i = 0; i < 100 && pty.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string text = testfiles::read_file(log);
            size_t at = text.find("port 0 is ");
            size_t end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos)
                pty = text.substr(at + 10, end - at - 10);
        }
    }
    ~LivePtySim()
    {
        stop();
    }
    LivePtySim(const LivePtySim &) = delete;
    LivePtySim &operator=(const LivePtySim &) = delete;
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
    std::string log, pty;
};
