// A voxa-sim in live mode with its port 0 on a new pseudo-terminal or a TCP
// port, for tests that talk to it as host software does.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

// voxa-sim in live mode with its port 0 connected as `mode` says ("pty",
// "pty:LINK", "tcp:0", "rfc2217:0"); `where` is the pseudo-terminal's path or
// the TCP port number as voxa-sim named it on standard error (empty when it
// named none within 5 s).
struct LiveModeSim {
    // `log` takes voxa-sim's standard error; `args` follow "--port0 MODE
    // --no-sound".
    LiveModeSim(const std::string &log_file, const std::string &mode,
                const std::vector<std::string> &args)
        : LiveModeSim(log_file, with_port0(mode, args),
                      mode.rfind("pty", 0) == 0 ? "port 0 is " : "port 0 listens on 127.0.0.1:")
    {}
    // voxa-sim with `args` as they are; `where` is what follows `says` on
    // its standard error.
    LiveModeSim(const std::string &log_file, const std::vector<std::string> &args,
                const std::string &says)
        : log(log_file)
    {
        pid = fork();
        if (pid == 0) {
            FILE *f = freopen(log.c_str(), "w", stderr);
            (void)f;
            FILE *o = freopen("/dev/null", "w", stdout);
            (void)o;
            std::string sim = testfiles::voxa_sim();
            std::vector<const char *> argv = {sim.c_str()};
            for (const std::string &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(sim.c_str(), const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        for (int i = 0; i < 100 && where.empty(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string text = testfiles::read_file(log);
            size_t at = text.find(says);
            size_t end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos)
                where = text.substr(at + says.size(), end - at - says.size());
        }
    }
    ~LiveModeSim()
    {
        stop();
    }
    LiveModeSim(const LiveModeSim &) = delete;
    LiveModeSim &operator=(const LiveModeSim &) = delete;
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
    std::string log, where;

private:
    static std::vector<std::string> with_port0(const std::string &mode,
                                               const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"--port0", mode, "--no-sound"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
};

struct LivePtySim : LiveModeSim {
    LivePtySim(const std::string &log_file, const std::vector<std::string> &args)
        : LiveModeSim(log_file, "pty", args)
    {}
    std::string &pty = where;
};
