// voxa-img program's progress line: the rate and the time left come from what
// the module has acknowledged and the time taken; an erase shows the time taken.
#include <gtest/gtest.h>

#include <string>

#include "progress.h"

using namespace voxaimg;

namespace {

TEST(VoxaImgProgress, RateAndTimeLeftFromAcknowledgedBytes)
{
    struct Case {
        const char *what;
        uint64_t done, total;
        double elapsed;
        const char *shows;   // a part of the log line
        const char *never;   // what it must not show
    };
    const Case cases[] = {
        // 5000 bytes a second, 100000 to go: 20 s.
        {"programming", 50000, 150000, 10, "50000/150000 bytes (33%), 5.0 kB/s, 0:20 left", ""},
        // 100 bytes a second, 12000 to go: 2 minutes.
        {"programming", 3000, 15000, 30, "0.1 kB/s, 2:00 left", ""},
        // Bytes still to go are never "0:00 left".
        {"programming", 999999, 1000000, 10, "0:01 left", "0:00 left"},
        {"programming", 1000000, 1000000, 10, "(100%), 100.0 kB/s, 0:00 left", ""},
        // Nothing acknowledged yet: no rate of 0, the time taken instead.
        {"programming", 0, 1000, 3, "0/1000 bytes (0%), 0:03 elapsed", "kB/s"},
        // An erase's pace is the module's: the time taken, never a rate.
        {"erasing", 2, 3, 65, "erasing: 2/3 64 KB units (66%), 1:05 elapsed", "kB/s"},
        // More than the total (a late count) is the total.
        {"verifying", 1200, 1000, 1, "1000/1000", ""},
    };
    for (const Case &c : cases) {
        const char *unit = std::string(c.what) == "erasing" ? "64 KB units" : "bytes";
        std::string log = progressLine(c.what, unit, c.done, c.total, c.elapsed, false);
        SCOPED_TRACE(log);
        EXPECT_NE(log.find(c.shows), std::string::npos);
        if (*c.never) {
            EXPECT_EQ(log.find(c.never), std::string::npos);
        }
        // The terminal's form carries the same figures after its bar.
        std::string bar = progressLine(c.what, unit, c.done, c.total, c.elapsed, true);
        std::string figures = log.substr(log.find("%), ") + 4);
        ASSERT_GE(bar.size(), figures.size());
        EXPECT_EQ(bar.substr(bar.size() - figures.size()), figures) << bar;
    }
    std::string half = "[" + std::string(15, '#') + std::string(15, ' ') + "]";
    EXPECT_NE(progressLine("programming", "bytes", 50, 100, 1, true).find(half), std::string::npos);
}

}   // namespace
