// The kit's BMP drawing against ImageMagick: files of every depth it writes,
// bottom-up and top-down, are drawn and compared pixel for pixel with
// ImageMagick's own reading of the same file; files with lying headers draw
// nothing and report failure.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_fat_support.h"

namespace {

using namespace fattest;

// Draws BMP files held in memory straight through the graphics library and checks the resulting
// frame buffer. A small generated picture is converted by ImageMagick into the wanted format,
// oracle() turns that file back into RGB565, and expectShown() compares it with the screen inside
// the clip rectangle. The screen is filled with MARK before a checked draw, so both missing pixels
// and stray ones are found. For the refusal tests, valid files are shortened or have one header
// field overwritten at a fixed byte offset.
constexpr int W = LCD_XSIZE, H = LCD_YSIZE;
constexpr uint16_t MARK = 0x1234;   // the screen before a draw

// Reads four bytes, lowest first, as BMP headers store them. The top byte is widened before the
// shift because a value of 0x80 or more moved by 24 would not fit a signed int. The caller must
// make sure that at + 3 lies inside the file.
uint32_t rd32(const std::vector<uint8_t> &d, size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | ((uint32_t)d[at + 3] << 24);
}

// Overwrites four bytes in place, lowest first, and never makes the file longer. Negative values
// are passed as their unsigned bit pattern, as topDown() does with the height.
void wr32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        d[at + i] = (uint8_t)(v >> (8 * i));
}

void wr16(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    d[at] = (uint8_t)v;
    d[at + 1] = (uint8_t)(v >> 8);
}

// Source picture: every pixel different enough that a misplaced row or
// channel shows.
constexpr int SW = 37, SH = 23;

// Red grows with the column and green with the row, up to 252 and 242, while blue mixes both and
// wraps at 256. Swapped channels or flipped rows therefore change the colours. The odd width of 37
// also makes row padding necessary: at 24 bits a row has 111 bytes and is stored in 112.
std::vector<uint8_t> sourcePpm()
{
    std::string head = "P6 " + std::to_string(SW) + " " + std::to_string(SH) + " 255\n";
    std::vector<uint8_t> d(head.begin(), head.end());
    for (int y = 0; y < SH; y++)
        for (int x = 0; x < SW; x++) {
            d.push_back((uint8_t)(x * 7));
            d.push_back((uint8_t)(y * 11));
            d.push_back((uint8_t)(x * y * 3 + 40));
        }
    return d;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint16_t> px;   // RGB565, rows top to bottom
};

// ImageMagick's reading of a BMP file, reduced to RGB565 as the kit reduces
// 24-bit colours (the top bits of each channel).
Picture oracle(const fs::path &bmp, const fs::path &scratch)
{
    // The raw output has no header, so the size is asked for separately and then checked against
    // the byte count. A wrong size would otherwise shift each row in the comparison. The scratch
    // file is overwritten by the next call.
    Picture p;
    fs::path raw = scratch / "oracle.rgb";
    RunResult r = run("convert " + quote(bmp) + " -depth 8 rgb:" + quote(raw));
    EXPECT_EQ(r.status, 0) << r.output;
    RunResult size = run("identify -format '%w %h' " + quote(bmp));
    EXPECT_EQ(sscanf(size.output.c_str(), "%d %d", &p.w, &p.h), 2) << size.output;
    std::vector<uint8_t> rgb = load(raw);
    EXPECT_EQ(rgb.size(), (size_t)p.w * p.h * 3);
    // Low bits are dropped, not rounded: (255, 130, 9) becomes 31, 32 and 1, which is 0xFC01.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        p.px.push_back(
            (uint16_t)(((rgb[i] >> 3) << 11) | ((rgb[i + 1] >> 2) << 5) | (rgb[i + 2] >> 3)));
    return p;
}

