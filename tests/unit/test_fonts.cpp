// The built-in fonts against the module's font metrics table: hosts lay out
// text by these numbers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/gui/fonts.h"

namespace {

struct Metrics {
    const char *name;
    const GUI_FONT *font;
    int bpp, line, baseline, adv0, advW, advi;
    const char *codes;   // the code ranges the font contains, as the table writes them
};

const Metrics table[] = {
    {"Arial8", &GUI_FontArial8, 1, 14, 11, 6, 10, 2, "20-7F,A0-FF"},
    {"Arial8B", &GUI_FontArial8B, 1, 14, 11, 6, 10, 3, "20-7F,A0-FF"},
    {"Arial10", &GUI_FontArial10, 1, 16, 13, 7, 13, 3, "20-7F,A0-FF"},
    {"Arial10B", &GUI_FontArial10B, 1, 16, 13, 7, 13, 4, "20-7F,A0-FF"},
    {"Arial10AA4", &GUI_FontArial10AA4, 4, 16, 13, 7, 13, 3, "20-7F,A0-FF"},
    {"Arial10BAA4", &GUI_FontArial10BAA4, 4, 16, 13, 7, 13, 4, "20-7F,A0-FF"},
    {"Arial12AA4", &GUI_FontArial12AA4, 4, 18, 15, 9, 15, 4, "20-7F,A0-FF"},
    {"Arial12BAA4", &GUI_FontArial12BAA4, 4, 19, 15, 9, 15, 4, "20-7F,A0-FF"},
    {"Arial14AA4", &GUI_FontArial14AA4, 4, 22, 18, 11, 19, 4, "20-7F,A0-FF"},
    {"Arial14BAA4", &GUI_FontArial14BAA4, 4, 22, 18, 11, 17, 5, "20-7F,A0-FF"},
    {"Arial16AA4", &GUI_FontArial16AA4, 4, 25, 20, 12, 21, 5, "20-7F,A0-FF"},
    {"Arial16BAA4", &GUI_FontArial16BAA4, 4, 26, 21, 12, 21, 5, "20-7F,A0-FF"},
    {"Arial20AA4", &GUI_FontArial20AA4, 4, 32, 26, 15, 28, 6, "20-7F,A0-FF"},
    {"Arial20BAA4", &GUI_FontArial20BAA4, 4, 32, 25, 15, 25, 8, "20-7F,A0-FF"},
    {"Arial24AA4", &GUI_FontArial24AA4, 4, 38, 31, 18, 34, 7, "20-7F,A0-FF"},
    {"Arial24BAA4", &GUI_FontArial24BAA4, 4, 38, 31, 18, 31, 9, "20-7F,A0-FF"},
    {"Arial32AA4", &GUI_FontArial32AA4, 4, 50, 40, 24, 44, 10, "20-7F,A0-FF"},
    {"Arial32BAA4", &GUI_FontArial32BAA4, 4, 51, 40, 24, 43, 12, "20-7F,A0-FF"},
    {"Font16_1", &GUI_Font16_1, 1, 16, 13, 7, 13, 3, "20-7E,A0-FF"},
    {"Font16B_1", &GUI_Font16B_1, 1, 16, 13, 7, 13, 4, "20-7E,A0-FF"},
    {"Mono8AA4", &GUI_FontMono8AA4, 4, 14, 11, 7, 7, 7, "20-7F,A0-FF"},
    {"Mono8BAA4", &GUI_FontMono8BAA4, 4, 14, 11, 7, 7, 7, "20-7F,A0-FF"},
    {"Mono10AA4", &GUI_FontMono10AA4, 4, 17, 14, 9, 9, 9, "20-7F,A0-FF"},
    {"Mono10BAA4", &GUI_FontMono10BAA4, 4, 17, 14, 9, 9, 9, "20-7F,A0-FF"},
    {"Mono12AA4", &GUI_FontMono12AA4, 4, 20, 16, 10, 10, 10, "20-7F,A0-FF"},
    {"Mono12BAA4", &GUI_FontMono12BAA4, 4, 20, 16, 10, 10, 10, "20-7F,A0-FF"},
    {"Mono14AA4", &GUI_FontMono14AA4, 4, 24, 19, 12, 12, 12, "20-7F,A0-FF"},
    {"Mono14BAA4", &GUI_FontMono14BAA4, 4, 24, 19, 12, 12, 12, "20-7F,A0-FF"},
    {"Mono16AA4", &GUI_FontMono16AA4, 4, 28, 22, 14, 14, 14, "20-7F,A0-FF"},
    {"Mono16BAA4", &GUI_FontMono16BAA4, 4, 28, 22, 14, 14, 14, "20-7F,A0-FF"},
    {"Mono20AA4", &GUI_FontMono20AA4, 4, 35, 28, 18, 18, 18, "20-7F,A0-FF"},
    {"Mono20BAA4", &GUI_FontMono20BAA4, 4, 35, 28, 18, 18, 18, "20-7F,A0-FF"},
    {"Mono24AA4", &GUI_FontMono24AA4, 4, 42, 34, 21, 21, 21, "20-7F,96,A0-FF"},
    {"Mono24BAA4", &GUI_FontMono24BAA4, 4, 42, 34, 21, 21, 21, "20-7F,A0-FF"},
    {"Mono32AA4", &GUI_FontMono32AA4, 4, 54, 43, 27, 27, 27, "20-7F,96,A0-FF"},
    {"Mono32BAA4", &GUI_FontMono32BAA4, 4, 54, 43, 27, 27, 27, "20-7F,A0-FF"},
    {"Mono48", &GUI_FontMono48, 1, 83, 67, 42, 42, 42, "20-7F,96,A0-FF"},
    {"Mono64", &GUI_FontMono64, 1, 110, 89, 55, 55, 55, "20-7F,96,A0-FF"},
};

// Whether the row's ranges ("20-7F,96,A0-FF") hold `code`.
bool listed(const char *codes, uint32_t code)
{
    for (const char *p = codes; *p;) {
        char *end = nullptr;
        unsigned long first = strtoul(p, &end, 16), last = first;
        if (*end == '-')
            last = strtoul(end + 1, &end, 16);
        if (code >= first && code <= last)
            return true;
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}

bool monospaced(const Metrics &m)
{
    return m.adv0 == m.advW && m.advW == m.advi;
}

int advance(const GUI_FONT *f, uint32_t code)
{
    GUI_GLYPH_INFO g;
    return GUI_FONT_GetGlyph(f, code, &g) ? g.advance : -1;
}

// Cell, baseline and the three advances as listed; exactly the listed codes
// are there, DEL (0x7F) included where the row lists it, whether or not the
// face it was rendered from has a glyph for it: a host counts on every code
// of the range moving the cursor.
TEST(BuiltinFonts, MatchTheMetricsTable)
{
    for (const Metrics &m : table) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.font->bpp, m.bpp);
        EXPECT_EQ(m.font->ydist, m.line);
        EXPECT_EQ(m.font->baseline, m.baseline);
        EXPECT_EQ(advance(m.font, '0'), m.adv0);
        EXPECT_EQ(advance(m.font, 'W'), m.advW);
        EXPECT_EQ(advance(m.font, 'i'), m.advi);
        for (uint32_t c = 0; c < 0x200; c++) {
            GUI_GLYPH_INFO g;
            bool has = GUI_FONT_GetGlyph(m.font, c, &g);
            EXPECT_EQ(has, listed(m.codes, c)) << "code 0x" << std::hex << c;
            // Every character moves the cursor, the space and DEL too.
            if (has) {
                EXPECT_GT(g.advance, 0) << "code 0x" << std::hex << c;
            }
        }
    }
}

// In a monospaced row the one advance holds for every listed code, DEL too.
TEST(BuiltinFonts, MonospacedRowsHaveOneAdvance)
{
    int rows = 0;
    for (const Metrics &m : table) {
        if (!monospaced(m))
            continue;
        rows++;
        SCOPED_TRACE(m.name);
        for (uint32_t c = 0x20; c <= 0xFF; c++)
            if (listed(m.codes, c)) {
                EXPECT_EQ(advance(m.font, c), m.adv0) << "code 0x" << std::hex << c;
            }
    }
    EXPECT_EQ(rows, 18);   // every Mono row of the table
}

}   // namespace
