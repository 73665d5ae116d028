// voxa-img's image builder and reader: images built from manifests in a
// scratch folder and read back, byte by byte where the module depends on it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "font_render.h"
#include "image_format.h"
#include "lib/gui/gui_font.h"
#include "macro_source.h"
#include "manifest.h"
#include "png_io.h"

namespace fs = std::filesystem;
using namespace voxaimg;

namespace {

// Each font record built below pastes this path into its manifest, and the font tests pass it to
// renderFont, so Liberation Sans must be installed at exactly this place for them to pass.
const char *kFace = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Reads a little-endian value and checks no bounds: at + 3 must lie inside b, so tests assert
// sizes before relying on it.
uint32_t rd32(const std::vector<uint8_t> &b, size_t at)
{
    // The top byte is widened to uint32_t before the shift because uint8_t promotes to int, and a
    // byte of 0x80 or more shifted by 24 would land in the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Little-endian like rd32, so the bytes EB FE read as 0xFEEB. The caller keeps at + 1 inside b.
uint16_t rd16(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The run-length layout decoded straight from its description, to check the
// tool's encoder without its own decoder.
std::vector<uint16_t> referenceDecode(const uint8_t *d, size_t n, size_t pixels)
{
    // A unit with a nonzero first byte is a run: that many copies of the one pixel after it, 3
    // bytes in all. A first byte of 0 starts a literal: a count m, then m pixels, 2 + 2m bytes in
    // all. Pixels are low byte first. The unit's own bytes are read unchecked, so this suits only
    // well-formed streams.
    std::vector<uint16_t> out;
    size_t i = 0;
    while (out.size() < pixels && i < n) {
        if (d[i] != 0) {
            uint16_t p = static_cast<uint16_t>(d[i + 1] | (d[i + 2] << 8));
            out.insert(out.end(), d[i], p);
            i += 3;
        } else {
            int m = d[i + 1];
            for (int k = 0; k < m; k++)
                out.push_back(static_cast<uint16_t>(d[i + 2 + 2 * k] | (d[i + 3 + 2 * k] << 8)));
            // Even with m equal to 0 the position moves on by 2, so the loop ends on any input.
            i += 2 + 2 * size_t(m);
        }
    }
    // Catches a stream that is too long. One that is too short or overshoots gives the wrong
    // number of pixels, which the callers find by comparing the result with the source.
    EXPECT_EQ(i, n) << "bytes left after the last pixel";
    return out;
}

// A scratch folder holding one manifest and its files.
class VoxaImgScratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folders.
        dir = fs::temp_directory_path() /
              ("voxa-img-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder of this name, and its stale files
        // would mix with the new ones.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
    }

    // Returns the full path. Calling it again with the same name replaces the file, which is how
    // build reuses image.toml.
    std::string write(const std::string &name, const std::string &text)
    {
        // Binary mode keeps CR, LF and NUL exactly as the test spelled them. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, before the path is
        // handed to a reader.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    // A PNG of width x height RGBA pixels given by f(x, y).
    std::string png(const std::string &name, int w, int h,
                    const std::function<std::array<uint8_t, 4>(int, int)> &f)
    {
        // Pixels are appended row by row from the top, so pixel (x, y) starts at byte 4 * (y * w +
        // x).
        RgbaImage img{w, h, {}};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                auto p = f(x, y);
                img.rgba.insert(img.rgba.end(), p.begin(), p.end());
            }
        // The last argument is true so that the alpha channel reaches the file; the background
        // test depends on a fully transparent pixel surviving the trip.
        writePng((dir / name).string(), img, true);
        return (dir / name).string();
    }
    // Writes the manifest as image.toml in the scratch folder, next to the files it names, and
    // builds it. A ContentError passes through to the caller; buildError turns it into text.
    std::vector<uint8_t> build(const std::string &manifest)
    {
        // Cleared for each build, so a test that counts warnings sees those of its latest build
        // alone.
        warnings.clear();
        return buildImage(write("image.toml", manifest),
                          [this](const std::string &w) { warnings.push_back(w); });
    }
    // The message of the ContentError that building throws, or "" if none.
    std::string buildError(const std::string &manifest)
    {
        // Any other exception type escapes and fails the test, so the error cases also check that
        // mistakes surface as ContentError.
        try {
            build(manifest);
        } catch (const ContentError &e) {
            return e.what();
        }
        return "";
    }

    fs::path dir;
    // Filled by the callback that build passes to buildImage, in the order the warnings are
    // raised.
    std::vector<std::string> warnings;
};

// An opaque pixel that depends on nothing but its coordinates, so a test can recompute what a
// picture held at (x, y) without keeping it. The origin hashes to 0 and is black.
std::array<uint8_t, 4> noise(int x, int y)
{
    // The factors are unsigned, so the products wrap modulo 2^32, which is well defined; with int
    // they could overflow.
    uint32_t h = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
            255};
}

}   // namespace

TEST(VoxaImgPixels, TruncationAndWideningRoundTripEveryPixelValue)
{
    // The counter is wider than a pixel on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t v = 0; v <= 0xFFFF; v++) {
        uint8_t r, g, b;
        expand565(static_cast<uint16_t>(v), r, g, b);
        ASSERT_EQ(rgb565(r, g, b), v);
    }
    // Truncation, the module's own colour packing: the low bits never round up.
    EXPECT_EQ(rgb565(0xFF, 0xFF, 0xFF), 0xFFFF);
    // Red and blue lose their low 3 bits and green its low 2, so 7, 3 and 7 are the largest values
    // that still pack to 0.
    EXPECT_EQ(rgb565(0x07, 0x03, 0x07), 0x0000);
    EXPECT_EQ(rgb565(0xFF, 0x00, 0xFF), 0xF81F);
}