// Turns a bottom-up file into the same picture stored top-down.
std::vector<uint8_t> topDown(const std::vector<uint8_t> &d)
{
    // Starting from a full copy keeps the header, the palette and the pixel offset as they were;
    // only the rows and the height change. The input must have a positive height.
    std::vector<uint8_t> t = d;
    int32_t w = (int32_t)rd32(d, 18), h = (int32_t)rd32(d, 22);
    uint32_t bpp = d[28] | (d[29] << 8), off = rd32(d, 10);
    // Rows are padded to a multiple of four bytes: 37 pixels of 24 bits are 888 bits, giving 919 /
    // 32 = 28 words or 112 bytes. Whole rows are moved with their padding.
    size_t stride = ((size_t)w * bpp + 31) / 32 * 4;
    for (int32_t r = 0; r < h; r++)
        memcpy(&t[off + r * stride], &d[off + (h - 1 - r) * stride], stride);
    // A negative height is how BMP marks rows stored from the top. Without it the file would show
    // the picture upside down.
    wr32(t, 22, (uint32_t)-h);
    return t;
}

// Needs neither a card nor a boot: GUI_Init() is enough for direct library calls. It runs before
// the fill, so whatever it draws cannot stay on the screen.
class Bmp : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        GUI_Init();
        fill(MARK);
    }
    static void fill(uint16_t v)
    {
        std::fill(board_lcd_framebuffer(), board_lcd_framebuffer() + W * H, v);
    }
    // The screen shows `p` at (x0, y0), cut to `clip`, and MARK elsewhere.
    static void expectShown(const Picture &p, int x0, int y0, GUI_RECT clip, const char *what)
    {
        const uint16_t *fb = board_lcd_framebuffer();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                // Positions go down to INT_MIN, and subtracting that from x would overflow an int.
                // In 64 bits the result is just a column outside the picture.
                int64_t c = (int64_t)x - x0, r = (int64_t)y - y0;
                // Both edges of the clip rectangle are included, so {0, 0, -1, -1} contains no
                // pixel at all.
                bool in = c >= 0 && r >= 0 && c < p.w && r < p.h && x >= clip.x0 && x <= clip.x1 &&
                          y >= clip.y0 && y <= clip.y1;
                uint16_t want = in ? p.px[r * p.w + c] : MARK;
                ASSERT_EQ(fb[y * W + x], want) << what << " at " << x << "," << y;
            }
    }
};

struct Depth {
    const char *name;
    const char *options;   // ImageMagick's options for the file
    uint32_t bpp;
};

// The format prefix must be the last part of the options, since the file name is appended to it
// without a space. The formats cover palettes, 16-bit layouts and rows that need padding as well
// as 32-bit rows that need none.
const Depth depths[] = {
    {"1 bit", "-type Bilevel -compress None BMP3:", 1},
    {"4 bits", "-colors 16 -type Palette -compress None BMP3:", 4},
    {"8 bits", "-colors 200 -type Palette -compress None BMP3:", 8},
    {"16 bits 565", "-define bmp:subtype=RGB565 BMP:", 16},
    {"16 bits 555", "-define bmp:subtype=RGB555 BMP:", 16},
    {"24 bits", "-type TrueColor BMP3:", 24},
    {"32 bits", "-alpha on -type TrueColorAlpha BMP:", 32},
};

