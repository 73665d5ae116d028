// Drawing speed of the graphics kit on the 800x480 RGB565 frame buffer.
//
// Each benchmark times one operation three ways, interleaved in every
// iteration so that all see the same caches and clock: the kit, memset or
// memcpy of exactly the same bytes (the floor for writing them), and pixman
// on an r5g6b5 image over the same frame buffer. The benchmark's time is the
// kit's per operation; the counters give the others and the ratios
// ours/memset and ours/pixman (pixman's fastest way, when there are several).
//
// pixman has no lines or circles. For those it gets the very spans the kit
// drew, computed before timing, so it only paints ("spans": one pixman_fill
// per span; "boxes": one pixman_image_fill_boxes call), which is the
// strongest reference; where it can rasterise the shape itself it also runs
// that way ("traps", "triangles": an a1 mask composited OVER, for information:
// a polygon, not the kit's exact pixels).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "firmware/board/board.h"
#include "firmware/graphics/screen_area.h"
#include "lib/gui/gui.h"

namespace {

using bench::batch_size;
using bench::median;
using bench::time_batch;

constexpr int W = LCD_XSIZE, H = LCD_YSIZE;
constexpr int STRIDE32 = W * 2 / 4;   // pixman strides count 32-bit words
// 0xBBGGRR whose RGB565 value has two equal bytes, so that memset writes
// exactly the kit's pixels.
constexpr uint32_t COLOR = 0x28B4A0;
constexpr uint16_t INDEX = 0xA5A5;
constexpr uint8_t BYTE = 0xA5;
const pixman_color_t PCOLOR = {0xA0A0, 0xB4B4, 0x2828, 0xFFFF};

// Batches per benchmark, fixed: the time reported per iteration is per
// operation, which the framework cannot plan with.
constexpr int ITERATIONS = 1000;

uint16_t *fb()
{
    return bench::frame_buffer();
}
uint32_t *fb32()
{
    return reinterpret_cast<uint32_t *>(bench::frame_buffer());
}

pixman_image_t *screen_image()
{
    static pixman_image_t *img = pixman_image_create_bits(PIXMAN_r5g6b5, W, H, fb32(), W * 2);
    return img;
}

pixman_image_t *solid()
{
    static pixman_image_t *img = pixman_image_create_solid_fill(&PCOLOR);
    return img;
}

struct Span {
    int y, x0, x1;
};

// The runs of INDEX on a screen cleared to 0, row by row.
std::vector<Span> spans_on_screen()
{
    std::vector<Span> s;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (fb()[y * W + x] != INDEX)
                continue;
            int x1 = x;
            while (x1 + 1 < W && fb()[y * W + x1 + 1] == INDEX)
                x1++;
            s.push_back({y, x, x1});
            x = x1;
        }
    return s;
}

void clear_screen()
{
    std::memset(fb(), 0, size_t(W) * H * 2);
}

struct Variant {
    std::string name;
    std::function<void()> run;
    bool same_pixels;   // must paint exactly what the kit paints
};

struct Case {
    std::function<void()> ours;
    std::function<void()> floor;   // memset / memcpy of the same bytes
    std::vector<Variant> pixman;
    std::vector<Variant> extra = {};   // further references, reported only
    const char *floor_name = "memset";
};

void memset_spans(const std::vector<Span> &spans)
{
    for (const Span &s : spans)
        std::memset(fb() + s.y * W + s.x0, BYTE, size_t(s.x1 - s.x0 + 1) * 2);
}

void pixman_fill_spans(const std::vector<Span> &spans)
{
    for (const Span &s : spans)
        pixman_fill(fb32(), STRIDE32, 16, s.x0, s.y, s.x1 - s.x0 + 1, 1, INDEX);
}

std::vector<pixman_box32_t> boxes_of(const std::vector<Span> &spans)
{
    std::vector<pixman_box32_t> b;
    for (const Span &s : spans)
        b.push_back({s.x0, s.y, s.x1 + 1, s.y + 1});
    return b;
}

