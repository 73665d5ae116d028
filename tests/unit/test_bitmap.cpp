// Bitmaps of an image loaded from a card: every encoding drawn through the
// commands and compared with a model of the whole screen, the key colour,
// clipped and strip drawing, the built-in button images, the record listing
// byte for byte, the splash setting and the image's user fonts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/content/bitmap.h"
#include "firmware/content/image.h"
#include "firmware/core/host_link.h"
#include "firmware/graphics/fonts.h"
#include "firmware/graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_fat_support.h"
#include "tests/unit/test_image_builder.h"

namespace {

using namespace fattest;
using namespace imagetest;

// Boots a simulated module from a card holding a nine-record test image, sends it text commands
// and compares the whole frame buffer with a picture computed here. Each drawing check goes the
// same way: show() lays down a known screen, cmd() or a script runs the command, model() computes
// what the screen should now hold, and firstDifference() names the first pixel that disagrees. The
// expected pixels come from plain(), keyed() and mixed(), which also supply or mirror the records
// that testImage() packs, so both sides must change together. Tests share the frame buffer and the
// drawing origin within their body, so the screen is laid down again before a new comparison.
constexpr int W = LCD_XSIZE, H = LCD_YSIZE;
constexpr uint16_t MAGENTA = 0xF81F, WHITE = 0xFFFF, BLUE = 0x001F;

using Screen = std::vector<uint16_t>;

// Runs one command line directly, without the serial dialogue, and returns the parser's result
// code. The line is copied into a local array because the parser takes a writable buffer. snprintf
// cuts text longer than CMD_LINE_MAX, so a test line must stay within that length to be tested
// whole.
int cmd(const std::string &line)
{
    char buf[CMD_LINE_MAX + 1];
    snprintf(buf, sizeof buf, "%s", line.c_str());
    return parse_command(buf);
}

// Copies the screen straight into the frame buffer. The length comes from the vector, two bytes a
// pixel, so it must hold exactly W * H entries: more would write past the frame buffer and fewer
// would leave old pixels below.
void show(const Screen &s)
{
    memcpy(board_lcd_framebuffer(), s.data(), s.size() * 2);
}

// Every pixel different from its neighbours, so a misplaced one shows.
Screen background()
{
    Screen s(W * H);
    // The unsigned factor makes the product wrap instead of overflowing, and the cast keeps 16
    // bits after the shift. Pixel 0 becomes 0 and pixel 1 becomes 0xF1BB; the step between
    // neighbours stays near that value, so a shift by one column shows up at once.
    for (int i = 0; i < W * H; i++)
        s[i] = (uint16_t)((i * 2654435761u) >> 13);
    return s;
}

// Returns an empty string when the screens match, so callers compare with "" and a failure prints
// the position and both values. The scan goes row by row and stops at the first mismatch.
std::string firstDifference(const Screen &want)
{
    const uint16_t *fb = board_lcd_framebuffer();
    for (int i = 0; i < W * H; i++)
        if (fb[i] != want[i])
            return "(" + std::to_string(i % W) + "," + std::to_string(i / W) + ") is " +
                   std::to_string(fb[i]) + ", not " + std::to_string(want[i]);
    return "";
}

// A bitmap's pixels as the test knows them.
struct Pixels {
    int w, h;
    std::vector<uint16_t> px;
    // Rows are stored one after another without padding. There is no range check, so x must be
    // below w and y below h.
    uint16_t at(int x, int y) const
    {
        return px[y * w + x];
    }
};

// The largest computed value is 63 * 977 + 63 * 31 + 1 = 63505, so nothing wraps and white occurs
// only on the diagonals. The + 1 keeps 0 out of the picture. The transparent-draw tests need both
// facts: key FFFF removes just the diagonals and key 0 removes nothing.
Pixels plain()   // 64 x 64, white on every seventh diagonal
{
    Pixels p{64, 64, {}};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            p.px.push_back((x + y) % 7 == 0 ? WHITE : (uint16_t)(x * 977 + y * 31 + 1));
    return p;
}

// Red pixels carry x in the low five bits. As x stops at 15, those bits never reach the 0x1F of
// magenta, so no red pixel can be taken for the key.
Pixels keyed()   // 16 x 16, magenta checkerboard of 2 x 2 squares on red
{
    Pixels p{16, 16, {}};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            p.px.push_back(((x / 2 + y / 2) % 2) ? MAGENTA : (uint16_t)(0xF800 | x | y << 5));
    return p;
}

// 5 x 3 from units that run across rows: a run of 7, three literals, a run of 5.
const std::vector<uint8_t> mixedUnits = {7,    0x11, 0x11, 0,    3, 0x22, 0x22,
                                         0x33, 0x33, 0x44, 0x44, 5, 0x55, 0x55};
// mixedUnits decoded by hand. A non-zero first byte is a run length followed by one pixel, low
// byte first; a zero is followed by a count and that many separate pixels. 7 + 3 + 5 = 15 fills 5
// x 3, and the run of 7 covers row 0 and the first two pixels of row 1, so a decoder that restarts
// at each row fails.
Pixels mixed()
{
    return Pixels{5,
                  3,
                  {0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x2222, 0x3333, 0x4444,
                   0x5555, 0x5555, 0x5555, 0x5555, 0x5555}};
}

// Builds a 40-byte font: 16 bytes of header, 4 for the code range, 12 for the one glyph and 8 for
// its rows. Fields that are not written stay zero.
std::vector<uint8_t> logoFont()
{
    // Codes 'A'-'A', 8 rows, 6 wide, advance 7, one byte per row.
    std::vector<uint8_t> d(16 + 4 + 12 + 8, 0);
    memcpy(d.data(), "GUIP", 4);
    put16(d, 4, 8);
    put16(d, 6, 10);
    put16(d, 8, 7);
    put16(d, 14, 1);
    put16(d, 16, 'A');
    put16(d, 18, 'A');
    put16(d, 20, 6);
    put16(d, 22, 7);
    put16(d, 24, 1);
    // The glyph entry points at its rows by offset from the start of the font: 16 + 4 + 12 = 32,
    // the place the memcpy below fills.
    put32(d, 28, 32);
    const uint8_t rows[8] = {0x30, 0x48, 0x84, 0x84, 0xFC, 0x84, 0x84, 0x00};
    memcpy(&d[32], rows, 8);
    return d;
}

// Record numbers in the order testImage() adds them. Number 0 is the leading blank record, and
// RECORDS counts it too, so 9 is the first number past the end.
enum {
    B_PLAIN = 1,
    B_KEYED = 2,
    B_ONE_UNIT = 3,
    B_MIXED = 4,
    B_WITH_KEY = 5,
    B_WITH_METHOD = 6,
    B_FONT = 7,
    B_BLANK = 8,
    RECORDS = 9
};

// The calls must stay in the order of the enum, since a record's number is its place in the chain.
// The single compressed unit {200, 0xE0, 0x07} means 200 pixels of 0x07E0, enough for the whole
// 100 x 2 picture. B_WITH_KEY gives a key to a kind 1 bitmap, which xi is expected to refuse.
std::vector<uint8_t> testImage()
{
    Image im;
    im.blank()
        .pixels(1, 64, 64, plain().px)
        .pixels(5, 16, 16, keyed().px, MAGENTA)
        .bitmap(2, 100, 2, {200, 0xE0, 0x07})
        .bitmap(2, 5, 3, mixedUnits)
        .pixels(1, 2, 2, {1, 2, 3, 4}, 0x1234)
        .pixels(1, 2, 2, {1, 2, 3, 4})
        .font("Logo", logoFont())
        .blank();
    std::vector<uint8_t> d = im.build();
    put32(d, contentAt(d, B_WITH_METHOD) + 16, 1);   // a drawing method named by the image
    return d;
}

// Fixture for tests that need the image loaded. The card goes in before boot(), and the lookup of
// B_PLAIN proves that the records were found before a test relies on them.
class Bitmaps : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        ASSERT_EQ(missing_tool({"mkfs.fat", "mcopy"}), "");
        // Built once, by the first test that gets here, and reused from memory after the temporary
        // directory is gone. The tool check comes first because a card made without the tools
        // would be kept for the later tests as well.
        static const std::vector<uint8_t> card = [] {
            TempDir dir;
            fs::path img = dir.path / "card.img";
            mkfs_image(img, 16, false, 16);
            save(dir.path / "voxa1.bin", testImage());
            RunResult r =
                run("mcopy -i " + mtarget(img, 0) + " " + quote(dir.path / "voxa1.bin") + " ::");
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // this lambda must return the card.
            EXPECT_EQ(r.status, 0) << r.output;
            return load(img);
        }();
        ASSERT_EQ(sim::machine().card.insert_image(card), "");
        boot();
        ASSERT_NE(ZN_GetExtBitmap(B_PLAIN), nullptr);
        show(background());
    }

    // The screen `before` with the bitmap drawn at (x, y): pixels equal to
    // `key` skipped when keyed, only inside `clip` (inclusive).
    static Screen model(Screen before, const Pixels &p, int64_t x, int64_t y,
                        const std::function<bool(int, int)> &inClip = nullptr,
                        bool keyedDraw = false, uint16_t key = 0)
    {
        for (int r = 0; r < p.h; r++)
            for (int c = 0; c < p.w; c++) {
                // 64-bit sums keep extreme positions exact. At x = 2147483647 the second column
                // would overflow an int; here it is merely beyond W and gets skipped.
                int64_t sx = x + c, sy = y + r;
                if (sx < 0 || sy < 0 || sx >= W || sy >= H)
                    continue;
                if (inClip && !inClip((int)sx, (int)sy))
                    continue;
                // The separate flag is needed because 0 is both the default key and a possible
                // pixel value. Without it an ordinary draw would lose its black pixels.
                if (keyedDraw && p.at(c, r) == key)
                    continue;
                before[sy * W + sx] = p.at(c, r);
            }
        return before;
    }
};