TEST_F(Bmp, EveryDepthBothRowOrdersMatchImageMagick)
{
    ASSERT_EQ(missing_tool({"convert", "identify"}), "");
    TempDir dir;
    save(dir.path / "src.ppm", sourcePpm());
    for (const Depth &d : depths) {
        fs::path file = dir.path / "bottom-up.bmp";
        RunResult r = run("convert " + quote(dir.path / "src.ppm") + " " + d.options + quote(file));
        ASSERT_EQ(r.status, 0) << d.name << ": " << r.output;
        std::vector<uint8_t> bottomUp = load(file);
        // Guards the table above: the converter is free to choose another depth, and the test
        // would then pass without covering the one it names.
        ASSERT_EQ(bottomUp[28], d.bpp) << d.name << ": ImageMagick wrote another depth";
        std::vector<uint8_t> variants[] = {bottomUp, topDown(bottomUp)};
        for (int v = 0; v < 2; v++) {
            SCOPED_TRACE(std::string(d.name) + (v ? " top-down" : " bottom-up"));
            fs::path f = dir.path / "drawn.bmp";
            save(f, variants[v]);
            // The oracle reads the very variant that is drawn, not the bottom-up original, so the
            // turned file is judged by ImageMagick as well.
            Picture want = oracle(f, dir.path);
            ASSERT_EQ(want.w, SW);
            fill(MARK);
            ASSERT_EQ(GUI_BMP_Draw(variants[v].data(), (uint32_t)variants[v].size(), 5, 7), 0);
            expectShown(want, 5, 7, GUI_RECT{0, 0, W - 1, H - 1}, d.name);
        }
    }

    // Plain 16-bit pixels without bit fields are 555.
    fs::path f = dir.path / "plain16.bmp";
    RunResult r = run("convert " + quote(dir.path / "src.ppm") +
                      " -define bmp:subtype=RGB555 BMP:" + quote(f));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> plain = load(f);
    // Clears only the compression field, so the pixels stay 555 data but the header no longer
    // announces bit masks. The reader has to fall back on its default layout.
    wr32(plain, 30, 0);
    save(f, plain);
    Picture want = oracle(f, dir.path);
    fill(MARK);
    ASSERT_EQ(GUI_BMP_Draw(plain.data(), (uint32_t)plain.size(), 0, 0), 0);
    expectShown(want, 0, 0, GUI_RECT{0, 0, W - 1, H - 1}, "plain 16 bits");
}

TEST_F(Bmp, DrawingStopsAtTheScreenAndTheClipRectangle)
{
    ASSERT_EQ(missing_tool({"convert", "identify"}), "");
    TempDir dir;
    save(dir.path / "src.ppm", sourcePpm());
    fs::path file = dir.path / "p.bmp";
    ASSERT_EQ(run("convert " + quote(dir.path / "src.ppm") + " -type TrueColor BMP3:" + quote(file))
                  .status,
              0);
    std::vector<uint8_t> bmp = load(file);
    Picture want = oracle(file, dir.path);
    const GUI_RECT screen{0, 0, W - 1, H - 1};
    // A position outside the screen is not an error: the draw must return 0 and change nothing. At
    // (-10, -5) the first ten columns and five rows are lost; with the clip from 110 to 120 and
    // the picture at 100, columns 10 to 20 remain.
    struct Case {
        int x, y;
        GUI_RECT clip;
    } cases[] = {
        {790, 470, screen},         {-10, -5, screen},          {W, 0, screen},
        {INT_MIN, INT_MAX, screen}, {INT_MAX, INT_MIN, screen}, {100, 100, {110, 105, 120, 112}},
        {100, 100, {0, 0, -1, -1}},
    };
    for (const Case &c : cases) {
        fill(MARK);
        GUI_SetClipRect(&c.clip);
        GUI_RECT clip;
        // The expectation uses the rectangle the library reports, so it follows whatever clip is
        // in force during the draw.
        GUI_GetClipRect(&clip);
        ASSERT_EQ(GUI_BMP_Draw(bmp.data(), (uint32_t)bmp.size(), c.x, c.y), 0);
        GUI_SetClipRect(nullptr);
        expectShown(want, c.x, c.y, clip, "clipped");
    }
}

