// voxa-img program's progress line.
#pragma once

#include <cstdint>
#include <string>

namespace voxaimg {

// One progress report: DONE of TOTAL UNITs acknowledged after ELAPSED
// seconds, with the rate and the time left from those; while erasing, or
// before anything is acknowledged, the time taken. `bar` gives the terminal's
// one-line form, else a line for a log.
std::string progressLine(const char *what, const char *unit, uint64_t done, uint64_t total,
                         double elapsed, bool bar);

}   // namespace voxaimg