TEST_F(Bitmaps, XiDrawsEveryEncodingAndNothingElse)
{
    const Screen bg = background();
    Pixels oneUnit{100, 2, std::vector<uint16_t>(200, 0x07E0)};
    // Positions past an edge, even at the limits of int, still count as success and draw only the
    // visible part. Failure is kept for records that cannot be drawn: the key on a kind 1 bitmap,
    // the named drawing method, blank records, the font and numbers outside the image. These must
    // leave the background untouched.
    struct Case {
        std::string line;
        int result;
        Screen want;
    } cases[] = {
        {"xi 1 5 7", CMD_OK, model(bg, plain(), 5, 7)},
        {"xi 1 770 450", CMD_OK, model(bg, plain(), 770, 450)},
        {"xi 1 -30 -40", CMD_OK, model(bg, plain(), -30, -40)},
        {"xi 1 2147483647 -2147483648", CMD_OK, bg},
        {"xi 2 300 200", CMD_OK, model(bg, keyed(), 300, 200, nullptr, true, MAGENTA)},
        {"xi 3 0 478", CMD_OK, model(bg, oneUnit, 0, 478)},
        {"xi 3 750 10", CMD_OK, model(bg, oneUnit, 750, 10)},
        {"xi 4 797 100", CMD_OK, model(bg, mixed(), 797, 100)},
        {"xi 5 0 0", CMD_FAIL, bg},
        {"xi 6 0 0", CMD_FAIL, bg},
        {"xi 0 0 0", CMD_FAIL, bg},
        {"xi 7 0 0", CMD_FAIL, bg},
        {"xi 8 0 0", CMD_FAIL, bg},
        {"xi 9 0 0", CMD_FAIL, bg},
        {"xi -1 0 0", CMD_FAIL, bg},
    };
    for (const Case &c : cases) {
        show(bg);
        EXPECT_EQ(cmd(c.line), c.result) << c.line;
        EXPECT_EQ(firstDifference(c.want), "") << c.line;
    }
    // The origin moves every bitmap command.
    show(bg);
    // The origin is added to the command's own position: 100 + 1 and 50 + 2 give the expected
    // corner (101, 52).
    ASSERT_EQ(cmd("o 100 50"), CMD_OK);
    ASSERT_EQ(cmd("xi 4 1 2"), CMD_OK);
    EXPECT_EQ(firstDifference(model(bg, mixed(), 101, 52)), "");
}

