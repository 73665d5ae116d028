// The font table and text commands called directly: lookup with its shadowed
// duplicate names, every row of the font table, user fonts built into the one
// command font, escapes in t against ts, DEL, and one page of fonts in every
// text mode probed pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/core/host_link.h"
#include "firmware/graphics/fonts.h"
#include "firmware/graphics/gfx_state.h"
#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"

namespace {

constexpr int W = LCD_XSIZE, H = LCD_YSIZE;

int run(const char *line)
{
    char buf[CMD_LINE_MAX + 1];
    snprintf(buf, sizeof buf, "%s", line);
    return parse_command(buf);
}

uint16_t px(int x, int y)
{
    return board_lcd_framebuffer()[y * W + x];
}

std::vector<uint16_t> screen()
{
    return std::vector<uint16_t>(board_lcd_framebuffer(), board_lcd_framebuffer() + W * H);
}

// ---------------------------------------------------------------------------
// User fonts as the image would hold them: "GUIP" data, 1 bit per pixel.

void put16(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    d[at] = (uint8_t)v;
    d[at + 1] = (uint8_t)(v >> 8);
}

void put32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    put16(d, at, v & 0xFFFF);
    put16(d, at + 2, v >> 16);
}

constexpr int UF_ROWS = 8;
// 'A': 6 pixels wide, advance 7, one byte per row.
constexpr uint8_t UF_A[UF_ROWS] = {0x30, 0x48, 0x84, 0x84, 0xFC, 0x84, 0x84, 0x00};

// Codes 'A'-'B'; 'B' is a 10-pixel-wide block, two bytes per row.
std::vector<uint8_t> userFont(uint16_t ydist)
{
    const size_t chars = 16 + 4, rowsA = chars + 2 * 12, rowsB = rowsA + UF_ROWS;
    std::vector<uint8_t> d(rowsB + 2 * UF_ROWS, 0);
    memcpy(d.data(), "GUIP", 4);
    put16(d, 4, UF_ROWS);
    put16(d, 6, ydist);
    put16(d, 8, 7);
    put16(d, 14, 1);
    put16(d, 16, 'A');
    put16(d, 18, 'B');
    size_t c = chars;
    put16(d, c, 6), put16(d, c + 2, 7), put16(d, c + 4, 1), put32(d, c + 8, (uint32_t)rowsA);
    c += 12;
    put16(d, c, 10), put16(d, c + 2, 11), put16(d, c + 4, 2), put32(d, c + 8, (uint32_t)rowsB);
    memcpy(&d[rowsA], UF_A, UF_ROWS);
    for (int r = 0; r < UF_ROWS; r++)
        d[rowsB + 2 * r] = 0xFF, d[rowsB + 2 * r + 1] = 0xC0;
    return d;
}

std::vector<uint8_t> logo = userFont(10), tall = userFont(12), broken = [] {
    std::vector<uint8_t> d = userFont(10);
    d[3] = 'X';
    return d;
}();

// In record order; "24B" is shadowed by the table's own 24B.
ZN_FontEntry userFonts[] = {
    {"Logo", nullptr, nullptr, 0},
    {"24B", nullptr, nullptr, 0},
    {"Tall", nullptr, nullptr, 0},
    {"Broken", nullptr, nullptr, 0},
};

const ZN_FontEntry *testImage(int n)
{
    return n < (int)(sizeof userFonts / sizeof userFonts[0]) ? &userFonts[n] : nullptr;
}

class Text : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        boot();
        const std::vector<uint8_t> *data[] = {&logo, &logo, &tall, &broken};
        for (int i = 0; i < 4; i++) {
            userFonts[i].data = data[i]->data();
            userFonts[i].size = (uint32_t)data[i]->size();
        }
        reset();
    }

    static void reset()
    {
        GUI_Init();
        Origin_X = Origin_Y = 0;
        GUIDEMO_SetTextBorder(0);
        GUIDEMO_SetFont("16");
        lastTextMode = GUI_TM_NORMAL;
        curTextMode = "N";
        GUI_Clear();
    }
};

