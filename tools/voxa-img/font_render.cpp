/*
 * Turns a text list of character codes into ranges, and those ranges of a font face into cells of
 * equal height with packed pixels. renderFont() first renders the characters through renderOne()
 * and notes which codes the face has, then finds a line height that holds the tallest and deepest
 * ink, and only then places the ink in cells, because a cell cannot be sized before that height is
 * known. Bad input and FreeType failures end in ContentError; a character that cannot be rendered
 * is just skipped.
 */
#include "font_render.h"

#include "input_files.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace voxaimg {

CodeRanges parseCodeRanges(const std::string &text)
{
    CodeRanges out;
    // Base 0 lets stoul take the 0x prefix. A failed conversion leaves used at 0, so it ends in
    // the same error as trailing characters: "0x2G" stops after 3 of 4 characters and is refused.
    auto number = [&](const std::string &s) -> uint32_t {
        size_t used = 0;
        unsigned long v = 0;
        try {
            v = std::stoul(s, &used, 0);
        } catch (...) {
            used = 0;
        }
        if (s.empty() || used != s.size() || v > 0xFFFF)
            throw ContentError("'" + s + "' is not a character code from 0 to 0xFFFF");
        return static_cast<uint32_t>(v);
    };
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        // An item of blanks only becomes empty here, and number() then refuses it.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        size_t dash = item.find('-');
        uint32_t a = number(item.substr(0, dash));
        uint32_t b = dash == std::string::npos ? a : number(item.substr(dash + 1));
        if (b < a)
            throw ContentError("the range '" + item + "' runs backwards");
        out.push_back({a, b});
    }
    if (out.empty())
        throw ContentError("no character codes given");
    std::sort(out.begin(), out.end());
    // After sorting, comparing neighbours is enough to find an overlap. 0x20-0x7E and 0x7F may
    // stand side by side, while the same code given twice is an error.
    for (size_t i = 1; i < out.size(); i++)
        if (out[i].first <= out[i - 1].second)
            throw ContentError("the character ranges overlap at code " +
                               std::to_string(out[i].first));
    return out;
}

namespace {

struct Rendered {
    uint32_t code;
    int advance, left, top, width, rows;
    std::vector<uint8_t> coverage;   // width x rows, 0-255
};

// The face goes before the library, because FT_Done_FreeType also destroys the faces that belong
// to it. The null tests cover a start or an open that failed halfway.
struct FtLibrary {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~FtLibrary()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

// Renders one character into r, with coverage 0-255 whatever the bitmap's own format. False means
// no glyph or a failed load.
bool renderOne(FT_Face face, uint32_t code, int bits, Rendered &r)
{
    // Index 0 is the missing-glyph shape; without this test FT_Load_Char would render that shape
    // for an absent code.
    if (FT_Get_Char_Index(face, code) == 0)
        return false;
    FT_Int32 flags = FT_LOAD_RENDER | (bits == 1 ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Char(face, code, flags))
        return false;
    FT_GlyphSlot g = face->glyph;
    const FT_Bitmap &bm = g->bitmap;
    r.code = code;
    // The advance is in 1/64 pixel and is rounded to the nearest: 600 gives 9, 608 gives 10.
    r.advance = static_cast<int>((g->advance.x + 32) >> 6);
    r.left = g->bitmap_left;
    r.top = g->bitmap_top;
    r.width = static_cast<int>(bm.width);
    r.rows = static_cast<int>(bm.rows);
    r.coverage.assign(size_t(r.width) * r.rows, 0);
    for (int y = 0; y < r.rows; y++) {
        // Rows are pitch bytes apart, which can be more than the width needs. The format is taken
        // from pixel_mode and not from bits, since a face may supply its own one-bit bitmaps.
        const uint8_t *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < r.width; x++) {
            uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO
                            ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                            : row[x];
            r.coverage[size_t(y) * r.width + x] = v;
        }
    }
    return true;
}

}   // namespace