// A transparent bitmap's key leaves the screen as it was; xit takes any key
// as a pixel value, masked to 16 bits.
TEST_F(Bitmaps, KeyPixelsAreLeftAlone)
{
    // A single colour that the bitmap does not contain lets this check read the result directly,
    // without going through model().
    Screen blue(W * H, BLUE);
    show(blue);
    ASSERT_EQ(cmd("xi 2 0 0"), CMD_OK);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint16_t p = keyed().at(x, y);
            ASSERT_EQ(board_lcd_framebuffer()[y * W + x], p == MAGENTA ? BLUE : p) << x << "," << y;
        }
    const Screen bg = background();
    // FFFFFF masked to 16 bits is FFFF, so both lines must give the same screen, with the white
    // diagonals left out.
    for (const char *line : {"xit 1 10 20 FFFF", "xit 1 10 20 FFFFFF"}) {
        show(bg);
        ASSERT_EQ(cmd(line), CMD_OK) << line;
        EXPECT_EQ(firstDifference(model(bg, plain(), 10, 20, nullptr, true, WHITE)), "") << line;
    }
    show(bg);
    // No pixel of plain() is 0, so the whole bitmap is expected, although this is still a keyed
    // draw.
    ASSERT_EQ(cmd("xit 1 10 20 0"), CMD_OK);
    EXPECT_EQ(firstDifference(model(bg, plain(), 10, 20)), "");
    EXPECT_EQ(cmd("xit 8 10 20 0"), CMD_FAIL);
}