// Without a key, alpha blends the pixel over the background: red at alpha 128 over blue gives red
// 255 * 128 / 255 = 128 and blue 255 * 127 / 255 = 127. With a key, the cases at alpha 127 and 128
// pin the threshold: up to 127 the pixel becomes the key, from 128 it is blended.
TEST(VoxaImgPixels, AlphaIsCompositedOrBecomesTheKey)
{
    struct Case {
        std::array<uint8_t, 4> rgba;
        bool keyed;
        uint16_t expect;
    } cases[] = {
        {{255, 255, 255, 255}, false, 0xFFFF},   // opaque stays
        {{255, 255, 255, 0}, false, 0x001F},   // transparent shows the blue background
        {{255, 0, 0, 128}, false, rgb565(128, 0, 127)},
        {{12, 34, 56, 0}, true, 0xF81F},   // transparent becomes the key
        {{12, 34, 56, 127}, true, 0xF81F},
        {{255, 255, 255, 128}, true, rgb565(128, 128, 255)},   // half opaque is composited
    };
    for (const Case &c : cases) {
        RgbaImage img{1, 1, {c.rgba.begin(), c.rgba.end()}};
        uint16_t key = 0xF81F;
        // A null key pointer selects plain blending. The background is given as 0xRRGGBB, so
        // 0x0000FF is blue and packs to 0x001F.
        Bitmap bm = toBitmap(img, 0x0000FF, c.keyed ? &key : nullptr);
        EXPECT_EQ(bm.pixels[0], c.expect) << int(c.rgba[3]) << (c.keyed ? " keyed" : "");
    }
}

// Fewest bytes for the pixels by trying every way of cutting them into units.
size_t shortestByExhaustion(const std::vector<uint16_t> &px, size_t from,
                            std::map<size_t, size_t> &memo)
{
    // Nothing is left to encode, which costs no bytes and ends the recursion.
    if (from == px.size())
        return 0;
    // The cheapest tail depends on its start alone, so each start is solved once. Without the memo
    // the number of ways to cut the pixels grows exponentially. The memo belongs to one px and
    // must be empty for the next.
    if (auto it = memo.find(from); it != memo.end())
        return it->second;
    size_t best = SIZE_MAX;
    // A unit's count is a single byte, so no unit covers more than 255 pixels.
    for (size_t len = 1; len <= 255 && from + len <= px.size(); len++) {
        bool same = true;
        for (size_t k = from; k < from + len; k++)
            same &= px[k] == px[from];
        // Length 1 is tried first, so the recursion goes as deep as there are pixels, 700 for the
        // longest input here.
        size_t rest = shortestByExhaustion(px, from + len, memo);
        // A run costs 3 bytes whatever its length but needs equal pixels; a literal costs 2 bytes
        // plus 2 per pixel and fits any pixels. For 1, 2, 3, 4 one literal takes 10 bytes where
        // four runs of one take 12.
        if (same)
            best = std::min(best, 3 + rest);
        best = std::min(best, 2 + 2 * len + rest);
    }
    return memo[from] = best;
}

// Each input is checked twice: the stream must decode to the source through the independent
// decoder, and its size must equal the true minimum. An encoder change that stays correct but
// wastes a byte fails here.
TEST(VoxaImgRunLength, EncodesShortestStreamsThatDecodeToTheSource)
{
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::vector<uint16_t>> inputs = {
        {5},
        {5, 5},
        {1, 2, 3, 4},
        {1, 1, 2, 1, 1},
        {1, 2, 2, 3},   // a pair inside a literal costs less than a run
        {1, 2, 2, 2, 3},
        std::vector<uint16_t>(600, 0xF81F),   // runs longer than 255
    };
    // All 700 values differ, so runs do not pay. The best stream is three literals of 255, 255 and
    // 190 pixels, 1400 + 3 * 2 = 1406 bytes.
    std::vector<uint16_t> lit(700);   // literals longer than 255
    for (size_t i = 0; i < lit.size(); i++)
        lit[i] = static_cast<uint16_t>(i);
    inputs.push_back(lit);
    // With three values to draw from, equal neighbours are frequent but short, which puts the
    // choice between run and literal close to its break-even point.
    for (int t = 0; t < 40; t++) {   // few colours: runs and literals mixed
        std::vector<uint16_t> v(1 + rng() % 300);
        for (auto &p : v)
            p = static_cast<uint16_t>(rng() % 3);
        inputs.push_back(v);
    }
    for (const auto &px : inputs) {
        std::vector<uint8_t> rle = encodeRle(px);
        EXPECT_EQ(referenceDecode(rle.data(), rle.size(), px.size()), px);
        std::map<size_t, size_t> memo;
        EXPECT_EQ(rle.size(), shortestByExhaustion(px, 0, memo)) << px.size() << " pixels";
    }
}

TEST(VoxaImgRunLength, DecoderRefusesBrokenStreams)
{
    // The pixel count is what the caller expects, so a stream can be wrong by running out of bytes
    // or by producing too many pixels. An empty literal is refused too, although referenceDecode
    // would step over it.
    struct Case {
        std::vector<uint8_t> data;
        size_t pixels;
    } cases[] = {
        {{}, 1},   // nothing
        {{3, 0x1F}, 3},   // pixel cut short
        {{4, 0x1F, 0xF8}, 3},   // run past the end
        {{0, 0}, 1},   // literal of nothing
        {{0, 2, 1, 0}, 2},   // literal cut short
    };
    for (const Case &c : cases)
        EXPECT_THROW(decodeRle(c.data.data(), c.data.size(), c.pixels), ContentError);
}

