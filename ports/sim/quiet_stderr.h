// The libraries below SDL (sound servers, ALSA, Wayland) report their own
// troubles on standard error, many lines of them on a machine without a sound
// card or a display. While SDL opens a device that goes nowhere; the caller
// says what matters in one line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace sim {

class QuietStderr {
public:
    QuietStderr()
    {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_ = -1;
};

}   // namespace sim