TEST_F(Bitmaps, XicClipsToItsRectangle)
{
    const Screen bg = background();
    // Rectangles are inclusive. For the uncompressed bitmap at x = 40, a right edge of 71 leaves
    // 32 of its 64 columns; for the transparent one at 100, edges 0 to 9 mean screen columns 100
    // to 109. A negative corner on the transparent bitmap, a reversed rectangle or one that misses
    // the bitmap draws nothing, yet the command still reports success.
    struct Case {
        std::string line;
        Screen want;
    } cases[] = {
        // The left half of a plain bitmap: the rectangle is on the screen.
        {"xic 1 40 30 40 0 71 479", model(bg, plain(), 40, 30, [](int x, int) { return x <= 71; })},
        // A transparent one counts its rectangle from its own corner.
        {"xic 2 100 100 0 0 9 9",
         model(
             bg, keyed(), 100, 100, [](int x, int y) { return x < 110 && y < 110; }, true,
             MAGENTA)},
        {"xic 2 100 100 -5 0 9 9", bg},
        {"xic 2 100 100 5 5 4 9", bg},
        {"xic 3 10 10 20 0 29 479", model(bg, Pixels{100, 2, std::vector<uint16_t>(200, 0x07E0)},
                                          10, 10, [](int x, int) { return x >= 20 && x <= 29; })},
        {"xic 1 40 30 900 900 1000 1000", bg},
    };
    for (const Case &c : cases) {
        show(bg);
        EXPECT_EQ(cmd(c.line), CMD_OK) << c.line;
        EXPECT_EQ(firstDifference(c.want), "") << c.line;
    }
    // The clip rectangle is back afterwards.
    show(bg);
    ASSERT_EQ(cmd("xi 1 0 0"), CMD_OK);
    EXPECT_EQ(firstDifference(model(bg, plain(), 0, 0)), "");
    EXPECT_EQ(cmd("xic 9 0 0 0 0 9 9"), CMD_FAIL);
}

