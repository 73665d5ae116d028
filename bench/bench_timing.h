// Timing helpers shared by the drawing benches: batches long enough that the
// clock's own cost does not show, medians over iterations, and the frame
// buffer fetched once (a board call inside a timed loop would be counted
// against the memset/memcpy floors).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "firmware/board/board.h"

namespace bench {

inline uint16_t *frame_buffer()
{
    static uint16_t *const fb = board_lcd_framebuffer();
    return fb;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Repetitions per timed batch, so that a batch of `op` lasts about 100
// microseconds.
inline int batch_size(const std::function<void()> &op)
{
    using clock = std::chrono::steady_clock;
    int n = 1;
    for (;;) {
        auto t0 = clock::now();
        for (int i = 0; i < n; i++)
            op();
        double s = std::chrono::duration<double>(clock::now() - t0).count();
        if (s > 100e-6 || n >= (1 << 20))
            return n;
        n *= 2;
    }
}

// Seconds for `n` runs of `op`.
inline double time_batch(const std::function<void()> &op, int n)
{
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    for (int i = 0; i < n; i++)
        op();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(clock::now() - t0).count();
}

}   // namespace bench