TEST_F(Text, LookupTakesTheFirstEqualNameOnly)
{
    struct Case {
        const char *name;
        int entry;   // -1: not found
        const GUI_FONT *font;
    } cases[] = {
        {"8s", 0, &GUI_FontArial8},
        {"24", 16, &GUI_FontArial24AA4},
        {"24B", 17, &GUI_FontArial24BAA4},
        {"32", 18, &GUI_FontArial32AA4},
        {"32B", 19, &GUI_FontArial32BAA4},
        {"dummy", 40, &GUI_FontArial8},
        {"10S", 41, &GUI_FontArial8},
        {"x16B", 45, &GUI_Font16B_1},
        {"60x120", 70, &GUI_FontMono64},
        {"24b", -1, nullptr},
        {"m10 ", -1, nullptr},
        {"", -1, nullptr},
        {"Logo", -1, nullptr},   // no image
    };
    for (const Case &c : cases) {
        const ZN_FontEntry *e = ZN_FindFont(c.name);
        if (c.entry < 0) {
            EXPECT_EQ(e, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(e, &fontTable[c.entry]) << c.name;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->font, c.font) << c.name;
    }
    // f keeps the current font when the name is unknown.
    ASSERT_EQ(run("f 24B"), CMD_OK);
    EXPECT_EQ(GUI_GetFont(), &GUI_FontArial24BAA4);
    EXPECT_EQ(run("f 24b"), CMD_FAIL);
    EXPECT_STREQ(ZN_GetCurrentFontName(), "24B");
    EXPECT_EQ(ZN_GetFontPtr(), &fontTable[17]);
    EXPECT_EQ(GUI_GetFont(), &GUI_FontArial24BAA4);
}

// The font table row by row, as documented for hosts: the name, then the
// built-in font it selects. Later rows reuse names ("24", "24B", "32", "32B")
// and point elsewhere; "dummy" is a row like any other but never listed.
const struct FontRow {
    const char *name;
    const GUI_FONT *font;
} fontRows[] = {
    {"8s", &GUI_FontArial8},        {"8Bs", &GUI_FontArial8B},     {"8", &GUI_FontArial8},
    {"8B", &GUI_FontArial8B},       {"10s", &GUI_FontArial10},     {"10Bs", &GUI_FontArial10B},
    {"10", &GUI_FontArial10AA4},    {"10B", &GUI_FontArial10BAA4}, {"12", &GUI_FontArial12AA4},
    {"12B", &GUI_FontArial12BAA4},  {"14", &GUI_FontArial14AA4},   {"14B", &GUI_FontArial14BAA4},
    {"16", &GUI_FontArial16AA4},    {"16B", &GUI_FontArial16BAA4}, {"20", &GUI_FontArial20AA4},
    {"20B", &GUI_FontArial20BAA4},  {"24", &GUI_FontArial24AA4},   {"24B", &GUI_FontArial24BAA4},
    {"32", &GUI_FontArial32AA4},    {"32B", &GUI_FontArial32BAA4}, {"48", &GUI_FontMono48},
    {"64", &GUI_FontMono64},        {"m8", &GUI_FontMono8AA4},     {"m8B", &GUI_FontMono8BAA4},
    {"m10", &GUI_FontMono10AA4},    {"m10B", &GUI_FontMono10BAA4}, {"m12", &GUI_FontMono12AA4},
    {"m12B", &GUI_FontMono12BAA4},  {"m14", &GUI_FontMono14AA4},   {"m14B", &GUI_FontMono14BAA4},
    {"m16", &GUI_FontMono16AA4},    {"m16B", &GUI_FontMono16BAA4}, {"m20", &GUI_FontMono20AA4},
    {"m20B", &GUI_FontMono20BAA4},  {"m24", &GUI_FontMono24AA4},   {"m24B", &GUI_FontMono24BAA4},
    {"m32", &GUI_FontMono32AA4},    {"m32B", &GUI_FontMono32BAA4}, {"m48", &GUI_FontMono48},
    {"m64", &GUI_FontMono64},       {"dummy", &GUI_FontArial8},    {"10S", &GUI_FontArial8},
    {"13", &GUI_FontArial10},       {"13B", &GUI_FontArial10B},    {"x16", &GUI_Font16_1},
    {"x16B", &GUI_Font16B_1},       {"18BC", &GUI_FontArial24AA4}, {"24", &GUI_FontArial24AA4},
    {"24B", &GUI_FontArial24AA4},   {"24BC", &GUI_FontArial24AA4}, {"32", &GUI_FontArial32AA4},
    {"32B", &GUI_FontArial32AA4},   {"4x6", &GUI_FontMono8AA4},    {"6x8", &GUI_FontMono8AA4},
    {"6x9", &GUI_FontMono8AA4},     {"8x8", &GUI_FontMono8AA4},    {"8x9", &GUI_FontMono8AA4},
    {"8x10", &GUI_FontMono10AA4},   {"8x12", &GUI_FontMono12AA4},  {"8x13", &GUI_FontMono12AA4},
    {"8x15B", &GUI_FontMono14AA4},  {"8x16", &GUI_FontMono16AA4},  {"8x16L", &GUI_FontMono16AA4},
    {"12x24", &GUI_FontMono24AA4},  {"14x24", &GUI_FontMono24AA4}, {"16x32", &GUI_FontMono32AA4},
    {"16x32i", &GUI_FontMono32AA4}, {"24x48", &GUI_FontMono48},    {"32x64", &GUI_FontMono64},
    {"40x80", &GUI_FontMono64},     {"60x120", &GUI_FontMono64},
};

// The first row carrying that name.
const FontRow &firstRow(const char *name)
{
    for (const FontRow &r : fontRows)
        if (strcmp(r.name, name) == 0)
            return r;
    return fontRows[0];
}

TEST_F(Text, FontTableHoldsEveryRowInOrder)
{
    ASSERT_EQ(std::size(fontRows), (size_t)FONT_TABLE_SIZE);
    for (int i = 0; i < FONT_TABLE_SIZE; i++) {
        EXPECT_STREQ(fontTable[i].name, fontRows[i].name) << "row " << i;
        EXPECT_EQ(fontTable[i].font, fontRows[i].font) << "row " << i << " " << fontRows[i].name;
    }
}

// "f NAME" selects the first row of that name, whatever row the name is
// also on, and "f" names it afterwards; a name is matched whole.
TEST_F(Text, EveryNameSelectsTheFontOfItsFirstRow)
{
    char line[CMD_LINE_MAX + 1];
    for (const FontRow &r : fontRows) {
        ASSERT_EQ(run(strcmp(r.name, "m64") != 0 ? "f m64" : "f 8s"),
                  CMD_OK);   // some other row first
        snprintf(line, sizeof line, "f %s", r.name);
        ASSERT_EQ(run(line), CMD_OK) << line;
        const FontRow &first = firstRow(r.name);
        EXPECT_EQ(GUI_GetFont(), first.font) << line;
        EXPECT_EQ(ZN_GetFontPtr(), &fontTable[&first - fontRows]) << line;
        EXPECT_STREQ(ZN_GetCurrentFontName(), r.name) << line;
    }
}

// The names hosts see: every row's in row order, repeats included, "dummy"
// left out.
std::vector<std::string> listedNames()
{
    std::vector<std::string> names;
    for (const FontRow &r : fontRows)
        if (strcmp(r.name, "dummy") != 0)
            names.push_back(r.name);
    return names;
}

// f? sends them one line each before its ">".
TEST_F(Text, FontListingIsTheTableWithoutDummy)
{
    std::string want;
    for (const std::string &n : listedNames())
        want += n + "\r";
    SimRun out = run_script("expect \">\\r\"\nsend \"f?\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(out.status, 0) << out.error;
    size_t after = out.out[0].find(">\r") + 2;
    EXPECT_EQ(out.out[0].substr(after), want + ">\r");
}

// The name walk behind f? (and the widgets' font lists) gives the same names
// and starts again after its end.
TEST_F(Text, FontNamesRunThroughTheTableWithoutDummyAndStartAgain)
{
    for (int round = 0; round < 2; round++) {
        std::vector<std::string> names;
        for (const char *n = ZN_FontName(); n != nullptr; n = ZN_FontName())
            names.push_back(n);
        EXPECT_EQ(names, listedNames()) << "round " << round;
    }
}

TEST_F(Text, UserFontIsBuiltIntoTheCommandFontAndDrawn)
{
    ZN_SetUserFontSource(testImage);
    EXPECT_EQ(ZN_FindFont("24B"), &fontTable[17]);
    EXPECT_EQ(ZN_FindFont("Tall"), &userFonts[2]);
    EXPECT_EQ(ZN_SetFont(&userFonts[0], nullptr), 0);
    EXPECT_EQ(GUI_GetFont(), &GUI_FontArial16AA4);

    ASSERT_EQ(run("f Logo"), CMD_OK);
    EXPECT_STREQ(ZN_GetCurrentFontName(), "Logo");
    EXPECT_EQ(GUI_GetFont(), &CmdFont);
    EXPECT_EQ(GUI_GetFontDistY(), 10);

    // Normal mode: set bits in the foreground, clear bits and the rows below
    // the glyph rows in the background, nothing outside the cell.
    GUI_SetColor(0x000000);
    GUI_SetBkColor(0x0000FF);   // red background on a white screen
    ASSERT_EQ(run("t \"AB\" 10 20"), CMD_OK);
    EXPECT_EQ(GUI_GetDispPosX(), 10 + 7 + 11);
    for (int y = 19; y <= 30; y++)
        for (int x = 9; x <= 29; x++) {
            uint16_t want = 0xFFFF;
            int r = y - 20, col = x - 10;
            if (r >= 0 && r < 10 && col >= 0 && col < 18) {
                bool ink =
                    r < UF_ROWS && (col < 7 ? col < 6 && (UF_A[r] >> (7 - col)) & 1 : col - 7 < 10);
                want = ink ? 0x0000 : 0xF800;
            }
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }

    // Transparent: only the set bits are painted.
    ASSERT_EQ(run("T \"A\" 100 20 T"), CMD_OK);
    for (int y = 20; y < 30; y++)
        for (int x = 100; x < 107; x++) {
            int r = y - 20, col = x - 100;
            bool ink = r < UF_ROWS && col < 6 && (UF_A[r] >> (7 - col)) & 1;
            ASSERT_EQ(px(x, y), ink ? 0x0000 : 0xFFFF) << x << "," << y;
        }

    // Another user font rebuilds the one font object; a bad one is refused.
    ASSERT_EQ(run("f Tall"), CMD_OK);
    EXPECT_EQ(GUI_GetFontDistY(), 12);
    EXPECT_EQ(run("f Broken"), CMD_FAIL);
    EXPECT_STREQ(ZN_GetCurrentFontName(), "Tall");
    EXPECT_EQ(GUI_GetFontDistY(), 12);

    // sr selects a saved user font again by its name.
    ASSERT_EQ(run("f Logo"), CMD_OK);
    ASSERT_EQ(ZN_GDI_Save(GDI_HOST_RECORD), 1);
    ASSERT_EQ(run("f m48"), CMD_OK);
    ASSERT_EQ(ZN_GDI_Restore(GDI_HOST_RECORD), 1);
    EXPECT_STREQ(ZN_GetCurrentFontName(), "Logo");
    EXPECT_EQ(GUI_GetFont(), &CmdFont);
    EXPECT_EQ(GUI_GetFontDistY(), 10);

    // Once the image is gone its fonts are too; the saved one is not found
    // and the current font stays.
    ZN_SetUserFontSource(nullptr);
    ASSERT_EQ(run("f m48"), CMD_OK);
    EXPECT_EQ(run("f Logo"), CMD_FAIL);
    ASSERT_EQ(ZN_GDI_Restore(GDI_HOST_RECORD), 1);
    EXPECT_STREQ(ZN_GetCurrentFontName(), "m48");
}

TEST_F(Text, EscapesResolveInTButNotInTs)
{
    struct Case {
        const char *line, *same;   // two lines that must draw the same
    } cases[] = {
        {"t \"\\x41\" 0 0", "t \"A\" 0 0"},
        {"t \"\\X41\\q\" 0 0", "t \"Aq\" 0 0"},
        {"ts \"\\x41\" 0 0", "t \"\\\\x41\" 0 0"},
    };
    for (const Case &c : cases) {
        GUI_Clear();
        ASSERT_EQ(run(c.line), CMD_OK) << c.line;
        std::vector<uint16_t> a = screen();
        int ax = GUI_GetDispPosX();
        GUI_Clear();
        ASSERT_EQ(run(c.same), CMD_OK) << c.same;
        EXPECT_EQ(GUI_GetDispPosX(), ax) << c.line;
        EXPECT_TRUE(screen() == a) << c.line;
        EXPECT_NE(a, std::vector<uint16_t>(W * H, 0xFFFF)) << c.line << " drew nothing";
    }
    GUI_GotoXY(0, 0);
    ASSERT_EQ(run("ts \"\\x41\""), CMD_OK);
    EXPECT_EQ(GUI_GetDispPosX(), GUI_GetStringDistX("\\x41"));
    EXPECT_GT(GUI_GetDispPosX(), GUI_GetCharDistX('A'));
}

// DEL is a character of every font whose range lists it: drawn as an empty
// cell, it moves the cursor by its advance, the one advance of a monospaced
// font. The 16-pixel plain fonts stop at 0x7E: there DEL is skipped.
TEST_F(Text, DelMovesTheCursorWhereTheFontHasIt)
{
    const struct {
        const char *font;
        int advance;   // 0: not in the font
    } cases[] = {{"m16", 14}, {"m64", 55}, {"4x6", 7}, {"x16", 0}, {"x16B", 0}};
    for (const auto &c : cases) {
        char line[CMD_LINE_MAX + 1];
        snprintf(line, sizeof line, "f %s", c.font);
        ASSERT_EQ(run(line), CMD_OK);
        ASSERT_EQ(run("S 000000 FFFFFF"), CMD_OK);
        GUI_Clear();
        ASSERT_EQ(run("t \"\\x7F\" 10 10"), CMD_OK);
        EXPECT_EQ(GUI_GetDispPosX(), 10 + c.advance) << c.font;
        EXPECT_TRUE(screen() == std::vector<uint16_t>(W * H, 0xFFFF)) << c.font << " inked";
        ASSERT_EQ(run("t \"0\\x7F0\" 10 10"), CMD_OK);
        EXPECT_EQ(GUI_GetDispPosX(), 10 + 2 * GUI_GetCharDistX('0') + c.advance) << c.font;
    }
}

// ---------------------------------------------------------------------------
// A page of the Arial faces, each in normal, XOR, transparent, reverse and
// transparent reverse, over a pale backdrop with a bar through every cell,
// checked pixel by pixel against what the mode says of each pixel, from the
// glyphs' own coverage:
// - full ink: the text colour (the background colour in reverse modes); in
//   XOR mode the pixel beneath inverted (from half coverage up);
// - no ink inside the cell: the cell colour in N and R (background, or the
//   text colour in reverse), the backdrop or bar unchanged in X, T and TR;
// - edges of the anti-aliased glyphs: the ink blended by its coverage with
//   what lies beneath, the cell or, transparent, the backdrop and bar;
// - outside the cell and the ink: nothing changed.

uint16_t rgb565(uint32_t rrggbb)
{
    return (uint16_t)(((rrggbb >> 19) & 0x1F) << 11 | ((rrggbb >> 10) & 0x3F) << 5 |
                      ((rrggbb >> 3) & 0x1F));
}

// The channel of a 565 pixel: 0 red, 1 green, 2 blue.
int channel(uint16_t px, int c)
{
    return c == 0 ? px >> 11 : c == 1 ? (px >> 5) & 0x3F : px & 0x1F;
}

// Whether pixel px is coverage a/15 of `ink` over `under`, channel by
// channel, within the one step RGB565 rounding allows.
bool blended(uint16_t px, uint16_t ink, uint16_t under, int a)
{
    for (int c = 0; c < 3; c++) {
        double want = (channel(ink, c) * a + channel(under, c) * (15.0 - a)) / 15;
        if (std::abs(channel(px, c) - want) > 1.0)
            return false;
    }
    return true;
}

// Coverage 0..15 of glyph g drawn at pen x, cell top `top`, at pixel (x, y).
int coverage(const GUI_GLYPH_INFO &g, int pen, int top, int x, int y)
{
    int col = x - (pen + g.x0), row = y - (top + g.y0);
    if (col < 0 || row < 0 || col >= g.width || row >= g.height)
        return 0;
    uint8_t byte = g.bits[row * g.stride + col * g.bpp / 8];
    if (g.bpp == 1)
        return (byte >> (7 - (col & 7))) & 1 ? 15 : 0;
    return col & 1 ? byte & 0xF : byte >> 4;
}

struct Probes {
    int ink = 0, edge = 0, cell = 0, untouched = 0, failed = 0;
    std::string first;
};

// Checks the text `codes` just drawn at (x0, top) in `mode` over `before`,
// every pixel of the box (left..right, top - 8 .. cell bottom + 8).
Probes probeText(const std::vector<uint16_t> &before, const std::vector<uint32_t> &codes, int x0,
                 int top, const char *mode, uint32_t fg, uint32_t bg, int left, int right)
{
    const GUI_FONT *font = GUI_GetFont();
    bool rev = strchr(mode, 'R') != nullptr, xr = strcmp(mode, "X") == 0;
    bool painted = strcmp(mode, "N") == 0 || strcmp(mode, "R") == 0;
    uint16_t ink = rgb565(rev ? bg : fg), cellColour = rgb565(rev ? fg : bg);
    std::vector<GUI_GLYPH_INFO> glyphs;
    std::vector<int> pens;
    int pen = x0;
    for (uint32_t code : codes) {
        GUI_GLYPH_INFO g;
        if (!GUI_FONT_GetGlyph(font, code, &g))
            continue;
        glyphs.push_back(g);
        pens.push_back(pen);
        pen += g.advance;
    }
    Probes p;
    for (int y = std::max(0, top - 8); y < std::min(H, top + font->ydist + 8); y++) {
        for (int x = left; x < right; x++) {
            uint16_t was = before[y * W + x], now = px(x, y);
            bool inCell = painted && x >= x0 && x < pen && y >= top && y < top + font->ydist;
            uint16_t under = inCell ? cellColour : was;
            int covers = 0, a = 0;
            for (size_t i = 0; i < glyphs.size(); i++) {
                int c = coverage(glyphs[i], pens[i], top, x, y);
                covers += c > 0;
                a = std::max(a, c);
            }
            bool ok = true;
            if (covers == 0) {
                ok = now == under;
                (inCell ? p.cell : p.untouched)++;
            } else if (xr) {
                if (covers > 1)
                    continue;   // inverted once per glyph: overlaps say nothing plain
                ok = now == (a >= 8 ? (uint16_t)~was : was);
                p.ink += a >= 8;
            } else if (a == 15) {
                ok = now == ink;
                p.ink++;
            } else {
                if (covers > 1)
                    continue;
                ok = blended(now, ink, under, a);
                p.edge++;
            }
            if (!ok && p.failed++ == 0)
                p.first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                          std::to_string(now) + ", was " + std::to_string(was) + ", coverage " +
                          std::to_string(a);
        }
    }
    return p;
}

TEST_F(Text, FontPageInEveryModePaintsInkCellsAndBackdropAsTheModeSays)
{
    struct Row {
        const char *font;
        int ydist, advance0;
    } rows[] = {
        {"8s", 14, 6},   {"8Bs", 14, 6},  {"10s", 16, 7}, {"10Bs", 16, 7}, {"10", 16, 7},
        {"10B", 16, 7},  {"12", 18, 9},   {"12B", 19, 9}, {"14", 22, 11},  {"14B", 22, 11},
        {"16", 25, 12},  {"16B", 26, 12}, {"20", 32, 15}, {"20B", 32, 15}, {"24", 38, 18},
        {"24B", 38, 18}, {"32", 50, 24},
    };
    const char *glyphs[] = {"A", "g", "0", "W", "i", "\\xC4", "\\xE9", "\\xD6"};
    const uint32_t codes[] = {'A', 'g', '0', 'W', 'i', 0xC4, 0xE9, 0xD6};
    const char *modes[] = {"N", "X", "T", "R", "TR"};
    const uint32_t FG = 0x000080, BG = 0xC0C0C0, BACKDROP = 0xFFFFC0, BAR = 0x008080;
    char line[CMD_LINE_MAX + 1];
    ASSERT_EQ(run("S FFFFC0 FFFFC0"), CMD_OK);
    ASSERT_EQ(run("z"), CMD_OK);
    ASSERT_EQ(run("S 008080 FFFFC0"), CMD_OK);
    int y = 0;
    for (const Row &r : rows) {
        for (int c = 0; c < 5; c++) {
            snprintf(line, sizeof line, "r %d %d %d %d 1", c * 160 + 24, y, c * 160 + 29,
                     y + r.ydist - 1);
            ASSERT_EQ(run(line), CMD_OK);
        }
        y += r.ydist + 2;
    }
    // The backdrop and the bars are what the text goes over.
    EXPECT_EQ(px(0, 0), rgb565(BACKDROP));
    EXPECT_EQ(px(24, 0), rgb565(BAR));
    ASSERT_EQ(run("S 000080 C0C0C0"), CMD_OK);
    y = 0;
    for (const Row &r : rows) {
        snprintf(line, sizeof line, "f %s", r.font);
        ASSERT_EQ(run(line), CMD_OK);
        ASSERT_EQ(GUI_GetFontDistY(), r.ydist) << r.font;
        int n = (int)(150 / (r.advance0 * 1.45));
        n = n < 2 ? 2 : n > 8 ? 8 : n;
        std::string text;
        for (int i = 0; i < n; i++)
            text += glyphs[i];
        std::vector<uint32_t> model(codes, codes + n);
        for (int c = 0; c < 5; c++) {
            SCOPED_TRACE(std::string(r.font) + " in mode " + modes[c]);
            std::vector<uint16_t> before = screen();
            snprintf(line, sizeof line, "t \"%s\" %d %d %s", text.c_str(), c * 160 + 4, y,
                     modes[c]);
            ASSERT_EQ(run(line), CMD_OK) << line;
            Probes p =
                probeText(before, model, c * 160 + 4, y, modes[c], FG, BG, c * 160, c * 160 + 160);
            EXPECT_EQ(p.failed, 0) << p.first;
            EXPECT_GT(p.ink, 0);
            EXPECT_GT(p.untouched, 0);
            bool painted = c == 0 || c == 3;
            EXPECT_EQ(p.cell > 0, painted);
            // The 4-bit faces blend their edges; the 1-bit ones ("s" rows) have none.
            if (c != 1 && r.font[strlen(r.font) - 1] != 's') {
                EXPECT_GT(p.edge, 0);
            }
        }
        y += r.ydist + 2;
    }
}

}   // namespace