// xio: a band of rows or columns; failure when the band was cut.
TEST_F(Bitmaps, XioDrawsAStripAndSaysWhenItWasCut)
{
    // White because each script begins with z, which clears the screen before the strip is drawn.
    const Screen bg(W * H, WHITE);
    // Cuts a block out of plain() as a picture of its own, so model() can place it like a full
    // bitmap. The block must lie inside 64 x 64.
    auto window = [](int sx0, int sy0, int cols, int rows) {
        Pixels all = plain(), p{cols, rows, {}};
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++)
                p.px.push_back(all.at(sx0 + c, sy0 + r));
        return p;
    };
    const Pixels k = keyed();
    // After the position come the direction, the count and the first row or column. With 70 rows
    // asked from row 5, 64 - 5 = 59 are drawn and the command fails; with 20 columns asked from
    // 50, 14 are drawn and it succeeds. Running off the right edge fails, running off the bottom
    // does not. The last case takes rows 2 to 5 of the keyed bitmap, entries 32 to 95, and expects
    // magenta to be drawn like any other colour.
    struct Case {
        std::string line;
        int result;
        Screen want;
    } cases[] = {
        {"xio 1 0 0 0 10 5", CMD_OK, model(bg, window(0, 5, 64, 10), 0, 0)},
        {"xio 1 0 0 0 70 5", CMD_FAIL, model(bg, window(0, 5, 64, 59), 0, 0)},
        {"xio 1 20 30 1 8 50", CMD_OK, model(bg, window(50, 0, 8, 64), 20, 30)},
        {"xio 1 20 30 1 20 50", CMD_OK, model(bg, window(50, 0, 14, 64), 20, 30)},
        {"xio 1 760 0 0 10 0", CMD_FAIL, model(bg, window(0, 0, 64, 10), 760, 0)},
        {"xio 1 0 475 0 10 0", CMD_OK, model(bg, window(0, 0, 64, 5), 0, 475)},
        {"xio 2 0 0 0 4 2", CMD_OK,
         model(bg, Pixels{16, 4, std::vector<uint16_t>(k.px.begin() + 32, k.px.begin() + 96)}, 0,
               0)},
    };
    // xio waits for the display's scan, so it runs in a script, on the
    // cleared screen.
    for (const Case &c : cases) {
        SimRun r = run_script("expect \">\\r\"\nsend \"z\\r\"\nexpect \">\\r\"\nsend \"" + c.line +
                              "\\r\"\nexpect \"" + (c.result == CMD_OK ? ">" : "!") + "\\r\"\n");
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.error << r.out[0];
        EXPECT_EQ(firstDifference(c.want), "") << c.line;
    }
    // A compressed record gives two messages, its own and the general one, while a number past the
    // end gives only the general one. The search string below joins both answers, so their order
    // is checked too.
    SimRun r = run_script("expect \">\\r\"\nsend \"xio 3 0 0 0 1 0\\r\"\nexpect \"!\\r\"\n"
                          "send \"xio 9 0 0 0 1 0\\r\"\nexpect \"!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_NE(
        r.out[0].find(":bitmap must be uncompressed\r:invalid bitmap\r!\r:invalid bitmap\r!\r"),
        std::string::npos);
}

