// The display panel: a capture of the whole screen to a BMP file on the
// card (the handler of *getScreenAsBMPFile), in module time and wall time.
//
// Run: build/bin/bench-panel
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firmware/content/capture.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "tools/cardimage/card_image.h"

namespace {

constexpr int W = 800, H = 480;
constexpr int64_t BMP_BYTES = 768054;

// An empty 32 MiB card; each capture gets it fresh, so every one writes
// VOXA0000.BMP after the same name search.
const std::vector<uint8_t> &emptyCard()
{
    static std::vector<uint8_t> card = cardimage::format(32ull << 20, cardimage::BuildOptions{});
    return card;
}

// Power-on to the first prompt, with the card in the slot.
void boot()
{
    sim::Script script;
    std::string err;
    sim::parse_script("bench", "expect \">\\r\" 20000\n", script, err);
    sim::Machine &m = sim::machine();
    m.card.insert_image(emptyCard());
    sim::ScriptRunner runner(m, script, nullptr);
    if (m.run(runner) != 0)
        fprintf(stderr, "boot failed: %s\n", runner.output(0).c_str());
    uint16_t *fb = m.lcd.framebuffer();
    for (int i = 0; i < W * H; i++)
        fb[i] = (uint16_t)(i * 40503u);   // every colour, so nothing is uniform
}

void BM_CaptureScreenToCard(benchmark::State &state)
{
    sim::Machine &m = sim::machine();
    boot();
    sim::Time virt = 0;
    int ok = 1;
    for (auto _ : state) {
        state.PauseTiming();
        m.card.insert_image(emptyCard());
        state.ResumeTiming();
        sim::Time t0 = m.now();
        ok &= ZN_ScreenCapture();
        virt = m.now() - t0;
    }
    state.counters["virtual_ms"] = (double)virt / 1e6;
    state.counters["ok"] = ok;
    state.SetBytesProcessed(state.iterations() * BMP_BYTES);
    m.card.discard();
}

}   // namespace

BENCHMARK(BM_CaptureScreenToCard)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
