// One sample added to a scrolling chart as wide as the screen, against the
// floor for it: memmove of the chart area one column to the right, row by
// row, which is the bulk of what the chart has to do. The two are timed in
// turn within every iteration, so both see the same caches and clock; the
// time reported is the chart's per sample, and the counters give both
// medians and the median ratio chart/memmove.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/widgets/chart.h"
#include "firmware/widgets/widgets.h"
#include "lib/gui/gui.h"

namespace {

constexpr int W = LCD_XSIZE;
constexpr int ITERATIONS = 300;

uint16_t *fb()
{
    return board_lcd_framebuffer();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Repetitions per timed batch, so that a batch lasts about 100 microseconds
// and the clock's own cost does not show.
int batch_size(const std::function<void()> &op)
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

double time_batch(const std::function<void()> &op, int n)
{
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    for (int i = 0; i < n; i++)
        op();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(clock::now() - t0).count();
}

// A scrolling chart over rows top..bottom of the whole width, step 1, with
// `pens` pens of the given width, and a sample that changes every time.
void scrollingChart(benchmark::State &state, int top, int bottom, int pens, uint8_t width)
{
    GUI_Init();
    ZN_Chart_Init();
    ZN_Chart_Setup(0, CHART_SCROLL, 1, 0, top, W - 1, bottom, 0, 1000, 0x000000);
    const uint32_t colors[CHART_PENS] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
    for (int p = 0; p < pens; p++)
        ZN_Chart_Set_Pen(0, (uint32_t)p, colors[p], width);
    int32_t values[CHART_PENS] = {};
    int32_t k = 0;
    auto sample = [&] {
        for (int p = 0; p < pens; p++)
            values[p] = (k * (37 + 13 * p) + 250 * p) % 1000;
        k++;
        ZN_Chart_Show(0, (uint32_t)pens, values);
    };
    const size_t rowBytes = (W - 1) * sizeof(uint16_t);
    auto floor = [=] {
        uint16_t *screen = fb();
        for (int y = top; y <= bottom; y++)
            std::memmove(screen + y * W + 1, screen + y * W, rowBytes);
    };
    // Fill the chart with a trace first, as a chart fed past its width is.
    for (int i = 0; i < W; i++)
        sample();

    const int n = batch_size(sample);
    std::vector<double> ours, base, ratio;
    bool oursFirst = true;
    for (auto _ : state) {
        double t, f;
        if (oursFirst) {
            t = time_batch(sample, n);
            f = time_batch(floor, n);
        } else {
            f = time_batch(floor, n);
            t = time_batch(sample, n);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(t / n);
        ours.push_back(t / n * 1e9);
        base.push_back(f / n * 1e9);
        ratio.push_back(t / f);
    }
    state.counters["chart_ns"] = median(ours);
    state.counters["memmove_ns"] = median(base);
    state.counters["chart/memmove"] = median(ratio);
    state.counters["rows"] = bottom - top + 1;
}

void BM_ScrollingChart_FullScreen_1Pen(benchmark::State &state)
{
    scrollingChart(state, 0, 479, 1, 1);
}
BENCHMARK(BM_ScrollingChart_FullScreen_1Pen)->UseManualTime()->Iterations(ITERATIONS);

void BM_ScrollingChart_FullScreen_4Pens3Wide(benchmark::State &state)
{
    scrollingChart(state, 0, 479, 4, 3);
}
BENCHMARK(BM_ScrollingChart_FullScreen_4Pens3Wide)->UseManualTime()->Iterations(ITERATIONS);

void BM_ScrollingChart_200Rows_1Pen(benchmark::State &state)
{
    scrollingChart(state, 140, 339, 1, 1);
}
BENCHMARK(BM_ScrollingChart_200Rows_1Pen)->UseManualTime()->Iterations(ITERATIONS);

}   // namespace

BENCHMARK_MAIN();