void run_case(benchmark::State &state, const Case &c)
{
    GUI_SetClipRect(nullptr);
    GUI_SetDrawMode(GUI_DM_NORMAL);
    GUI_SetColor(COLOR);

    // Everything must paint the same pixels before its time counts.
    clear_screen();
    c.ours();
    const std::vector<uint16_t> want(fb(), fb() + W * H);
    clear_screen();
    c.floor();
    if (std::memcmp(fb(), want.data(), want.size() * 2) != 0) {
        state.SkipWithError((std::string(c.floor_name) + " baseline differs from the kit").c_str());
        return;
    }
    for (const Variant &v : c.pixman) {
        clear_screen();
        v.run();
        if (v.same_pixels && std::memcmp(fb(), want.data(), want.size() * 2) != 0) {
            state.SkipWithError(("pixman " + v.name + " differs from the kit").c_str());
            return;
        }
    }

    // The machine is shared, so a burst of other work can land on any one
    // batch: the counters are medians over the iterations, and the ratios
    // medians of ratios taken within one iteration.
    const int n = batch_size(c.ours);
    std::vector<double> ours, floor, vs_floor, vs_pixman;
    std::vector<std::vector<double>> px(c.pixman.size()), extra(c.extra.size());
    // Every iteration times each way once, starting with a different one
    // each time, so that none always runs after the same neighbour.
    std::vector<const std::function<void()> *> ways = {&c.ours, &c.floor};
    for (const Variant &v : c.pixman)
        ways.push_back(&v.run);
    for (const Variant &v : c.extra)
        ways.push_back(&v.run);
    std::vector<double> times(ways.size());
    size_t first = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < ways.size(); k++) {
            const size_t i = (first + k) % ways.size();
            times[i] = time_batch(*ways[i], n);
        }
        first++;
        const double t = times[0], f = times[1];
        double best = 0;
        for (size_t i = 0; i < c.pixman.size(); i++) {
            const double p = times[2 + i];
            px[i].push_back(p / n * 1e9);
            if (c.pixman[i].same_pixels && (best == 0 || p < best))
                best = p;
        }
        for (size_t i = 0; i < c.extra.size(); i++)
            extra[i].push_back(times[2 + c.pixman.size() + i] / n * 1e9);
        state.SetIterationTime(t / n);
        ours.push_back(t / n * 1e9);
        floor.push_back(f / n * 1e9);
        vs_floor.push_back(t / f);
        vs_pixman.push_back(t / best);
    }
    state.counters["ours_ns"] = median(ours);
    state.counters[std::string(c.floor_name) + "_ns"] = median(floor);
    for (size_t i = 0; i < c.pixman.size(); i++)
        state.counters["pixman_" + c.pixman[i].name + "_ns"] = median(px[i]);
    for (size_t i = 0; i < c.extra.size(); i++)
        state.counters[c.extra[i].name + "_ns"] = median(extra[i]);
    state.counters["ours/" + std::string(c.floor_name)] = median(vs_floor);
    state.counters["ours/pixman"] = median(vs_pixman);
}

// ---------------------------------------------------------------------------

void BM_FillScreen(benchmark::State &state)
{
    std::vector<pixman_box32_t> box = {{0, 0, W, H}};
    run_case(state,
             {
                 [] { GUI_FillRect(0, 0, W - 1, H - 1); },
                 [] { std::memset(fb(), BYTE, size_t(W) * H * 2); },
                 {{"fill", [] { pixman_fill(fb32(), STRIDE32, 16, 0, 0, W, H, INDEX); }, true},
                  {"boxes",
                   [&] {
                       pixman_image_fill_boxes(PIXMAN_OP_SRC, screen_image(), &PCOLOR, 1,
                                               box.data());
                   },
                   true}},
                 // One call for the whole screen lets the C library use
                 // its string-store instruction; row by row it stores
                 // vectors like everyone else.
                 {{"memset_rows",
                   [] {
                       for (int y = 0; y < H; y++)
                           std::memset(fb() + y * W, BYTE, W * 2);
                   },
                   true}},
             });
}
BENCHMARK(BM_FillScreen)->UseManualTime()->Iterations(ITERATIONS);

void BM_FillRect100x60(benchmark::State &state)
{
    std::vector<pixman_box32_t> box = {{350, 210, 450, 270}};
    run_case(
        state,
        {
            [] { GUI_FillRect(350, 210, 449, 269); },
            [] {
                for (int y = 210; y < 270; y++)
                    std::memset(fb() + y * W + 350, BYTE, 200);
            },
            {{"fill", [] { pixman_fill(fb32(), STRIDE32, 16, 350, 210, 100, 60, INDEX); }, true},
             {"boxes",
              [&] {
                  pixman_image_fill_boxes(PIXMAN_OP_SRC, screen_image(), &PCOLOR, 1, box.data());
              },
              true}},
        });
}
BENCHMARK(BM_FillRect100x60)->UseManualTime()->Iterations(ITERATIONS);

