// The built-in fonts against the module's font metrics table: hosts lay out
// text by these numbers.
#include <gtest/gtest.h>

#include "lib/gui/fonts.h"

namespace {

struct Metrics {
    const char *name;
    const GUI_FONT *font;
    int bpp, line, baseline, adv0, advW, advi;
    const char *codes;   // A: 20-7F A0-FF, B: 20-7E A0-FF, C: 20-7F 96 A0-FF
};

const Metrics table[] = {
    {"Arial8", &GUI_FontArial8, 1, 14, 11, 6, 10, 2, "A"},
    {"Arial8B", &GUI_FontArial8B, 1, 14, 11, 6, 10, 3, "A"},
    {"Arial10", &GUI_FontArial10, 1, 16, 13, 7, 13, 3, "A"},
    {"Arial10B", &GUI_FontArial10B, 1, 16, 13, 7, 13, 4, "A"},
    {"Arial10AA4", &GUI_FontArial10AA4, 4, 16, 13, 7, 13, 3, "A"},
    {"Arial10BAA4", &GUI_FontArial10BAA4, 4, 16, 13, 7, 13, 4, "A"},
    {"Arial12AA4", &GUI_FontArial12AA4, 4, 18, 15, 9, 15, 4, "A"},
    {"Arial12BAA4", &GUI_FontArial12BAA4, 4, 19, 15, 9, 15, 4, "A"},
    {"Arial14AA4", &GUI_FontArial14AA4, 4, 22, 18, 11, 19, 4, "A"},
    {"Arial14BAA4", &GUI_FontArial14BAA4, 4, 22, 18, 11, 17, 5, "A"},
    {"Arial16AA4", &GUI_FontArial16AA4, 4, 25, 20, 12, 21, 5, "A"},
    {"Arial16BAA4", &GUI_FontArial16BAA4, 4, 26, 21, 12, 21, 5, "A"},
    {"Arial20AA4", &GUI_FontArial20AA4, 4, 32, 26, 15, 28, 6, "A"},
    {"Arial20BAA4", &GUI_FontArial20BAA4, 4, 32, 25, 15, 25, 8, "A"},
    {"Arial24AA4", &GUI_FontArial24AA4, 4, 38, 31, 18, 34, 7, "A"},
    {"Arial24BAA4", &GUI_FontArial24BAA4, 4, 38, 31, 18, 31, 9, "A"},
    {"Arial32AA4", &GUI_FontArial32AA4, 4, 50, 40, 24, 44, 10, "A"},
    {"Arial32BAA4", &GUI_FontArial32BAA4, 4, 51, 40, 24, 43, 12, "A"},
    {"Font16_1", &GUI_Font16_1, 1, 16, 13, 7, 13, 3, "B"},
    {"Font16B_1", &GUI_Font16B_1, 1, 16, 13, 7, 13, 4, "B"},
    {"Mono8AA4", &GUI_FontMono8AA4, 4, 14, 11, 7, 7, 7, "A"},
    {"Mono8BAA4", &GUI_FontMono8BAA4, 4, 14, 11, 7, 7, 7, "A"},
    {"Mono10AA4", &GUI_FontMono10AA4, 4, 17, 14, 9, 9, 9, "A"},
    {"Mono10BAA4", &GUI_FontMono10BAA4, 4, 17, 14, 9, 9, 9, "A"},
    {"Mono12AA4", &GUI_FontMono12AA4, 4, 20, 16, 10, 10, 10, "A"},
    {"Mono12BAA4", &GUI_FontMono12BAA4, 4, 20, 16, 10, 10, 10, "A"},
    {"Mono14AA4", &GUI_FontMono14AA4, 4, 24, 19, 12, 12, 12, "A"},
    {"Mono14BAA4", &GUI_FontMono14BAA4, 4, 24, 19, 12, 12, 12, "A"},
    {"Mono16AA4", &GUI_FontMono16AA4, 4, 28, 22, 14, 14, 14, "A"},
    {"Mono16BAA4", &GUI_FontMono16BAA4, 4, 28, 22, 14, 14, 14, "A"},
    {"Mono20AA4", &GUI_FontMono20AA4, 4, 35, 28, 18, 18, 18, "A"},
    {"Mono20BAA4", &GUI_FontMono20BAA4, 4, 35, 28, 18, 18, 18, "A"},
    {"Mono24AA4", &GUI_FontMono24AA4, 4, 42, 34, 21, 21, 21, "C"},
    {"Mono24BAA4", &GUI_FontMono24BAA4, 4, 42, 34, 21, 21, 21, "A"},
    {"Mono32AA4", &GUI_FontMono32AA4, 4, 54, 43, 27, 27, 27, "C"},
    {"Mono32BAA4", &GUI_FontMono32BAA4, 4, 54, 43, 27, 27, 27, "A"},
    {"Mono48", &GUI_FontMono48, 1, 83, 67, 42, 42, 42, "C"},
    {"Mono64", &GUI_FontMono64, 1, 110, 89, 55, 55, 55, "C"},
};

// Whether the table lists `code` for the font. 0x7F is listed in most rows,
// but the faces have no glyph for it, so it is absent either way.
bool listed(const char *codes, uint32_t code)
{
    bool high = code >= 0xA0 && code <= 0xFF;
    switch (codes[0]) {
    case 'B': return (code >= 0x20 && code <= 0x7E) || high;
    case 'C': return (code >= 0x20 && code <= 0x7F) || code == 0x96 || high;
    default: return (code >= 0x20 && code <= 0x7F) || high;
    }
}

int advance(const GUI_FONT *f, uint32_t code)
{
    GUI_GLYPH_INFO g;
    return GUI_FONT_GetGlyph(f, code, &g) ? g.advance : -1;
}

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
            bool want = c != 0x7F && listed(m.codes, c);
            EXPECT_EQ(has, want) << "code 0x" << std::hex << c;
        }
    }
}

TEST(BuiltinFonts, MonospacedRowsHaveOneAdvance)
{
    for (const Metrics &m : table) {
        if (m.name[0] != 'M')
            continue;
        SCOPED_TRACE(m.name);
        for (uint32_t c = 0x20; c <= 0xFF; c++) {
            if (listed(m.codes, c) && c != 0x7F) {
                EXPECT_EQ(advance(m.font, c), m.adv0) << "code 0x" << std::hex << c;
            }
        }
    }
}

} // namespace