// A file that lies about itself draws nothing; the buffers are exactly the
// file's size, so a read past its end shows under the address sanitizer.
TEST_F(Bmp, LyingHeadersDrawNothing)
{
    ASSERT_EQ(missing_tool({"convert"}), "");
    TempDir dir;
    save(dir.path / "src.ppm", sourcePpm());
    fs::path f8 = dir.path / "p8.bmp", f32 = dir.path / "p32.bmp";
    ASSERT_EQ(run("convert " + quote(dir.path / "src.ppm") +
                  " -colors 200 -type Palette -compress None BMP3:" + quote(f8))
                  .status,
              0);
    ASSERT_EQ(run("convert " + quote(dir.path / "src.ppm") +
                  " -alpha on -type TrueColorAlpha BMP:" + quote(f32))
                  .status,
              0);
    const std::vector<uint8_t> p8 = load(f8), p32 = load(f32);

    // Demands both the -1 and an untouched screen, so a draw that fails halfway is caught too. It
    // returns at the first changed pixel to keep the report short. The truncation loop starts at
    // length 0, where the vector's data pointer may be null.
    auto refused = [&](const std::vector<uint8_t> &file, const std::string &what) {
        fill(MARK);
        EXPECT_EQ(GUI_BMP_Draw(file.data(), (uint32_t)file.size(), 0, 0), -1) << what;
        const uint16_t *fb = board_lcd_framebuffer();
        for (int i = 0; i < W * H; i++)
            if (fb[i] != MARK) {
                ADD_FAILURE() << what << ": drew at " << i % W << "," << i / W;
                return;
            }
    };

    // Every truncation of a valid file.
    for (const std::vector<uint8_t> *file : {&p8, &p32})
        for (size_t n = 0; n < file->size(); n++)
            refused(std::vector<uint8_t>(file->begin(), file->begin() + n),
                    "cut at " + std::to_string(n));

    // Each entry replaces one field of a valid file. Some values sit just past a limit: 8-bit rows
    // of 37 to 40 pixels all take 40 bytes, so width 41 is the first that needs more data, and
    // height 24 asks for one row too many. 0x80000000 has no positive counterpart in 32 bits. The
    // palette case starts the pixels inside the last palette entry, counting a stored 0 as 256
    // colours. 0x00F0F000 is a mask with a gap.
    struct Lie {
        const char *what;
        const std::vector<uint8_t> *file;
        size_t at;
        int width;   // 2 or 4 bytes
        uint32_t value;
    } lies[] = {
        {"no BM", &p8, 0, 2, 0x4D43},
        {"pixels past the end", &p8, 10, 4, (uint32_t)p8.size()},
        {"pixels inside the header", &p8, 10, 4, 20},
        {"huge pixel offset", &p8, 10, 4, 0xFFFFFFF0},
        {"header size 20", &p8, 14, 4, 20},
        {"header size past the end", &p8, 14, 4, 0xFFFFFFFF},
        {"width 0", &p8, 18, 4, 0},
        {"negative width", &p8, 18, 4, (uint32_t)-37},
        {"huge width", &p8, 18, 4, 0x7FFFFFFF},
        {"width one more", &p8, 18, 4, 37 + 4},
        {"height 0", &p8, 22, 4, 0},
        {"huge height", &p8, 22, 4, 0x7FFFFFFF},
        {"most negative height", &p8, 22, 4, 0x80000000},
        {"height one more", &p8, 22, 4, 24},
        {"two planes", &p8, 26, 2, 2},
        {"7 bits", &p8, 28, 2, 7},
        {"run-length 8", &p8, 30, 4, 1},
        {"palette of 257", &p8, 46, 4, 257},
        {"huge palette", &p8, 46, 4, 0xFFFFFFFF},
        {"palette past the pixels", &p8, 10, 4,
         14 + 40 + (rd32(p8, 46) ? rd32(p8, 46) : 256) * 4 - 4},
        {"zero red mask", &p32, 54, 4, 0},
        {"split green mask", &p32, 58, 4, 0x00F0F000},
        {"JPEG inside", &p32, 30, 4, 4},
    };
    for (const Lie &l : lies) {
        // A fresh copy for each entry keeps the changes apart, so a refusal can come only from the
        // field named.
        std::vector<uint8_t> f = *l.file;
        if (l.width == 2)
            wr16(f, l.at, l.value);
        else
            wr32(f, l.at, l.value);
        refused(f, l.what);
    }
    // The untouched files do draw.
    EXPECT_EQ(GUI_BMP_Draw(p8.data(), (uint32_t)p8.size(), 0, 0), 0);
    EXPECT_EQ(GUI_BMP_Draw(p32.data(), (uint32_t)p32.size(), 0, 0), 0);
}

}   // namespace