void BM_HLine800(benchmark::State &state)
{
    run_case(state,
             {
                 [] { GUI_DrawLine(0, 240, W - 1, 240); },
                 [] { std::memset(fb() + 240 * W, BYTE, W * 2); },
                 {{"fill", [] { pixman_fill(fb32(), STRIDE32, 16, 0, 240, W, 1, INDEX); }, true}},
             });
}
BENCHMARK(BM_HLine800)->UseManualTime()->Iterations(ITERATIONS);

// Draws `ours` once on a clear screen and returns the spans it painted.
std::vector<Span> spans_of(const std::function<void()> &ours)
{
    GUI_SetClipRect(nullptr);
    GUI_SetDrawMode(GUI_DM_NORMAL);
    GUI_SetColor(COLOR);
    clear_screen();
    ours();
    return spans_on_screen();
}

void BM_DiagonalLine800(benchmark::State &state)
{
    GUI_SetPenSize(1);
    auto ours = [] { GUI_DrawLine(0, 0, W - 1, H - 1); };
    std::vector<Span> spans = spans_of(ours);
    std::vector<pixman_box32_t> boxes = boxes_of(spans);
    run_case(state, {
                        ours,
                        [&] { memset_spans(spans); },
                        {{"spans", [&] { pixman_fill_spans(spans); }, true},
                         {"boxes",
                          [&] {
                              pixman_image_fill_boxes(PIXMAN_OP_SRC, screen_image(), &PCOLOR,
                                                      int(boxes.size()), boxes.data());
                          },
                          true}},
                    });
    state.counters["spans"] = double(spans.size());
}
BENCHMARK(BM_DiagonalLine800)->UseManualTime()->Iterations(ITERATIONS);

void BM_WideLine10(benchmark::State &state)
{
    GUI_SetPenSize(10);
    auto ours = [] { GUI_DrawLine(40, 60, 760, 420); };
    std::vector<Span> spans = spans_of(ours);
    std::vector<pixman_box32_t> boxes = boxes_of(spans);
    // The line's body as a rectangle of the pen width: two triangles.
    const double dx = 720, dy = 360, len = std::hypot(dx, dy), nx = -dy / len * 5,
                 ny = dx / len * 5;
    auto fx = [](double v) { return pixman_double_to_fixed(v + 0.5); };   // pixel centres
    const pixman_point_fixed_t a = {fx(40 + nx), fx(60 + ny)}, b = {fx(760 + nx), fx(420 + ny)};
    const pixman_point_fixed_t c = {fx(760 - nx), fx(420 - ny)}, d = {fx(40 - nx), fx(60 - ny)};
    const pixman_triangle_t tris[2] = {{a, b, c}, {a, c, d}};
    run_case(state, {
                        ours,
                        [&] { memset_spans(spans); },
                        {{"spans", [&] { pixman_fill_spans(spans); }, true},
                         {"boxes",
                          [&] {
                              pixman_image_fill_boxes(PIXMAN_OP_SRC, screen_image(), &PCOLOR,
                                                      int(boxes.size()), boxes.data());
                          },
                          true},
                         {"triangles",
                          [&] {
                              pixman_composite_triangles(PIXMAN_OP_OVER, solid(), screen_image(),
                                                         PIXMAN_a1, 0, 0, 0, 0, 2, tris);
                          },
                          false}},
                    });
    GUI_SetPenSize(1);
}
BENCHMARK(BM_WideLine10)->UseManualTime()->Iterations(ITERATIONS);

