// Text drawing speed of the graphics kit: glyphs per second for a line of 40
// characters in a 4-bit font (normal and transparent mode) and in a 1-bit
// font, against pixman compositing exactly the same glyph coverage in the
// foreground colour onto the same frame buffer as an r5g6b5 image.
//
// pixman gets the coverage ready-made, as a4 and as a8 masks, computed
// before timing: once per glyph (one composite per glyph, as a text renderer
// with a glyph cache does) and once as one mask of the whole line (one
// composite per line, its best case). In normal mode both also paint the
// cells in the background colour first. The ratios are times, ours/pixman's
// (below 1: ours is faster), medians over batches interleaved in every
// iteration so that all ways see the same caches and clock.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "firmware/board/board.h"
#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"

namespace {

using bench::median;

constexpr int W = LCD_XSIZE, H = LCD_YSIZE;
constexpr int ITERATIONS = 500;
constexpr int GLYPHS = 40;
constexpr uint32_t FG = 0x602010, BG = 0xE0F0F0;   // 0xBBGGRR

// 40 characters. The 1-bit font is 42 pixels wide, so its copy is wrapped
// into lines the screen can hold: every glyph is drawn in both.
const char *const LINE = "Sphinx of black quartz, judge my vow 012";
const char *const WRAPPED = "Sphinx of black qua\nrtz, judge my vow 0\n12";

uint16_t *fb()
{
    return bench::frame_buffer();
}

pixman_image_t *screen_image()
{
    static pixman_image_t *img =
        pixman_image_create_bits(PIXMAN_r5g6b5, W, H, reinterpret_cast<uint32_t *>(fb()), W * 2);
    return img;
}

pixman_image_t *solid_fg()
{
    const pixman_color_t c = {uint16_t((FG & 0xFF) * 0x101), uint16_t(((FG >> 8) & 0xFF) * 0x101),
                              uint16_t((FG >> 16) * 0x101), 0xFFFF};
    static pixman_image_t *img = pixman_image_create_solid_fill(&c);
    return img;
}

// One mask image and where it goes.
struct Mask {
    pixman_image_t *img;
    std::vector<uint32_t> bits;
    int x, y, w, h;
};

struct Cell {
    int x, y, w, h;
};

// The coverage (0-15) of every pixel each glyph inks, laid out as the kit
// lays out the text at (x, y).
struct Layout {
    struct Glyph {
        int x, y, w, h;
        std::vector<uint8_t> cover;
    };
    std::vector<Glyph> glyphs;
    std::vector<Cell> cells;
};

Layout layout(const GUI_FONT *font, const char *s, int x, int y)
{
    Layout l;
    int pen = x, start = x, top = y;
    for (; *s; s++) {
        if (*s == '\n') {
            l.cells.push_back({start, top, pen - start, font->ydist});
            pen = start = x;
            top += font->ydist;
            continue;
        }
        GUI_GLYPH_INFO g;
        if (!GUI_FONT_GetGlyph(font, uint8_t(*s), &g))
            continue;
        Layout::Glyph out{pen + g.x0, top + g.y0, g.width, g.height, {}};
        for (int r = 0; r < g.height; r++)
            for (int c = 0; c < g.width; c++) {
                const uint8_t *row = g.bits + r * g.stride;
                out.cover.push_back(g.bpp == 4 ? (row[c >> 1] >> ((c & 1) ? 0 : 4)) & 0xF
                                               : ((row[c >> 3] >> (7 - (c & 7))) & 1) * 15);
            }
        l.glyphs.push_back(out);
        pen += g.advance;
    }
    l.cells.push_back({start, top, pen - start, font->ydist});
    return l;
}

// pixman's a4 keeps the even pixel in the low nibble on a little-endian
// machine; rows are padded to 32 bits.
Mask make_mask(pixman_format_code_t format, int x, int y, int w, int h,
               const std::function<uint8_t(int, int)> &cover)
{
    Mask m{nullptr, {}, x, y, w, h};
    int bpp = format == PIXMAN_a4 ? 4 : 8;
    int stride = ((w * bpp + 31) / 32) * 4;
    m.bits.assign(size_t(stride) * h / 4 + 1, 0);
    uint8_t *b = reinterpret_cast<uint8_t *>(m.bits.data());
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            uint8_t a = cover(c, r);
            if (bpp == 8)
                b[r * stride + c] = uint8_t(a * 17);
            else
                b[r * stride + c / 2] |= uint8_t(a << ((c & 1) ? 4 : 0));
        }
    m.img = pixman_image_create_bits(format, w, h, m.bits.data(), stride);
    return m;
}

std::vector<Mask> glyph_masks(const Layout &l, pixman_format_code_t format)
{
    std::vector<Mask> v;
    for (const Layout::Glyph &g : l.glyphs)
        v.push_back(make_mask(format, g.x, g.y, g.w, g.h,
                              [&g](int c, int r) { return g.cover[size_t(r) * g.w + c]; }));
    return v;
}

// One mask over all cells: overlapping glyphs add up, capped at full.
Mask line_mask(const Layout &l, pixman_format_code_t format)
{
    int x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (const Cell &c : l.cells) {
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x + c.w), y1 = std::max(y1, c.y + c.h);
    }
    std::vector<uint8_t> cover(size_t(x1 - x0) * (y1 - y0), 0);
    for (const Layout::Glyph &g : l.glyphs)
        for (int r = 0; r < g.h; r++)
            for (int c = 0; c < g.w; c++) {
                int x = g.x + c - x0, y = g.y + r - y0;
                if (x < 0 || y < 0 || x >= x1 - x0 || y >= y1 - y0)
                    continue;
                uint8_t &a = cover[size_t(y) * (x1 - x0) + x];
                a = uint8_t(std::min(15, a + g.cover[size_t(r) * g.w + c]));
            }
    return make_mask(format, x0, y0, x1 - x0, y1 - y0,
                     [&](int c, int r) { return cover[size_t(r) * (x1 - x0) + c]; });
}