TEST_F(VoxaImgScratch, EveryRecordTypeReadsBackAsBuilt)
{
    png("noise.png", 13, 7, noise);
    png("flat.png", 100, 2, [](int, int) { return std::array<uint8_t, 4>{0, 255, 0, 255}; });
    // Pixels where x + y is a multiple of 3 carry the key colour; the check on record 4 below uses
    // the same rule to find them.
    png("keyed.png", 9, 5, [](int x, int y) {
        return (x + y) % 3 ? noise(x, y) : std::array<uint8_t, 4>{255, 0, 255, 255};
    });
    // The macros are written as 2, then 1, so the reader's order by number is not simply the order
    // of the source.
    write("m.mac", "@macro 2 second\nz\n@macro 1\ns 0 1\n");
    // The macro table takes record 0, so the first [[record]] is number 1 and the font ends up as
    // number 6. The raw string is broken once to paste in the font path.
    std::vector<uint8_t> b = build(std::string(R"(
        macros = "m.mac"
        [[record]]
        type = "bitmap"
        file = "noise.png"
        [[record]]
        type = "compressed"
        file = "noise.png"
        [[record]]
        type = "compressed"
        file = "flat.png"
        [[record]]
        type = "transparent"
        file = "keyed.png"
        key = "#FF00FF"
        [[record]]
        type = "blank"
        [[record]]
        type = "font"
        file = ")") + kFace + R"("
        name = "sans21"
        size = 21
    )");

    // Header and table.
    ASSERT_GE(b.size(), 8u + 12 * 7);
    // The header is 8 bytes: a mark, the record count and the length of the whole image. The table
    // follows with 12 bytes a record: the type in the first byte, the offset at +4 and the size at
    // +8.
    EXPECT_EQ(rd16(b, 0), 0xFEEB);
    EXPECT_EQ(rd16(b, 2), 7);
    EXPECT_EQ(rd32(b, 4), b.size());
    // Indexed by record number: macro table 3, uncompressed bitmap 1, compressed 2 twice,
    // transparent 5, blank 0, font 4.
    const uint8_t types[] = {3, 1, 2, 2, 5, 0, 4};
    for (int n = 0; n < 7; n++) {
        size_t e = 8 + 12 * size_t(n);
        EXPECT_EQ(b[e], types[n]) << "record " << n;
        uint32_t off = rd32(b, e + 4), size = rd32(b, e + 8);
        // A blank record has no data, so both its offset and its size are 0 and the checks on data
        // do not apply.
        if (types[n] == 0) {
            EXPECT_EQ(off, 0u);
            EXPECT_EQ(size, 0u);
            continue;
        }
        EXPECT_EQ(off % 4, 0u) << "record " << n << " is not word aligned";
        // The macro table is left out because its size field counts macros, not bytes, so adding
        // it to the offset would mean nothing.
        if (types[n] != 3) {
            EXPECT_LE(off + size, b.size()) << "record " << n;
        }
    }
    EXPECT_EQ(rd32(b, 8 + 8), 2u) << "the macro table's size field is its number of macros";

    // Bitmap descriptors and pixels.
    RgbaImage noisePng = readPng((dir / "noise.png").string());
    // The noise is opaque, so the background passed here has no effect on the pixels.
    Bitmap noiseBm = toBitmap(noisePng, 0, nullptr);
    struct Expect {
        int record, w, h;
        uint32_t key;
    } bitmaps[] = {{1, 13, 7, 0}, {2, 13, 7, 0}, {3, 100, 2, 0}, {4, 9, 5, 0xF81F}};
    // A bitmap record is a 20-byte descriptor followed by its pixels. The descriptor holds width,
    // height, bytes per row, bits per pixel, the offset of the pixels from the start of the image,
    // the key and a zero. Rows have no padding: 13 pixels take 26 bytes.
    for (const Expect &x : bitmaps) {
        size_t e = 8 + 12 * size_t(x.record);
        uint32_t off = rd32(b, e + 4), size = rd32(b, e + 8);
        EXPECT_EQ(rd16(b, off), x.w);
        EXPECT_EQ(rd16(b, off + 2), x.h);
        EXPECT_EQ(rd16(b, off + 4), 2 * x.w);
        EXPECT_EQ(rd16(b, off + 6), 16);
        EXPECT_EQ(rd32(b, off + 8), off + 20) << "pixel data follows the descriptor";
        EXPECT_EQ(rd32(b, off + 12), x.key);
        EXPECT_EQ(rd32(b, off + 16), 0u);
        const uint8_t *data = b.data() + off + 20;
        std::vector<uint16_t> px;
        if (b[e] == 2) {
            // The record's size includes the descriptor, so the stream itself is 20 bytes shorter.
            px = referenceDecode(data, size - 20, size_t(x.w) * x.h);
        } else {
            EXPECT_EQ(size, 20u + 2 * x.w * x.h);
            for (int i = 0; i < x.w * x.h; i++)
                px.push_back(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
        }
        if (x.record <= 2) {
            EXPECT_EQ(px, noiseBm.pixels) << "record " << x.record;
        }
        if (x.record == 3) {
            EXPECT_EQ(px, std::vector<uint16_t>(200, 0x07E0));
        }
        if (x.record == 3) {
            // 20 bytes of descriptor and one 3-byte run, possible because 200 fits in the one-byte
            // count.
            EXPECT_EQ(size, 23u) << "200 equal pixels are one unit";
        }
        if (x.record == 4)
            for (int i = 0; i < x.w * x.h; i++)
                if ((i % x.w + i / x.w) % 3 == 0) {
                    EXPECT_EQ(px[i], 0xF81F);
                }
    }

    // The reader agrees with the raw bytes.
    Image img(b);
    EXPECT_EQ(img.bitmap(2).pixels, noiseBm.pixels);
    EXPECT_EQ(img.bitmap(1).pixels, noiseBm.pixels);
    std::vector<Macro> ms = img.macros();
    // An assertion that stops the test, because the lines below index both macros.
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].number, 1);
    EXPECT_EQ(ms[0].name, "");
    EXPECT_EQ(ms[0].lines, std::vector<std::string>{"s 0 1"});
    EXPECT_EQ(ms[1].name, "second");

    // The font record: name and data references, then "GUIP" data the kit reads.
    size_t fe = 8 + 12 * 6;
    // Two 4-byte offsets, to the name and to the font data, open the record, so the name starts 8
    // bytes in. "sans21" and its NUL end at byte 15, and the data must be padded to the next
    // multiple of 4.
    uint32_t foff = rd32(b, fe + 4);
    EXPECT_EQ(rd32(b, foff), foff + 8);
    EXPECT_STREQ(reinterpret_cast<const char *>(b.data() + foff + 8), "sans21");
    uint32_t data = rd32(b, foff + 4);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_EQ(std::memcmp(b.data() + data, "GUIP", 4), 0);
    EXPECT_EQ(img.font(6).name, "sans21");
}