void BM_FillCircle100(benchmark::State &state)
{
    auto ours = [] { GUI_FillCircle(400, 240, 100); };
    std::vector<Span> spans = spans_of(ours);
    std::vector<pixman_box32_t> boxes = boxes_of(spans);
    // The circle as a 128-gon cut into 64 horizontal trapezoids.
    std::vector<pixman_trapezoid_t> traps;
    const int N = 64;
    auto fx = [](double v) { return pixman_double_to_fixed(v); };
    for (int i = 0; i < N; i++) {
        const double a0 = M_PI * i / N - M_PI / 2, a1 = M_PI * (i + 1) / N - M_PI / 2;
        const double y0 = 240.5 + 100.5 * std::sin(a0), y1 = 240.5 + 100.5 * std::sin(a1);
        const double h0 = 100.5 * std::cos(a0), h1 = 100.5 * std::cos(a1);
        pixman_trapezoid_t t;
        t.top = fx(y0);
        t.bottom = fx(y1);
        t.left = {{fx(400.5 - h0), fx(y0)}, {fx(400.5 - h1), fx(y1)}};
        t.right = {{fx(400.5 + h0), fx(y0)}, {fx(400.5 + h1), fx(y1)}};
        traps.push_back(t);
    }
    run_case(state, {
                        ours,
                        [&] { memset_spans(spans); },
                        {{"spans", [&] { pixman_fill_spans(spans); }, true},
                         {"boxes",
                          [&] {
                              pixman_image_fill_boxes(PIXMAN_OP_SRC, screen_image(), &PCOLOR,
                                                      int(boxes.size()), boxes.data());
                          },
                          true},
                         {"traps",
                          [&] {
                              pixman_composite_trapezoids(PIXMAN_OP_OVER, solid(), screen_image(),
                                                          PIXMAN_a1, 0, 0, 0, 0, int(traps.size()),
                                                          traps.data());
                          },
                          false}},
                    });
}
BENCHMARK(BM_FillCircle100)->UseManualTime()->Iterations(ITERATIONS);

void BM_Copy64x64(benchmark::State &state)
{
    std::vector<uint16_t> block(64 * 64);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint16_t(i * 7 + 1);
    uint16_t *src = block.data();
    uint32_t *src32 = reinterpret_cast<uint32_t *>(src);
    pixman_image_t *src_img = pixman_image_create_bits(PIXMAN_r5g6b5, 64, 64, src32, 128);
    run_case(state,
             {
                 [=] { LCD_WriteRect(368, 208, 64, 64, src, 64); },
                 [=] {
                     for (int y = 0; y < 64; y++)
                         std::memcpy(fb() + (208 + y) * W + 368, src + y * 64, 128);
                 },
                 {{"blt",
                   [=] { pixman_blt(src32, fb32(), 32, STRIDE32, 16, 16, 0, 0, 368, 208, 64, 64); },
                   true},
                  {"composite",
                   [=] {
                       pixman_image_composite32(PIXMAN_OP_SRC, src_img, nullptr, screen_image(), 0,
                                                0, 0, 0, 368, 208, 64, 64);
                   },
                   true}},
                 {},
                 "memcpy",
             });
    pixman_image_unref(src_img);
}
BENCHMARK(BM_Copy64x64)->UseManualTime()->Iterations(ITERATIONS);

// The screen-area commands: ws saves a 200x200 block into a slot, wr puts it
// back. Both copy row by row inside the clipped area.
void BM_ScreenAreaSave200(benchmark::State &state)
{
    std::vector<uint16_t> copy(200 * 200);
    uint16_t *dst = copy.data();
    uint32_t *dst32 = reinterpret_cast<uint32_t *>(dst);
    run_case(
        state,
        {
            [] { ZN_SaveScreenArea(0, 300, 140, 499, 339); },
            [=] {
                for (int y = 0; y < 200; y++)
                    std::memcpy(dst + y * 200, fb() + (140 + y) * W + 300, 400);
            },
            {{"blt",
              [=] { pixman_blt(fb32(), dst32, STRIDE32, 100, 16, 16, 300, 140, 0, 0, 200, 200); },
              true}},
            {},
            "memcpy",
        });
}
BENCHMARK(BM_ScreenAreaSave200)->UseManualTime()->Iterations(ITERATIONS);

void BM_ScreenAreaRestore200(benchmark::State &state)
{
    // The slot holds a pattern; every way must put the same pattern back.
    std::vector<uint16_t> block(200 * 200);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint16_t(i * 13 + 5);
    for (int y = 0; y < 200; y++)
        std::memcpy(fb() + (140 + y) * W + 300, block.data() + y * 200, 400);
    ZN_SaveScreenArea(0, 300, 140, 499, 339);
    const uint16_t *src = block.data();
    uint32_t *src32 = reinterpret_cast<uint32_t *>(block.data());
    run_case(
        state,
        {
            [] { ZN_RestoreScreenArea(0, 300, 140); },
            [=] {
                for (int y = 0; y < 200; y++)
                    std::memcpy(fb() + (140 + y) * W + 300, src + y * 200, 400);
            },
            {{"blt",
              [=] { pixman_blt(src32, fb32(), 100, STRIDE32, 16, 16, 0, 0, 300, 140, 200, 200); },
              true}},
            {},
            "memcpy",
        });
}
BENCHMARK(BM_ScreenAreaRestore200)->UseManualTime()->Iterations(ITERATIONS);

}   // namespace

BENCHMARK_MAIN();
