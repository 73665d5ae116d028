#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace voxaimg {

std::string progressLine(const char *what, const char *unit, uint64_t done, uint64_t total,
                         double elapsed, bool bar)
{
    done = std::min(done, total);
    int pct = total ? (int)(done * 100 / total) : 100;
    char figures[96];
    if (strcmp(what, "erasing") == 0 || done == 0 || elapsed <= 0) {
        // An erase takes the module its own time whatever the amount, and
        // nothing acknowledged yet gives no rate: the time taken instead.
        snprintf(figures, sizeof figures, "%d:%02d elapsed", (int)elapsed / 60, (int)elapsed % 60);
    } else {
        double rate = done / elapsed;
        int left = (int)std::ceil((total - done) / rate);   // never 0:00 with bytes to go
        snprintf(figures, sizeof figures, "%.1f kB/s, %d:%02d left", rate / 1000, left / 60,
                 left % 60);
    }
    char line[200];
    if (bar)
        snprintf(line, sizeof line, "%s [%-30s] %llu/%llu %s  %s", what,
                 std::string(pct * 30 / 100, '#').c_str(), (unsigned long long)done,
                 (unsigned long long)total, unit, figures);
    else
        snprintf(line, sizeof line, "%s: %llu/%llu %s (%d%%), %s", what, (unsigned long long)done,
                 (unsigned long long)total, unit, pct, figures);
    return line;
}

}   // namespace voxaimg