TEST_F(VoxaImgScratch, BackgroundOfTheManifestOrOfTheRecordShowsThroughAlpha)
{
    // With alpha 0 none of the pixel's own colour may remain, so the result is the background
    // alone.
    png("clear.png", 1, 1, [](int, int) { return std::array<uint8_t, 4>{9, 9, 9, 0}; });
    struct Case {
        const char *top, *record;
        uint16_t pixel;
    } cases[] = {
        {"", "", 0x0000},   // black by default
        {"background = \"#FF0000\"\n", "", 0xF800},
        {"background = \"#FF0000\"\n", "background = \"#00FF00\"\n", 0x07E0},
        {"background = 0x001F\n", "", 0x001F},   // a pixel value
    };
    for (const Case &c : cases) {
        // Top-level keys have to come before the first [[record]], since TOML assigns every key
        // after that header to the record. A background in the record wins over the manifest's.
        std::vector<uint8_t> b =
            build(std::string(c.top) + "[[record]]\ntype = \"bitmap\"\nfile = \"clear.png\"\n" +
                  c.record);
        // The picture is record 1 even without a macros line, because record 0 is set aside for
        // the macro table.
        EXPECT_EQ(Image(b).bitmap(1).pixels[0], c.pixel) << c.top << c.record;
    }
}

TEST_F(VoxaImgScratch, DamagedImagesAreRefusedNeverMisread)
{
    png("n.png", 17, 9, noise);
    write("m.mac", "@macro 1 a\nz\n@macro 2 b\ns 0 1\nt \"x\"\n");
    // One record of several kinds, so damage can hit run-length data, raw pixels, macro text and
    // font data. The font is cut to ten digits and a small size, which keeps the image short.
    const std::vector<uint8_t> good = build(std::string(R"(
        macros = "m.mac"
        [[record]]
        type = "compressed"
        file = "n.png"
        [[record]]
        type = "transparent"
        file = "n.png"
        key = 0
        [[record]]
        type = "font"
        file = ")") + kFace + R"("
        name = "f"
        size = 9
        chars = "0x30-0x39"
    )");
    // Every reader entry point on damaged copies: either an answer or a
    // ContentError, and (under the sanitizers) no read outside the file.
    std::mt19937 rng(3);
    int refused = 0;
    for (int t = 0; t < 400; t++) {
        std::vector<uint8_t> b = good;
        // Every fourth round also cuts the file, to anything from 0 bytes to one less than its
        // full length.
        if (t % 4 == 0)
            b.resize(rng() % b.size());
        // One to six bytes are overwritten in a round.
        for (int k = 0; k < 1 + t % 6; k++) {
            // Adding 1 keeps the divisor above zero when the file was cut to nothing; a position
            // equal to the size then changes no byte.
            size_t span = t % 2 ? std::min<size_t>(b.size() + 1, 200) : b.size() + 1;
            size_t at = rng() % span;   // odd rounds hit the header and table
            if (at < b.size())
                b[at] = static_cast<uint8_t>(rng());
        }
        try {
            Image img(b);
            img.listing();
            // Record 0 is the macro table, so bitmaps are tried from 1.
            for (int n = 1; n < img.recordCount(); n++) {
                // Caught inside the loop, so a refused record does not keep the later ones from
                // being read.
                try {
                    img.bitmap(n);
                } catch (const ContentError &) {
                }
            }
        } catch (const ContentError &) {
            // Counts rounds where opening or listing the image failed; errors from single bitmaps
            // are not included.
            refused++;
        }
    }
    // Guards the test itself: if no round were refused, the damage would not be reaching the
    // checks.
    EXPECT_GT(refused, 0);
}

TEST_F(VoxaImgScratch, MacroTableLayoutByteForByte)
{
    // CRLF ends, trailing spaces, an empty line and an indented comment are all here on purpose.
    // The expected lines below show that trailing spaces are kept, while empty lines and comments
    // vanish and do not count.
    write("m.mac", "# numbered out of order, with a gap at 2\r\n"
                   "@macro 3 third\r\n"
                   "t \"x\" 1 2   \r\n"
                   ":a\r\n"
                   "\r\n"
                   "z\r\n"
                   "@macro 1 first\r\n"
                   "   # a comment inside a macro\r\n"
                   "s 0 1\r\n");
    std::vector<uint8_t> b = build("macros = \"m.mac\"\n");
    ASSERT_EQ(rd16(b, 2), 1);
    ASSERT_EQ(b[8], 3);
    // The offset and size fields of record 0, at 8 + 4 and 8 + 8.
    uint32_t base = rd32(b, 12), n = rd32(b, 16);
    ASSERT_EQ(n, 3u) << "numbers are positions: the table runs to the highest number";
    // One 8-byte entry per number, then this mark; the names start 6 bytes after the last entry.
    EXPECT_EQ(rd16(b, base + 8 * n), 0xA5A5);
    // Names: string 0 for number 0, then one per position, the gap unnamed.
    const char *names = reinterpret_cast<const char *>(b.data() + base + 8 * n + 6);
    std::vector<std::string> meta;
    // The names lie back to back, each ended by a NUL, so the next starts one past the current
    // length. An unnamed position still takes its one NUL, otherwise later names would shift to
    // the wrong number.
    for (int k = 0; k <= 3; k++) {
        meta.push_back(names);
        names += meta.back().size() + 1;
    }
    EXPECT_EQ(meta, (std::vector<std::string>{"", "first", "", "third"}));
    struct Entry {
        int number;
        std::vector<std::string> lines;
    } expect[] = {{1, {"s 0 1"}}, {2, {}}, {3, {"t \"x\" 1 2   ", ":a", "z"}}};
    // Entry k - 1 describes macro k: the offset of its text from the start of the image, the line
    // count at +4 and the number at +6. The gap at 2 keeps its number, has no lines, and its text
    // offset must still lie inside the image.
    for (int k = 1; k <= 3; k++) {
        size_t e = base + 8 * size_t(k - 1);
        uint32_t text = rd32(b, e);
        EXPECT_LT(text, b.size());
        EXPECT_EQ(b[e + 6], expect[k - 1].number);
        ASSERT_EQ(rd16(b, e + 4), expect[k - 1].lines.size()) << "macro " << k;
        // Lines one after another, each ended by a NUL, no CR or LF kept.
        for (const std::string &line : expect[k - 1].lines) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + text)), line);
            text += static_cast<uint32_t>(line.size()) + 1;
            EXPECT_EQ(b[text - 1], 0);
        }
    }
}