FontData renderFont(const std::string &faceFile, int pixels, const CodeRanges &ranges, int bits)
{
    if (bits != 1 && bits != 4)
        throw ContentError("bits per pixel must be 1 or 4");
    if (pixels < 4 || pixels > 400)
        throw ContentError("the pixel size must be from 4 to 400");
    FtLibrary ft;
    if (FT_Init_FreeType(&ft.lib))
        throw ContentError("FreeType does not start");
    // Read here, bounded, rather than by FreeType: a FIFO or a device named
    // as the font must not hang or swamp the tool.
    std::vector<uint8_t> faceBytes = readInput(faceFile, "font file");
    if (FT_New_Memory_Face(ft.lib, faceBytes.data(), static_cast<FT_Long>(faceBytes.size()), 0,
                           &ft.face))
        throw ContentError(faceFile + ": not a font file FreeType can open");
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixels)))
        throw ContentError(faceFile + ": cannot be scaled to " + std::to_string(pixels) +
                           " pixels");
    FT_Face face = ft.face;

    std::vector<Rendered> glyphs;
    FontData f;
    f.bits = bits;
    for (auto [a, b] : ranges) {
        bool open = false;
        // c is 32 bits wide so that a range ending at 0xFFFF can finish. A missing code closes the
        // open range: 0x20-0x22 without 0x21 gives 0x20-0x20 and 0x22-0x22. The glyphs stay in the
        // order of f.ranges, which encodeFont() relies on.
        for (uint32_t c = a; c <= b; c++) {
            Rendered r;
            if (!renderOne(face, c, bits, r)) {
                open = false;
                continue;
            }
            if (!open)
                f.ranges.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(c)});
            f.ranges.back().second = static_cast<uint16_t>(c);
            open = true;
            glyphs.push_back(std::move(r));
        }
    }
    if (glyphs.empty())
        throw ContentError(faceFile + ": has none of the characters asked for");

    int asc = static_cast<int>(std::ceil(face->size->metrics.ascender / 64.0));
    int desc = static_cast<int>(std::ceil(-face->size->metrics.descender / 64.0));
    int height = static_cast<int>(std::ceil(face->size->metrics.height / 64.0));
    // Ink may reach beyond the face's stated metrics, so both sides grow to hold it. A glyph of 12
    // rows with top 9 needs 3 rows below the baseline. Empty glyphs such as a space say nothing
    // here.
    for (const Rendered &r : glyphs) {
        if (r.rows == 0)
            continue;
        asc = std::max(asc, r.top);
        desc = std::max(desc, r.rows - r.top);
    }
    int lineHeight = asc + desc;
    f.baseline = static_cast<uint16_t>(asc);
    f.lineHeight = static_cast<uint16_t>(lineHeight);
    f.lineDistance = static_cast<uint16_t>(std::max(lineHeight, height));
    // Measured even when x or H was not asked for; a face without them leaves the height at 0.
    Rendered probe;
    if (renderOne(face, 'x', bits, probe))
        f.xHeight = static_cast<uint16_t>(probe.top);
    if (renderOne(face, 'H', bits, probe))
        f.capHeight = static_cast<uint16_t>(probe.top);

    for (const Rendered &r : glyphs) {
        FontGlyph g;
        g.code = static_cast<uint16_t>(r.code);
        // Cells start at the pen: ink left of it moves right, the advance
        // growing by as much, so none of it is lost.
        int shift = std::max(-r.left, 0);
        int left = r.left + shift, advance = std::max(r.advance, 0) + shift;
        // Ink may also run past the advance: left 1 with 12 columns and an advance of 10 makes a
        // cell 13 wide, which takes 2 bytes per row at 1 bit and 7 at 4 bits.
        int width = std::max({advance, left + r.width, 0});
        g.width = static_cast<uint16_t>(width);
        g.advance = static_cast<uint16_t>(advance);
        g.bytesPerRow = static_cast<uint16_t>((width * bits + 7) / 8);
        g.rows.assign(size_t(g.bytesPerRow) * lineHeight, 0);
        for (int y = 0; y < lineHeight; y++) {
            // Puts the baselines of the glyphs on one row: with asc 15 and top 9, the ink starts
            // at cell row 6.
            int by = y - (asc - r.top);
            if (by < 0 || by >= r.rows)
                continue;
            for (int x = 0; x < width; x++) {
                int bx = x - left;
                if (bx < 0 || bx >= r.width)
                    continue;
                uint8_t cov = r.coverage[size_t(by) * r.width + bx];
                uint8_t &byte = g.rows[size_t(y) * g.bytesPerRow + size_t(x) * bits / 8];
                if (bits == 1) {
                    if (cov >= 128)
                        byte |= static_cast<uint8_t>(0x80 >> (x & 7));
                } else {
                    // Rounds 0-255 to the nearest of 16 levels: 8 gives 0, 9 gives 1, 128 gives 8.
                    // Even columns take the high half of the byte, so the leftmost pixel is in the
                    // top bits.
                    unsigned level = (cov * 15u + 127) / 255;
                    byte |= static_cast<uint8_t>(x & 1 ? level : level << 4);
                }
            }
        }
        f.glyphs.push_back(std::move(g));
    }
    return f;
}

}   // namespace voxaimg
