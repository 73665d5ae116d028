// The font table and text commands called directly: lookup with its shadowed
// duplicate names, user fonts built into the one command font, escapes in t
// against ts, and one page of fonts in every text mode against its reviewed
// picture.
#include <gtest/gtest.h>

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
        int entry;          // -1: not found
        const GUI_FONT *font;
    } cases[] = {
        {"8s", 0, &GUI_FontArial8},          {"24", 16, &GUI_FontArial24AA4},
        {"24B", 17, &GUI_FontArial24BAA4},   {"32", 18, &GUI_FontArial32AA4},
        {"32B", 19, &GUI_FontArial32BAA4},   {"dummy", 40, &GUI_FontArial8},
        {"10S", 41, &GUI_FontArial8},        {"x16B", 45, &GUI_Font16B_1},
        {"60x120", 70, &GUI_FontMono64},     {"24b", -1, nullptr},
        {"m10 ", -1, nullptr},               {"", -1, nullptr},
        {"Logo", -1, nullptr},               // no image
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

TEST_F(Text, FontNamesRunThroughTheTableWithoutDummyAndStartAgain)
{
    for (int round = 0; round < 2; round++) {
        std::vector<std::string> names;
        for (const char *n = ZN_FontName(); n != nullptr; n = ZN_FontName())
            names.push_back(n);
        ASSERT_EQ(names.size(), 70u);
        EXPECT_EQ(names.front(), "8s");
        EXPECT_EQ(names[39], "m64");
        EXPECT_EQ(names[40], "10S");
        EXPECT_EQ(names.back(), "60x120");
        int twice = 0;
        for (const std::string &n : names) {
            EXPECT_NE(n, "dummy");
            twice += n == "24B";
        }
        EXPECT_EQ(twice, 2);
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
                bool ink = r < UF_ROWS && (col < 7 ? col < 6 && (UF_A[r] >> (7 - col)) & 1
                                                   : col - 7 < 10);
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

// ---------------------------------------------------------------------------
// A page of the Arial faces, each in normal, XOR, transparent, reverse and
// transparent reverse, over a pale backdrop with a bar through every cell.

uint32_t crc32(const uint8_t *p, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

TEST_F(Text, FontPageInEveryModeMatchesItsReviewedPicture)
{
    struct Row {
        const char *font;
        int ydist, advance0;
    } rows[] = {
        {"8s", 14, 6},  {"8Bs", 14, 6}, {"10s", 16, 7}, {"10Bs", 16, 7}, {"10", 16, 7},
        {"10B", 16, 7}, {"12", 18, 9},  {"12B", 19, 9}, {"14", 22, 11},  {"14B", 22, 11},
        {"16", 25, 12}, {"16B", 26, 12}, {"20", 32, 15}, {"20B", 32, 15}, {"24", 38, 18},
        {"24B", 38, 18}, {"32", 50, 24},
    };
    const char *glyphs[] = {"A", "g", "0", "W", "i", "\\xC4", "\\xE9", "\\xD6"};
    const char *modes[] = {"N", "X", "T", "R", "TR"};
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
    ASSERT_EQ(run("S 000080 C0C0C0"), CMD_OK);
    y = 0;
    for (const Row &r : rows) {
        snprintf(line, sizeof line, "f %s", r.font);
        ASSERT_EQ(run(line), CMD_OK);
        int n = (int)(150 / (r.advance0 * 1.45));
        n = n < 2 ? 2 : n > 8 ? 8 : n;
        std::string text;
        for (int i = 0; i < n; i++)
            text += glyphs[i];
        for (int c = 0; c < 5; c++) {
            snprintf(line, sizeof line, "t \"%s\" %d %d %s", text.c_str(), c * 160 + 4, y,
                     modes[c]);
            ASSERT_EQ(run(line), CMD_OK) << line;
        }
        y += r.ydist + 2;
    }
    // A reviewed golden picture: this page, drawn by voxa-sim from the same
    // commands and saved as a screenshot, was looked at mode by mode (cells,
    // inversion over the bar, blending over the backdrop, swapped colours)
    // and judged right; the constant is the CRC-32 of that frame buffer.
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t *>(board_lcd_framebuffer()), W * H * 2),
              0x7B1C6834u);
}

} // namespace
