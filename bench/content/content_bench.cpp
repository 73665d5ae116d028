// Stored content: loading a full-size image from the card, and drawing
// bitmaps, against the plain host operations they amount to.
//
// Run: build/bin/bench-content
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/content/bitmap.h"
#include "firmware/content/image.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "tools/cardimage/card_image.h"
#include "tools/voxa-img/image_format.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 800, H = 480;

// Noise compresses badly; rows of long runs compress well.
voxaimg::Bitmap picture(int w, int h, bool runs, uint32_t seed)
{
    voxaimg::Bitmap b;
    b.width = w;
    b.height = h;
    b.pixels.resize((size_t)w * h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b.pixels[(size_t)y * w + x] =
                runs ? (uint16_t)(((x / 40) * 0x0841 + y) & 0xFFFF) : (uint16_t)rng();
    return b;
}

// Record 1: 800x480 uncompressed, 2: the same run-length coded, 3: 200x200
// transparent; then uncompressed pictures up to about 11 MB.
std::vector<uint8_t> fullImage()
{
    voxaimg::ImageWriter w;
    w.addBitmap(voxaimg::kUncompressed, picture(W, H, false, 1));
    w.addBitmap(voxaimg::kCompressed, picture(W, H, true, 2));
    voxaimg::Bitmap t = picture(200, 200, false, 3);
    for (size_t i = 0; i < t.pixels.size(); i += 3)
        t.pixels[i] = 0xF81F;   // magenta key
    w.addBitmap(voxaimg::kTransparent, t, 0xF81F);
    const uint64_t each = 2ull * W * H + 32;
    for (uint32_t s = 4; w.imageSize() + each < 11000000; s++)
        w.addBitmap(voxaimg::kUncompressed, picture(W, H, false, s));
    return w.finish();
}

struct Fixture {
    std::vector<uint8_t> image = fullImage();
    fs::path dir;
    std::vector<uint8_t> card;

    Fixture()
    {
        dir = fs::temp_directory_path() / ("voxa-bench-content-" + std::to_string(getpid()));
        fs::create_directories(dir / "card");
        std::ofstream(dir / "card" / "VOXA1.BIN", std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), (std::streamsize)image.size());
        card = cardimage::build_from_folder(dir / "card").image;
    }
    ~Fixture()
    {
        fs::remove_all(dir);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Power-on to the first prompt; returns the virtual time it took.
sim::Time boot()
{
    sim::Script script;
    std::string err;
    sim::parse_script("bench", "expect \">\\r\" 20000\n", script, err);
    sim::Machine &m = sim::machine();
    sim::ScriptRunner runner(m, script, nullptr);
    sim::Time start = m.now();
    if (m.run(runner) != 0)
        fprintf(stderr, "boot failed: %s\n", runner.output(0).c_str());
    return m.now() - start;
}

void BM_BootNoCard(benchmark::State &state)
{
    sim::Machine &m = sim::machine();
    m.card.discard();
    sim::Time v = 0;
    for (auto _ : state)
        v = boot();
    state.counters["virtual_ms"] = (double)v / 1e6;
}

// The whole start-up with the image on the card; its difference from the
// start-up without a card is the load.
void BM_BootLoadingImageFromCard(benchmark::State &state)
{
    Fixture &f = fixture();
    sim::Machine &m = sim::machine();
    sim::Time v = 0;
    // Start-up only reads the card: one card serves every run.
    m.card.insert_image(f.card);
    for (auto _ : state)
        v = boot();
    state.counters["virtual_ms"] = (double)v / 1e6;
    state.counters["image_bytes"] = (double)f.image.size();
    state.counters["loaded"] = ZN_GetExtBitmap(1) != nullptr;
    m.card.discard();
}

// The load alone: each run's start-up with the image on the card less the
// same start-up with the slot empty, both with the image buffer's memory in
// use (as on a module that has loaded an image before).
void BM_LoadImageFromCard(benchmark::State &state)
{
    Fixture &f = fixture();
    sim::Machine &m = sim::machine();
    m.card.insert_image(f.card);
    boot();
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        m.card.remove();
        auto t0 = clock::now();
        boot();
        auto t1 = clock::now();
        m.card.reinsert();
        auto t2 = clock::now();
        boot();
        auto t3 = clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t3 - t2) - (t1 - t0)).count());
    }
    state.counters["loaded"] = ZN_GetExtBitmap(1) != nullptr;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.image.size());
    m.card.discard();
}

// The same bytes from a file on this computer with read().
void BM_ReadFileWithRead(benchmark::State &state)
{
    Fixture &f = fixture();
    fs::path file = f.dir / "card" / "VOXA1.BIN";
    std::vector<uint8_t> buf(f.image.size());
    for (auto _ : state) {
        int fd = open(file.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < buf.size()) {
            ssize_t n = read(fd, buf.data() + got, buf.size() - got);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buf.size());
}

// An image loaded and the module idle: the drawing benches call the
// firmware's routines directly.
void loaded()
{
    static bool done = false;
    if (done)
        return;
    fixture();
    sim::machine().card.insert_image(fixture().card);
    boot();
    done = true;
}

void BM_DrawUncompressed800x480(benchmark::State &state)
{
    loaded();
    ZN_Bitmap b = ZN_GetExtBitmap(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZN_DrawBitmap(b, 0, 0));
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * W * H);
}

void BM_MemcpyOfItsBytes(benchmark::State &state)
{
    std::vector<uint16_t> src(W * H, 0x1234);
    uint16_t *fb = board_lcd_framebuffer();
    for (auto _ : state) {
        memcpy(fb, src.data(), 2 * W * H);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * W * H);
}

void BM_DrawCompressed800x480(benchmark::State &state)
{
    loaded();
    ZN_Bitmap b = ZN_GetExtBitmap(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZN_DrawBitmap(b, 0, 0));
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * W * H);
}

void BM_Transparent200x200(benchmark::State &state)
{
    loaded();
    ZN_Bitmap b = ZN_GetExtBitmap(3);
    for (auto _ : state)
        ZN_DrawBitmapTr(b, 300, 140, 0xF81F);
    state.SetItemsProcessed((int64_t)state.iterations() * 200 * 200);
}

}   // namespace

BENCHMARK(BM_BootNoCard)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BootLoadingImageFromCard)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadImageFromCard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ReadFileWithRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawUncompressed800x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfItsBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawCompressed800x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transparent200x200)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    sim::fw_ram_snapshot();   // the firmware's power-on RAM, before any run
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