TEST_F(Bitmaps, ButtonImagesAreBuiltIn)
{
    const Screen bg = background();
    for (int k : {1, 2}) {
        const GUI_BITMAP &b = k == 1 ? bmbbutton_up : bmbbutton_dn;
        ASSERT_EQ(b.XSize, 64);
        ASSERT_EQ(b.YSize, 64);
        // 64 pixels of two bytes leave no padding between rows, which lets the loop below read the
        // data as one flat array, low byte first.
        ASSERT_EQ(b.BytesPerLine, 128);
        Pixels p{64, 64, {}};
        for (int i = 0; i < 64 * 64; i++)
            p.px.push_back((uint16_t)(b.pData[2 * i] | b.pData[2 * i + 1] << 8));
        show(bg);
        ASSERT_EQ(cmd("i " + std::to_string(k) + " 700 440"), CMD_OK);
        EXPECT_EQ(firstDifference(model(bg, p, 700, 440)), "");
        // Their handles draw the same through the shared routine.
        show(bg);
        // The handle path returns 1 on success, unlike the command, which answers with a CMD_
        // code.
        ASSERT_EQ(ZN_DrawBitmap(k == 1 ? zn_bmbutton_up : zn_bmbutton_dn, 700, 440), 1);
        EXPECT_EQ(firstDifference(model(bg, p, 700, 440)), "");
    }
    // If both pictures were equal, the checks above could not tell a swapped pair. 8192 is 64 * 64
    // * 2 bytes.
    EXPECT_NE(std::vector<uint8_t>(bmbbutton_up.pData, bmbbutton_up.pData + 8192),
              std::vector<uint8_t>(bmbbutton_dn.pData, bmbbutton_dn.pData + 8192));
    show(bg);
    EXPECT_EQ(cmd("i 3 0 0"), CMD_FAIL);
    EXPECT_EQ(cmd("i 0 0 0"), CMD_FAIL);
    EXPECT_EQ(firstDifference(bg), "");
}