TEST(VoxaImgMacroSource, MistakesNameTheirLine)
{
    // Three characters before the 126 make 129, one more than the longest line allowed.
    const std::string longLine = "t \"" + std::string(126, 'x');   // 129 characters
    struct Case {
        std::string source;
        int line;
        std::string says;
    } cases[] = {
        {"# fine\nz\n", 2, "before the first macro header"},
        {"@macro 1\nz\n@macro 1 again\n", 3, "already defined on line 1"},
        {"@macro 0\n", 1, "from 1 to 255"},
        {"@macro 256\n", 1, "from 1 to 255"},
        {"@macro x\n", 1, "from 1 to 255"},
        {"@macro 1 9lives\n", 1, "not a macro name"},
        {"@macro 1 a-b\n", 1, "not a macro name"},
        {"@macro 1 a\n@macro 2 a\n", 2, "already used by the macro on line 1"},
        {"@macro 1 a b\n", 1, "unexpected 'b'"},
        {"@macros 1\n", 1, "unknown directive"},
        {"@macro 1\n  z\n", 2, "white space"},
        {"@macro 1\nz\n:2nd\n", 3, "begins with a digit"},
        {"@macro 1\n\nz\n\n" + longLine + "\n", 5, "at most 128"},
        {std::string("@macro 1\nt \"a\0b\"\n", 17), 2, "NUL"},
    };
    for (const Case &c : cases) {
        try {
            parseMacroSource(c.source, "demo.mac");
            ADD_FAILURE() << "accepted: " << c.source;
        } catch (const ContentError &e) {
            std::string msg = e.what();
            // Searching backwards from position 0 can match only at the start, so the message has
            // to begin with the file name and line.
            EXPECT_EQ(msg.rfind("demo.mac:" + std::to_string(c.line) + ": ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
        }
    }
    // The longest line the module takes, and ":repeat", pass.
    std::string ok = "@macro 1\n" + std::string(128, 'z') + "\n:repeat\n";
    EXPECT_EQ(parseMacroSource(ok, "ok.mac")[0].lines.size(), 2u);
}

TEST_F(VoxaImgScratch, ManifestMistakesNameFileAndLine)
{
    png("ok.png", 2, 2, noise);
    // One pixel wider than the screen, the smallest excess that must be refused.
    png("wide.png", 801, 1, noise);
    write("notpng.png", "this is text");
    write("bad.mac", "@macro 1\nz\n@macro 1\n");
    // A bad value is reported at its own line. A missing key has no line, so it is reported at the
    // [[record]] header. A mistake inside the macro source names that file and its line, not the
    // manifest's.
    struct Case {
        std::string manifest;
        std::string file;
        int line;
        std::string says;
    } cases[] = {
        {"[[record]]\ntype = \"bitmap\"\nfile = \"missing.png\"\n", "image.toml", 3,
         "does not exist"},
        {"[[record]]\ntype = \"bitmap\"\nfile = \"notpng.png\"\n", "image.toml", 3, "not a PNG"},
        {"\n[[record]]\ntype = \"bitmpa\"\n", "image.toml", 3, "unknown record type 'bitmpa'"},
        {"[[record]]\ntype = \"bitmap\"\nfiel = \"ok.png\"\n", "image.toml", 3,
         "unknown key 'fiel'"},
        {"[[record]]\ntype = \"transparent\"\nfile = \"ok.png\"\n", "image.toml", 1, "'key'"},
        {"[[record]]\ntype = \"transparent\"\nfile = \"ok.png\"\nkey = \"magenta\"\n", "image.toml",
         4, "#RRGGBB"},
        {"[[record]]\ntype = \"bitmap\"\nfile = \"wide.png\"\n", "image.toml", 3,
         "larger than the 800x480 screen"},
        {"[[record]]\ntype = \"font\"\nfile = \"ok.png\"\nname = \"n\"\nsize = 20\n", "image.toml",
         3, "not a font file"},
        {std::string("[[record]]\ntype = \"font\"\nfile = \"") + kFace +
             "\"\nname = \"toolongname\"\nsize = 20\n",
         "image.toml", 4, "1 to 9 characters"},
        {std::string("[[record]]\ntype = \"font\"\nfile = \"") + kFace +
             "\"\nname = \"n\"\nsize = 20\nbits = 2\n",
         "image.toml", 6, "1 or 4"},
        {std::string("[[record]]\ntype = \"font\"\nfile = \"") + kFace +
             "\"\nname = \"n\"\nsize = 2\n",
         "image.toml", 5, "from 4 to 400"},
        {std::string("[[record]]\ntype = \"font\"\nfile = \"") + kFace +
             "\"\nname = \"n\"\nsize = 20\nchars = \"0x40-0x30\"\n",
         "image.toml", 6, "runs backwards"},
        {std::string("[[record]]\ntype = \"font\"\nfile = \"") + kFace +
             "\"\nname = \"24B\"\nsize = 20\n",
         "image.toml", 4, "built-in font named '24B'"},
        {"macros = \"bad.mac\"\n", "bad.mac", 3, "already defined"},
        {"[[record]\n", "image.toml", 1, ""},   // TOML syntax
    };
    for (const Case &c : cases) {
        std::string msg = buildError(c.manifest);
        std::string where = (dir / c.file).string() + ":" + std::to_string(c.line) + ":";
        EXPECT_NE(msg.find(where), std::string::npos) << msg << "\n  wanted " << where;
        EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
    // Oversize on request: kept, with a warning.
    EXPECT_EQ(buildError("[[record]]\ntype = \"bitmap\"\nfile = \"wide.png\"\noversize = true\n"),
              "");
    // Asserted first because the next line reads warnings[0]. The build must succeed and still say
    // something once.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("warning"), std::string::npos);
}

// A PNG whose header claims width x height, with almost no data behind it.
std::string liarPng(int width, int height)
{
    // PNG stores its numbers most significant byte first, the reverse of the image format that
    // rd32 reads.
    auto be32 = [](std::string &s, uint32_t v) {
        for (int i = 3; i >= 0; i--)
            s += static_cast<char>(v >> (8 * i));
    };
    auto chunk = [&](std::string &out, const char *type, const std::string &data) {
        be32(out, static_cast<uint32_t>(data.size()));
        // The checksum covers the type and the data but not the length. It has to be right, or a
        // reader could refuse the file for damage before it looks at the claimed size.
        std::string td = std::string(type) + data;
        out += td;
        be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(td.data()),
                                              static_cast<uInt>(td.size()))));
    };
    std::string ihdr;
    be32(ihdr, static_cast<uint32_t>(width));
    be32(ihdr, static_cast<uint32_t>(height));
    // The length is given because the text contains NULs. With the two sizes this makes the 13
    // bytes that an IHDR chunk holds.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);   // 8-bit RGB
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    chunk(out, "IEND", "");
    return out;
}