void composite(const Mask &m, int dy)
{
    pixman_image_composite32(PIXMAN_OP_OVER, solid_fg(), m.img, screen_image(), 0, 0, 0, 0, m.x,
                             m.y + dy, m.w, m.h);
}

void fill_cells(const std::vector<Cell> &cells, int dy)
{
    uint16_t bg = LCD_L0_Color2Index(BG);
    for (const Cell &c : cells)
        pixman_fill(reinterpret_cast<uint32_t *>(fb()), W * 2 / 4, 16, c.x, c.y + dy, c.w, c.h, bg);
}

// Each repetition of a batch draws one text block further down, so that no
// text lands on its own earlier copy while the screen holds fresh places
// (blending over a blend is not what text usually meets).
double time_batch(const std::function<void(int)> &op, int n, int places, int step)
{
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    for (int i = 0; i < n; i++)
        op((i % places) * step);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(clock::now() - t0).count();
}

void run_text(benchmark::State &state, const GUI_FONT *font, int mode, const char *text, int x,
              int y)
{
    GUI_Init();
    GUI_SetColor(FG);
    GUI_SetBkColor(BG);
    GUI_SetFont(font);
    GUI_SetTextMode(mode);
    Layout l = layout(font, text, x, y);
    if (l.glyphs.size() != GLYPHS) {
        state.SkipWithError("the text is not 40 glyphs");
        return;
    }
    const bool cells = mode == GUI_TM_NORMAL;
    std::vector<Mask> a4 = glyph_masks(l, PIXMAN_a4), a8 = glyph_masks(l, PIXMAN_a8);
    Mask line4 = line_mask(l, PIXMAN_a4), line8 = line_mask(l, PIXMAN_a8);

    struct Way {
        std::string name;
        std::function<void(int)> run;
    };
    std::vector<Way> ways = {
        {"ours", [&](int dy) { GUI_DispStringAt(text, x, y + dy); }},
        {"a4_glyphs",
         [&](int dy) {
             if (cells)
                 fill_cells(l.cells, dy);
             for (const Mask &m : a4)
                 composite(m, dy);
         }},
        {"a8_glyphs",
         [&](int dy) {
             if (cells)
                 fill_cells(l.cells, dy);
             for (const Mask &m : a8)
                 composite(m, dy);
         }},
        {"a4_line",
         [&](int dy) {
             if (cells)
                 fill_cells(l.cells, dy);
             composite(line4, dy);
         }},
        {"a8_line",
         [&](int dy) {
             if (cells)
                 fill_cells(l.cells, dy);
             composite(line8, dy);
         }},
    };
    int bottom = 0;
    for (const Cell &c : l.cells)
        bottom = std::max(bottom, c.y + c.h);
    const int step = bottom - y, places = std::max(1, (H - y) / step);
    // A batch lasts about 100 microseconds, so the clock's cost does not show.
    int n = 1;
    while (time_batch(ways[0].run, n, places, step) < 100e-6 && n < (1 << 16))
        n *= 2;

    std::vector<std::vector<double>> rate(ways.size()), ratio(ways.size());
    std::vector<double> t(ways.size());
    size_t first = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < ways.size(); k++) {
            size_t i = (first + k) % ways.size();
            std::memset(fb(), 0xFF, size_t(W) * H * 2);
            t[i] = time_batch(ways[i].run, n, places, step);
        }
        first++;
        state.SetIterationTime(t[0] / n);
        for (size_t i = 0; i < ways.size(); i++) {
            rate[i].push_back(GLYPHS * n / t[i]);
            ratio[i].push_back(t[0] / t[i]);
        }
    }
    for (size_t i = 0; i < ways.size(); i++) {
        state.counters[ways[i].name + "_glyphs/s"] = median(rate[i]);
        if (i > 0)
            state.counters["ours/" + ways[i].name] = median(ratio[i]);
    }
    for (Mask &m : a4)
        pixman_image_unref(m.img);
    for (Mask &m : a8)
        pixman_image_unref(m.img);
    pixman_image_unref(line4.img);
    pixman_image_unref(line8.img);
}

void BM_Text16Normal(benchmark::State &state)
{
    run_text(state, &GUI_FontArial16AA4, GUI_TM_NORMAL, LINE, 10, 0);
}
void BM_Text16Transparent(benchmark::State &state)
{
    run_text(state, &GUI_FontArial16AA4, GUI_TM_TRANS, LINE, 10, 0);
}
void BM_TextM48Normal(benchmark::State &state)
{
    run_text(state, &GUI_FontMono48, GUI_TM_NORMAL, WRAPPED, 0, 0);
}

}   // namespace

BENCHMARK(BM_Text16Normal)->UseManualTime()->Iterations(ITERATIONS);
BENCHMARK(BM_Text16Transparent)->UseManualTime()->Iterations(ITERATIONS);
BENCHMARK(BM_TextM48Normal)->UseManualTime()->Iterations(ITERATIONS);
BENCHMARK_MAIN();
