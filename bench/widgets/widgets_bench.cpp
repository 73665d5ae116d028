// One sample added to a scrolling chart as wide as the screen, against the
// floor for it (and one slider knob move against copying its two
// rectangles, further down): memmove of the chart area one column to the right, row by
// row, which is the bulk of what the chart has to do. The two are timed in
// turn within every iteration, so both see the same caches and clock; the
// time reported is the chart's per sample, and the counters give both
// medians and the median ratio chart/memmove. Further down, one meter update
// and one animation step on a module booted from a card, timed plainly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/widgets/widget_card.h"
#include "bench/bench_timing.h"
#include "firmware/board/board.h"
#include "firmware/content/image.h"
#include "firmware/core/tick.h"
#include "firmware/panel/panel.h"
#include "firmware/panel/scan_wait.h"
#include "firmware/touch/hotspot.h"
#include "firmware/widgets/animation.h"
#include "firmware/widgets/chart.h"
#include "firmware/widgets/meter.h"
#include "firmware/widgets/slider.h"
#include "firmware/widgets/slider_circ.h"
#include "firmware/widgets/slider_touch.h"
#include "firmware/widgets/widgets.h"
#include "lib/gui/gui.h"
#include "tests/scenarios/slider_card.h"

namespace {

using bench::batch_size;
using bench::median;
using bench::time_batch;

constexpr int W = LCD_XSIZE;
constexpr int ITERATIONS = 300;

uint16_t *fb()
{
    return bench::frame_buffer();
}

// Times `op` against `floor` in turn within every iteration; the time
// reported is op's, the counters give both medians and their ratio.
void timeAgainstFloor(benchmark::State &state, const std::function<void()> &op,
                      const std::function<void()> &floor, const std::string &name,
                      const std::string &floorName)
{
    const int n = batch_size(op);
    std::vector<double> ours, base, ratio;
    bool oursFirst = true;
    for (auto _ : state) {
        double t, f;
        if (oursFirst) {
            t = time_batch(op, n);
            f = time_batch(floor, n);
        } else {
            f = time_batch(floor, n);
            t = time_batch(op, n);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(t / n);
        ours.push_back(t / n * 1e9);
        base.push_back(f / n * 1e9);
        ratio.push_back(t / f);
    }
    state.counters[name + "_ns"] = median(ours);
    state.counters[floorName + "_ns"] = median(base);
    state.counters[name + "/" + floorName] = median(ratio);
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

    timeAgainstFloor(state, sample, floor, "chart", "memmove");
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

// Sliders: the slider test card's image straight into the image buffer, and
// the scan held just past the knob's rows, so that the redraw's wait returns
// at once (no virtual time passes outside a simulator run): what is timed is
// the redraw itself.
void sliderImage()
{
    static const std::vector<uint8_t> image = slidercard::image();
    std::memcpy(ExtMemBuffer, image.data(), image.size());
    ZN_Fixup_ExtMem();
    GUI_Init();
    msPerFrame = 26;
    ZN_Touch_HotSpot_Clear();
    ZN_Slider_Start();
}

void scanPast(int line)
{
    frameTimer = (uint32_t)ZN_ScanTarget(line, msPerFrame) + 1;
}

// The floor of one knob move: the knob's rectangle of the background copied
// back and the knob's pixels written at the new place, row by row.
std::function<void()> knobFloor(int kw, int kh, int x0, int y0, int x1, int y1)
{
    static std::vector<uint16_t> bg(220 * 220), knob(40 * 40, 0xF800);
    return [=] {
        uint16_t *screen = fb();
        for (int r = 0; r < kh; r++) {
            std::memcpy(screen + (y0 + r) * W + x0, bg.data() + r * kw, kw * sizeof(uint16_t));
            std::memcpy(screen + (y1 + r) * W + x1, knob.data() + r * kw, kw * sizeof(uint16_t));
        }
    };
}

// One move of a linear slider's 20x40 knob, 100 pixels to and fro.
void BM_SliderMove(benchmark::State &state)
{
    sliderImage();
    scanPast(120);
    ZN_Slider_Setup(200, 1, 100, 100, 2, 0, 1, 0, 0, 100, 0);
    int s = ZN_Slider_Find(200);
    int32_t x = 150;
    auto move = [&] {
        x = x == 150 ? 250 : 150;
        ZN_Slider_Touched(s, x, 120);
    };
    timeAgainstFloor(state, move, knobFloor(20, 40, 140, 100, 240, 100), "slider", "memcpy");
}
BENCHMARK(BM_SliderMove)->UseManualTime()->Iterations(ITERATIONS);

// One move of a dial's 20x20 knob, ten degrees to and fro at radius 60.
void BM_DialMove(benchmark::State &state)
{
    sliderImage();
    scanPast(150);
    CircSliderSetup(150, 5, 300, 100, 6, 1, 100, 0, 50, 0, 315, 225, 0, 60, 30);
    int s = CircSliderFind(150);
    bool there = false;
    auto move = [&] {
        there = !there;
        scanPast(there ? 150 : 151);
        CircSliderTouched(s, there ? 410 : 400, there ? 141 : 140);
    };
    timeAgainstFloor(state, move, knobFloor(20, 20, 390, 130, 400, 131), "dial", "memcpy");
}
BENCHMARK(BM_DialMove)->UseManualTime()->Iterations(ITERATIONS);

// One meter update on a 160x160 face, the needle swinging between two values
// so that every update redraws: the scan wait, the face under the old needle
// box, the needle turned and filled. The module is booted from a card; the
// wait runs the simulated board, so this is wall time of firmware and board.
void BM_MeterUpdate(benchmark::State &state)
{
    if (widgetcard::boot().status != 0 ||
        widgetcard::command("md 0 1 100 100 0 0 100 0 45 315 80 80 -4 0 4 0 1 62 -1 62") != 1) {
        state.SkipWithError("module did not start with its card");
        return;
    }
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(meterValue(0, ++k % 2 ? 25 : 75));
}
BENCHMARK(BM_MeterUpdate);

// One animation step of the main loop: a 48x48 bitmap frame drawn by its
// script line, the yield, and the host's graphics state saved and restored.
void BM_AnimationStep(benchmark::State &state)
{
    if (widgetcard::boot().status != 0 || widgetcard::command("anic") != 1 ||
        widgetcard::command("ani 0 xi 2 700 100") != 1 || widgetcard::command("ani 0 y 100") != 1 ||
        widgetcard::command("anie 0") != 1) {
        state.SkipWithError("module did not start with its card");
        return;
    }
    for (int i = 0; i < 2; i++) {   // anie's first millisecond, then the first frame
        animationScheduleIn(0);
        handle_animation();
    }
    for (auto _ : state) {
        animationScheduleIn(0);
        handle_animation();
    }
    if (dta[0].timer != 100)
        state.SkipWithError("the step did not yield");
}
BENCHMARK(BM_AnimationStep);

}   // namespace

BENCHMARK_MAIN();