TEST_F(Bitmaps, ListingNamesEveryRecord)
{
    const std::vector<uint8_t> im = testImage();
    // Sizes are read from the image's own record table, at byte 8 of the entry, so the expected
    // listing follows the test image when its records change.
    auto size = [&](int n) { return std::to_string(get32(&im[entryAt(n) + 8])); };
    auto line = [&](int n, const std::string &what) {
        char num[8];
        snprintf(num, sizeof num, "%3d", n);
        return std::string(num) + ": " + size(n) + " bytes " + what + "\r";
    };
    // The division rounds down to whole kilobytes. The count leaves out record 0, which the
    // listing does not show either.
    std::string head = std::to_string(im.size() / 1024) +
                       "KB of 11264Kb Bitmap/Macro storage used\r"
                       "# of Bitmaps: " +
                       std::to_string(RECORDS - 1) + "\r";
    // Records 5 and 6 appear as ordinary bitmaps although xi refuses them: the listing goes by
    // kind and size, not by whether a record can be drawn.
    std::string all = head + line(1, "Uncompressed Bitmap: 64x64") +
                      line(2, "Uncompressed Transparent Bitmap: 16x16") +
                      line(3, "Compressed Bitmap: 100x2") + line(4, "Compressed Bitmap: 5x3") +
                      line(5, "Uncompressed Bitmap: 2x2") + line(6, "Uncompressed Bitmap: 2x2") +
                      line(7, "    User Font") + line(8, "Blank Record");
    SimRun r = run_script("expect \">\\r\"\n"
                          "send \"lsbmp\\r\"\nexpect \">\\r\"\n"
                          "send \"ls\\r\"\nexpect \">\\r\"\n"
                          "send \"lsbmp 7\\r\"\nexpect \">\\r\"\n"
                          "send \"lsbmp 9\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // The answers are joined into one string, so stray output between them fails as well. ls
    // repeats lsbmp, a number selects one line, and a number past the end leaves just the heading
    // and a normal prompt.
    EXPECT_NE(r.out[0].find(all + ">\r" + all + ">\r" + head + line(7, "    User Font") + ">\r" +
                            head + ">\r"),
              std::string::npos)
        << r.out[0];
}

// *SPL names a bitmap that must exist; the next start draws it instead of
// the version screen, and zs draws one over the screen.
TEST_F(Bitmaps, SplashSettingAndZsDrawBitmaps)
{
    // The refused *SPL 8 must leave the setting at 0, which the next query checks. Only then is 4
    // stored, read back and put to use by the reset.
    SimRun r = run_script("expect \">\\r\"\n"
                          "send \"*SPL 8\\r\"\nexpect \"!\\r\"\n"
                          "send \"*SPL\\r\"\nexpect \"0\\r>\\r\"\n"
                          "send \"*SPL 4\\r\"\nexpect \">\\r\" 3000\n"
                          "send \"*SPL\\r\"\nexpect \"4\\r>\\r\"\n"
                          "reset\nexpect \">\\r\" 5000\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // Comparing with an all-white screen plus the bitmap also proves that no version text was
    // drawn.
    Screen white(W * H, WHITE);
    EXPECT_EQ(firstDifference(model(white, mixed(), 0, 0)), "");

    const Screen bg = background();
    show(bg);
    // A shifted origin is set first to show that zs ignores it: the bitmap lands at (0, 0), and
    // the origin is back at zero afterwards.
    ASSERT_EQ(cmd("o 30 40"), CMD_OK);
    ASSERT_EQ(cmd("zs 1"), CMD_OK);
    EXPECT_EQ(firstDifference(model(bg, plain(), 0, 0)), "");
    EXPECT_EQ(Origin_X, 0);
    show(bg);
    ASSERT_EQ(cmd("zs 8"), CMD_OK);   // no such bitmap: the screen stays
    EXPECT_EQ(firstDifference(bg), "");
}

TEST_F(Bitmaps, UserFontsOfTheImageAreSelectedListedAndDrawn)
{
    // ss and sr enclose a change to font 24, and the last f must name Logo again, so the pair has
    // to save and restore the font. The lower-case name is refused, because font names are matched
    // with their case.
    SimRun r = run_script("expect \">\\r\"\n"
                          "send \"f?\\r\"\nexpect \">\\r\"\n"
                          "send \"f Logo\\r\"\nexpect \">\\r\"\n"
                          "send \"f\\r\"\nexpect \">\\r\"\n"
                          "send \"ss\\r\"\nexpect \">\\r\"\n"
                          "send \"f 24\\r\"\nexpect \">\\r\"\n"
                          "send \"sr\\r\"\nexpect \">\\r\"\n"
                          "send \"f\\r\"\nexpect \">\\r\"\n"
                          "send \"f logo\\r\"\nexpect \"!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_NE(r.out[0].find("40x80\r60x120\rLogo\r>\r"), std::string::npos) << r.out[0];
    EXPECT_NE(r.out[0].find("Logo\r>\r>\r>\r>\rLogo\r>\r!\r"), std::string::npos) << r.out[0];

    // Drawn in the foreground colour on the background, 10 rows a line.
    ASSERT_EQ(cmd("f Logo"), CMD_OK);
    GUI_SetColor(0x000000);
    GUI_SetBkColor(0xFFFFFF);
    ASSERT_EQ(cmd("t \"A\" 200 100"), CMD_OK);
    // The same rows as in logoFont(); change both together.
    const uint8_t rows[8] = {0x30, 0x48, 0x84, 0x84, 0xFC, 0x84, 0x84, 0x00};
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 7; x++) {
            // The leftmost pixel is the highest bit: 0x84 sets columns 0 and 5. Column 6 belongs
            // to the advance and rows 8 and 9 to the line height, so they must be filled with the
            // background colour.
            bool ink = y < 8 && x < 6 && ((rows[y] >> (7 - x)) & 1);
            ASSERT_EQ(board_lcd_framebuffer()[(100 + y) * W + 200 + x], ink ? 0x0000 : WHITE)
                << x << "," << y;
        }
}

TEST_F(Bitmaps, ColourTableHoldsTheKitsColoursInFourBits)
{
    // The index is read as a 16-bit colour below 256: five bits of blue and, above them, the three
    // lowest bits of green, with no red. Each channel is widened to eight bits and only its top
    // four are kept, so green first shows at 4, where 16 gives 1.
    struct Case {
        int index;
        uint16_t rgb444;
    } cases[] = {
        {0x00, 0x000},   // black
        {0x1F, 0x00F},   // blue 31: 255 -> 15
        {0x20, 0x000},   // green 1 of 63: 4 -> 0
        {0xFF, 0x01F},   // green 7: 28 -> 1, blue 31
        {0x80, 0x010},   // green 4: 16 -> 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim::machine().lcd.palette(c.index), c.rgb444) << c.index;
}

}   // namespace