// Inputs that are not what they claim, and names the system refuses: each
// is a message naming the manifest line, at once and without swamping the
// machine (no abort, no endless read, no wait on a FIFO, no huge allocation).
TEST_F(VoxaImgScratch, HostileInputsAreRefusedWithAMessage)
{
    // 900 million pixels, several gigabytes once decoded, claimed by a file of well under a
    // hundred bytes. The refusal must come from the header.
    write("huge.png", liarPng(30000, 30000));
    // Used with oversize = true: that key lifts the screen limit but not the upper bound on a
    // picture's size.
    write("long.png", liarPng(801, 8000));
    // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Longer than the 255 bytes that common Linux file systems allow in one name, so the system
    // itself reports the error.
    const std::string longName(300, 'a');
    struct Case {
        std::string manifest;
        int line;
        std::string says;
    } cases[] = {
        {"[[record]]\ntype = \"bitmap\"\nfile = \"" + longName + ".png\"\n", 3,
         "File name too long"},
        {"macros = \"" + longName + ".mac\"\n", 1, "File name too long"},
        {"macros = \"/dev/zero\"\n", 1, "not a regular file"},
        {"macros = \"fifo\"\n", 1, "not a regular file"},
        {"[[record]]\ntype = \"bitmap\"\nfile = \"fifo\"\n", 3, "not a regular file"},
        {std::string("[[record]]\ntype = \"font\"\nfile = \"fifo\"\nname = \"n\"\nsize = 20\n"), 3,
         "not a regular file"},
        {"[[record]]\ntype = \"bitmap\"\nfile = \"huge.png\"\n", 3, "30000x30000, more than"},
        {"[[record]]\ntype = \"bitmap\"\nfile = \"long.png\"\noversize = true\n", 3,
         "801x8000, more than"},
    };
    for (const Case &c : cases) {
        std::string msg = buildError(c.manifest);
        std::string where = (dir / "image.toml").string() + ":" + std::to_string(c.line) + ":";
        EXPECT_NE(msg.find(where), std::string::npos) << msg << "\n  wanted " << where;
        EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
    // The manifest's own name, and the files voxa-img reads whole.
    for (const std::string &path : {(dir / (longName + ".toml")).string(), (dir / "fifo").string()}) {
        std::string msg;
        try {
            buildImage(path, [](const std::string &) {});
        } catch (const ContentError &e) {
            msg = e.what();
        }
        // Both paths must raise ContentError from the builder and, below, from the reader. Another
        // exception type would escape the handler above and fail the test.
        EXPECT_NE(msg, "") << path;
        EXPECT_THROW(Image::load(path), ContentError) << path;
    }
}

TEST_F(VoxaImgScratch, ImageThatOverflowsTheModuleBufferIsRefusedAtItsRecord)
{
    png("full.png", 800, 480, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
    // A full-screen uncompressed bitmap takes 768,020 bytes: 15 fit, the 16th not.
    std::string manifest;
    // 15 records take 15 * 768,020 = 11,520,300 bytes of the 11,534,336, leaving 14,036, far too
    // little for one more even before the header and table are counted.
    for (int i = 0; i < 16; i++)
        manifest += "[[record]]\ntype = \"bitmap\"\nfile = \"full.png\"\n";
    std::string msg = buildError(manifest);
    EXPECT_NE(msg.find("image.toml:46:"), std::string::npos) << msg;
    EXPECT_NE(msg.find("record 16"), std::string::npos) << msg;
    EXPECT_NE(msg.find("11534336"), std::string::npos) << msg;
    // Drops the last record's text, leaving the 15 that fit.
    manifest.resize(manifest.size() - std::string("[[record]]\ntype = \"bitmap\"\nfile = "
                                                  "\"full.png\"\n")
                                          .size());
    std::vector<uint8_t> b = build(manifest);
    EXPECT_LE(b.size(), kImageBufferSize);
    // 15 bitmaps and record 0.
    EXPECT_EQ(rd16(b, 2), 16);
}

TEST_F(VoxaImgScratch, ListingMatchesTheModuleRecordListing)
{
    png("a.png", 4, 2, noise);
    png("flat.png", 100, 2, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    write("m.mac", "@macro 1 hello\nt \"hi\"\n@macro 2\n");
    std::vector<uint8_t> b = build(std::string(R"(
        macros = "m.mac"
        [[record]]
        type = "blank"
        [[record]]
        type = "bitmap"
        file = "a.png"
        [[record]]
        type = "compressed"
        file = "flat.png"
        [[record]]
        type = "transparent"
        file = "a.png"
        key = 0x1234
        [[record]]
        type = "font"
        file = ")") + kFace + R"("
        name = "f12"
        size = 12
    )");
    Image img(b);
    // The font's size and line height depend on how the face renders, so they are taken from the
    // image and not written out as numbers.
    FontRecord f = img.font(5);
    char head[80];
    std::snprintf(head, sizeof head, "%zuKB of 11264Kb Bitmap/Macro storage used\n",
                  b.size() / 1024);
    // The sizes include the 20-byte descriptor: 4x2 pixels at 2 bytes give 20 + 16 = 36, and 200
    // equal pixels give 20 + 3 = 23. The bitmap count leaves out record 0.
    std::string expect = std::string(head) +
                         "# of Bitmaps: 5\n"
                         "  1: 0 bytes Blank Record\n"
                         "  2: 36 bytes Uncompressed Bitmap: 4x2\n"
                         "  3: 23 bytes Compressed Bitmap: 100x2\n"
                         "  4: 36 bytes Uncompressed Transparent Bitmap: 4x2\n"
                         "  5: " +
                         std::to_string(img.record(5).size) +
                         " bytes     User Font\n"
                         "\n"
                         "    Macro Definitions\n"
                         "    #1: hello\n"
                         "    't \"hi\"'\n"
                         "    #2:\n";
    std::string listing = img.listing();
    // Only the start is compared, since the listing may go on with details such as the font line
    // checked next.
    EXPECT_EQ(listing.substr(0, expect.size()), expect);
    EXPECT_NE(listing.find("f12, line height " + std::to_string(f.data.lineHeight)),
              std::string::npos)
        << listing;
}

TEST_F(VoxaImgScratch, ExtractedPngReadsBackInImageMagickAsTheStoredPixels)
{
    // The source comes from ImageMagick too, so libpng's reading is checked.
    std::vector<uint8_t> raw;
    // Every fifth pixel is replaced by the key colour, so the transparent record has key pixels
    // among ordinary ones.
    for (int i = 0; i < 21 * 6; i++) {
        auto p = noise(i % 21, i / 21);
        raw.insert(raw.end(), {p[0], p[1], p[2]});
        if (i % 5 == 0)
            raw.resize(raw.size() - 3), raw.insert(raw.end(), {255, 0, 255});
    }
    std::ofstream(dir / "src.rgb", std::ios::binary)
        .write(reinterpret_cast<const char *>(raw.data()),
               static_cast<std::streamsize>(raw.size()));
    std::string cmd = "convert -size 21x6 -depth 8 rgb:" + (dir / "src.rgb").string() + " " +
                      (dir / "src.png").string();
    // Needs ImageMagick's convert on the path. The raw file is already closed, as its stream was a
    // temporary.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<uint8_t> b = build(R"(
        [[record]]
        type = "compressed"
        file = "src.png"
        [[record]]
        type = "transparent"
        file = "src.png"
        key = "#FF00FF"
    )");
    Image img(b);
    for (int n = 1; n <= 2; n++) {
        Bitmap bm = img.bitmap(n);
        for (size_t i = 0; i < bm.pixels.size(); i++)
            ASSERT_EQ(bm.pixels[i], rgb565(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2])) << i;
        std::string out = (dir / ("out" + std::to_string(n) + ".png")).string();
        // Without a key toRgba gives opaque pixels, and the file is written without alpha, so
        // convert returns three bytes a pixel.
        writePng(out, toRgba(bm), false);
        FILE *p = ::popen(("convert " + out + " rgb:-").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<uint8_t> back;
        // The character is kept in an int so that a byte of 0xFF is not mistaken for EOF.
        for (int c; (c = std::fgetc(p)) != EOF;)
            back.push_back(static_cast<uint8_t>(c));
        ASSERT_EQ(::pclose(p), 0);
        ASSERT_EQ(back.size(), 3 * bm.pixels.size());
        // A stored pixel has 5 or 6 bits a channel, so the picture must show its expansion and not
        // the source's 8-bit colours.
        for (size_t i = 0; i < bm.pixels.size(); i++) {
            uint8_t r, g, bl;
            expand565(bm.pixels[i], r, g, bl);
            ASSERT_EQ(back[3 * i], r);
            ASSERT_EQ(back[3 * i + 1], g);
            ASSERT_EQ(back[3 * i + 2], bl);
        }
        // Building the extracted picture again gives the same pixels; for the
        // transparent bitmap also when its key pixels are written as alpha.
        EXPECT_EQ(toBitmap(readPng(out), 0, nullptr).pixels, bm.pixels);
        if (n == 2) {
            // The key pixels now go out as transparent. The green background would show in the
            // result if they were blended instead of turned back into the key.
            uint16_t key = 0xF81F;
            writePng(out, toRgba(bm, &key), true);
            EXPECT_EQ(toBitmap(readPng(out), 0x00FF00, &key).pixels, bm.pixels);
        }
    }
}

TEST(VoxaImgFont, HeaderFieldsAgreeWithTheGlyphsAndTheKitReadsThem)
{
    for (int bits : {1, 4}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        // 0x20 to 0x7E is 95 codes. Both depths go through the same checks, as the measurements
        // must hold for either.
        FontData f = renderFont(kFace, 21, parseCodeRanges("0x20-0x7E"), bits);
        std::vector<uint8_t> data = encodeFont(f);
        ASSERT_EQ(f.glyphs.size(), 95u);
        EXPECT_GE(f.lineDistance, f.lineHeight);
        EXPECT_LT(f.baseline, f.lineHeight);

        // Ink rows of a glyph: first and one past the last row with a set pixel.
        auto inkRows = [&](char c) {
            // Indexing by code minus 0x20 relies on the face having every code in the range, which
            // the count of 95 above establishes.
            const FontGlyph &g = f.glyphs[static_cast<size_t>(c - 0x20)];
            // Both stay -1 for a glyph without ink, which is how the space is recognised below.
            int top = -1, bottom = -1;
            for (int y = 0; y < f.lineHeight; y++)
                for (int i = 0; i < g.bytesPerRow; i++)
                    if (g.rows[size_t(y) * g.bytesPerRow + i]) {
                        if (top < 0)
                            top = y;
                        bottom = y + 1;
                    }
            return std::pair{top, bottom};
        };
        auto [hTop, hBottom] = inkRows('H');
        EXPECT_EQ(hBottom, f.baseline) << "capitals stand on the baseline";
        // Rows count downwards from the top of the line, so a height above the baseline is the
        // baseline minus the first inked row.
        EXPECT_EQ(f.baseline - hTop, f.capHeight);
        auto [xTop, xBottom] = inkRows('x');
        EXPECT_EQ(xBottom, f.baseline);
        EXPECT_EQ(f.baseline - xTop, f.xHeight);
        EXPECT_GT(inkRows('g').second, f.baseline) << "descenders go below it";
        EXPECT_EQ(inkRows(' ').first, -1);

        // The kit's own reader of user fonts finds every glyph where we put it.
        GUI_FONT font;
        ASSERT_EQ(GUI_SIF_CreateFont(data.data(), static_cast<uint32_t>(data.size()), &font), 1);
        EXPECT_EQ(font.ysize, f.lineHeight);
        EXPECT_EQ(font.ydist, f.lineDistance);
        EXPECT_EQ(font.baseline, f.baseline);
        for (const FontGlyph &g : f.glyphs) {
            // Rows are padded to whole bytes: 11 pixels take (11 + 7) / 8 = 2 bytes at 1 bit and
            // (44 + 7) / 8 = 6 at 4 bits.
            EXPECT_EQ(g.bytesPerRow, (g.width * bits + 7) / 8);
            EXPECT_GE(g.width, g.advance);
            GUI_GLYPH_INFO info;
            // Stops the test on failure, because the checks below read what the call put into
            // info.
            ASSERT_EQ(GUI_FONT_GetGlyph(&font, g.code, &info), 1) << g.code;
            EXPECT_EQ(info.advance, g.advance);
            if (bits == 1) {
                EXPECT_EQ(info.bpp, 1);
            }
            EXPECT_EQ(info.stride, g.bytesPerRow);
            EXPECT_EQ(std::vector<uint8_t>(info.bits, info.bits + g.rows.size()), g.rows);
        }
        GUI_GLYPH_INFO none;
        // 0x7F is the first code past the range, so the kit must report that it has no such glyph.
        EXPECT_EQ(GUI_FONT_GetGlyph(&font, 0x7F, &none), 0);
        FontData back = decodeFont(data.data(), data.size());
        EXPECT_EQ(back.bits, bits);
        EXPECT_EQ(back.glyphs.size(), f.glyphs.size());
    }
}

TEST(VoxaImgFont, InkLeftOfThePenIsKept)
{
    // Liberation Serif's italic 'y' begins left of the pen at this size.
    const char *italic = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf";
    FontData plain = renderFont(italic, 30, parseCodeRanges("0x79"), 4);
    ASSERT_EQ(plain.glyphs.size(), 1u);
    const FontGlyph &y = plain.glyphs[0];
    // At 4 bits the first byte of a row holds two pixels with the left one in the high half, so
    // the shift by 4 isolates the leftmost column. Gathering all rows leaves 0 only if that column
    // is blank.
    unsigned inkLeft = 0;   // ink in the leftmost column
    for (int row = 0; row < plain.lineHeight; row++)
        inkLeft |= y.rows[size_t(row) * y.bytesPerRow] >> 4;
    EXPECT_NE(inkLeft, 0u) << "the glyph starts at its first inked column";
    EXPECT_GT(y.advance, 0);
}

TEST(VoxaImgFont, CodesTheFaceLacksSplitTheRanges)
{
    // Private-use codes are in no Liberation face.
    FontData f = renderFont(kFace, 16, parseCodeRanges("0x41-0x43,0xE000-0xE002,0x61"), 1);
    using R = std::vector<std::pair<uint16_t, uint16_t>>;
    // The three private-use codes drop out, leaving two ranges; a single code is a range whose
    // ends are equal.
    EXPECT_EQ(f.ranges, (R{{0x41, 0x43}, {0x61, 0x61}}));
    // Refused here are a range that runs backwards, a code that an earlier range already covers,
    // and a code beyond the 16 bits that a range can store.
    EXPECT_THROW(parseCodeRanges("0x30-0x20"), ContentError);
    EXPECT_THROW(parseCodeRanges("0x20-0x40,0x30"), ContentError);
    EXPECT_THROW(parseCodeRanges("0x10000"), ContentError);
}
