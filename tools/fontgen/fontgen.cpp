// fontgen: renders a TrueType face at a whole pixel size into the graphics
// kit's built-in font layout and writes it out as a C++ source.
//
// The cell (line height, baseline) is given, not taken from the face: the
// module's font table fixes it, and the glyph ink is placed on that baseline.
// Classic TrueType hinting (interpreter v35) keeps stems on whole pixels and
// the advances at the widths the font table lists; the build fails when the
// advances of "0", "W" and "i" come out different.
#include <CLI/CLI.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Glyph {
    uint32_t code = 0;
    int advance = 0;
    int x0 = 0, y0 = 0;   // ink box against pen position and cell top
    int width = 0, height = 0;
    std::vector<uint8_t> rows;   // padded to whole bytes per row
};

struct Options {
    std::string face;
    std::string name;
    std::string output;
    std::string ranges;
    std::string advances;
    int pixels = 0;
    int bpp = 4;
    int line = 0;
    int baseline = 0;
    bool fit = false;
};

[[noreturn]] void fail(const std::string &msg)
{
    throw std::runtime_error(msg);
}

// "20-7F,96,A0-FF" -> the codes in order.
std::vector<uint32_t> parse_codes(const std::string &text)
{
    std::vector<uint32_t> codes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t dash = item.find('-');
        try {
            uint32_t first = std::stoul(item.substr(0, dash), nullptr, 16);
            uint32_t last =
                dash == std::string::npos ? first : std::stoul(item.substr(dash + 1), nullptr, 16);
            if (last < first || last > 0xFFFF)
                fail("bad code range: " + item);
            for (uint32_t c = first; c <= last; c++)
                codes.push_back(c);
        } catch (const std::logic_error &) {
            fail("bad code range: " + item);
        }
    }
    if (codes.empty())
        fail("no codes given");
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Font codes are Latin-1, which matches Unicode except that the en dash sits
// at 0x96 as in the Windows code page.
uint32_t unicode_of(uint32_t code)
{
    return code == 0x96 ? 0x2013 : code;
}

class Renderer {
public:
    Renderer(const Options &opt) : opt_(opt)
    {
        if (FT_Init_FreeType(&lib_))
            fail("cannot start FreeType");
        FT_UInt v35 = TT_INTERPRETER_VERSION_35;
        if (FT_Property_Set(lib_, "truetype", "interpreter-version", &v35))
            fail("FreeType has no v35 TrueType interpreter");
        if (FT_New_Face(lib_, opt.face.c_str(), 0, &face_))
            fail("cannot open face " + opt.face);
        if (FT_Set_Pixel_Sizes(face_, 0, opt.pixels))
            fail("cannot set pixel size");
    }
    ~Renderer()
    {
        if (face_)
            FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    // The glyph for a font code. With
    // `fit`, ink that full hinting puts outside the cell (a capital's accent
    // above a tight cell, a cedilla below it) is rendered with light hinting
    // instead, which snaps heights only; if that does not fit either, the ink
    // is moved into the cell. The advance is always the fully hinted one,
    // which is what the font table lists. A code the face has no glyph for
    // (0x7F, DEL, in every face we use) still belongs to the font: it becomes
    // an empty cell as wide as the face's missing-glyph box, which in a
    // monospaced face is the one advance of all its characters.
    Glyph render(uint32_t code)
    {
        FT_UInt index = FT_Get_Char_Index(face_, unicode_of(code));
        if (index == 0)
            return empty_cell(code);
        bool mono = opt_.bpp == 1;
        Glyph g = rasterise(code, index, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL, -1);
        if (opt_.fit && !inside(g) && !mono) {
            Glyph light = rasterise(code, index, FT_LOAD_TARGET_LIGHT, g.advance);
            if (inside(light))
                g = std::move(light);
        }
        if (opt_.fit && !inside(g) && g.height <= opt_.line)
            g.y0 = std::clamp(g.y0, 0, opt_.line - g.height);
        check_fits(g);
        return g;
    }

private:
    Glyph empty_cell(uint32_t code)
    {
        Glyph g =
            rasterise(code, 0, opt_.bpp == 1 ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL, -1);
        g.x0 = g.y0 = g.width = g.height = 0;
        g.rows.clear();
        check_fits(g);
        return g;
    }

    bool inside(const Glyph &g) const
    {
        return g.height == 0 || (g.y0 >= 0 && g.y0 + g.height <= opt_.line);
    }

    // One load and render; advance < 0 takes this load's advance.
    Glyph rasterise(uint32_t code, FT_UInt index, FT_Int32 flags, int advance)
    {
        bool mono = opt_.bpp == 1;
        if (FT_Load_Glyph(face_, index, flags))
            fail("cannot load glyph " + hex(code));
        FT_GlyphSlot slot = face_->glyph;
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
            fail("cannot render glyph " + hex(code));
        const FT_Bitmap &bm = slot->bitmap;
        int w = int(bm.width), h = int(bm.rows);
        // Coverage per pixel, already reduced to the output depth.
        std::vector<uint8_t> cov(size_t(w) * h);
        for (int y = 0; y < h; y++) {
            const uint8_t *src = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (int x = 0; x < w; x++)
                cov[size_t(y) * w + x] = mono ? (src[x >> 3] >> (7 - (x & 7))) & 1 : src[x] >> 4;
        }
        // Tight box: the >> 4 leaves faint fringes empty, and they cost bytes.
        int left = w, right = -1, top = h, bottom = -1;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (cov[size_t(y) * w + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        Glyph g;
        g.code = code;
        g.advance = advance >= 0 ? advance : int((slot->advance.x + 32) >> 6);
        if (right >= 0) {
            g.x0 = slot->bitmap_left + left;
            g.y0 = opt_.baseline - slot->bitmap_top + top;
            g.width = right - left + 1;
            g.height = bottom - top + 1;
            int stride = (g.width * opt_.bpp + 7) / 8;
            g.rows.assign(size_t(stride) * g.height, 0);
            for (int y = 0; y < g.height; y++)
                for (int x = 0; x < g.width; x++) {
                    uint8_t v = cov[size_t(y + top) * w + x + left];
                    uint8_t &out = g.rows[size_t(y) * stride + (x * opt_.bpp) / 8];
                    if (mono)
                        out |= uint8_t(v << (7 - (x & 7)));
                    else
                        out |= uint8_t(v << ((x & 1) ? 0 : 4));
                }
        }
        return g;
    }

    static std::string hex(uint32_t code)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%02X", code);
        return buf;
    }

    // The glyph record has 8-bit fields.
    static void check_fits(const Glyph &g)
    {
        if (g.advance < 0 || g.advance > 255 || g.width > 255 || g.height > 255 || g.x0 < -128 ||
            g.x0 > 127 || g.y0 < -128 || g.y0 > 127)
            fail("glyph " + hex(g.code) + " does not fit the glyph record");
    }

    const Options &opt_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// "9/15/4": the advances the font table gives for "0", "W" and "i".
void check_advances(const Options &opt, const std::vector<Glyph> &glyphs)
{
    if (opt.advances.empty())
        return;
    std::stringstream in(opt.advances);
    std::string item;
    const char probe[] = {'0', 'W', 'i'};
    for (char c : probe) {
        if (!std::getline(in, item, '/'))
            fail("--advances needs three numbers: " + opt.advances);
        int want = std::stoi(item);
        int got = -1;
        for (const Glyph &g : glyphs)
            if (g.code == uint32_t(c))
                got = g.advance;
        if (got != want)
            fail(opt.name + ": advance of '" + std::string(1, c) + "' is " + std::to_string(got) +
                 ", the font table says " + std::to_string(want));
    }
}

void write_source(const Options &opt, const std::vector<Glyph> &glyphs)
{
    std::ostringstream out;
    char buf[96];
    out << "// Generated by fontgen from " << std::filesystem::path(opt.face).filename().string()
        << " at " << opt.pixels << " px, " << opt.bpp << " bit" << (opt.bpp == 1 ? "" : "s")
        << " per pixel. Do not edit: change the generator's font list.\n"
        << "#include \"lib/gui/fonts.h\"\n\nnamespace {\n\nconst uint8_t bits[] = {";
    std::vector<uint32_t> offsets;
    size_t total = 0;
    for (const Glyph &g : glyphs) {
        offsets.push_back(uint32_t(total));
        for (uint8_t b : g.rows) {
            out << (total % 16 == 0 ? "\n    " : " ");
            std::snprintf(buf, sizeof buf, "0x%02X,", b);
            out << buf;
            total++;
        }
    }
    if (total == 0)
        out << "\n    0x00,";   // an array may not be empty
    if (total >= (1u << 24))
        fail("glyph data too large for the glyph record");
    out << "\n};\n\n// bits, advance, x0, y0, width, height\nconst GUI_GLYPH glyphs[] = {\n";
    for (size_t i = 0; i < glyphs.size(); i++) {
        const Glyph &g = glyphs[i];
        std::snprintf(buf, sizeof buf, "    {0x%06X, %d, %d, %d, %d, %d},  // 0x%02X\n", offsets[i],
                      g.advance, g.x0, g.y0, g.width, g.height, g.code);
        out << buf;
    }
    // Consecutive codes form one range.
    out << "};\n\nconst GUI_FONT_RANGE ranges[] = {\n";
    size_t numRanges = 0;
    for (size_t i = 0; i < glyphs.size();) {
        size_t j = i;
        while (j + 1 < glyphs.size() && glyphs[j + 1].code == glyphs[j].code + 1)
            j++;
        std::snprintf(buf, sizeof buf, "    {0x%02X, 0x%02X, %zu},\n", glyphs[i].code,
                      glyphs[j].code, i);
        out << buf;
        numRanges++;
        i = j + 1;
    }
    out << "};\n\n}  // namespace\n\n"
        << "extern const GUI_FONT " << opt.name << " = {\n"
        << "    GUI_FONT_BUILTIN, " << opt.bpp << ", " << opt.line << ", " << opt.line << ", "
        << opt.baseline << ", " << numRanges << ", ranges, glyphs, bits, sizeof bits,\n};\n";

    // Written aside and moved into place, so a failed run leaves no half file.
    std::string tmp = opt.output + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << out.str();
        if (!f)
            fail("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, opt.output);
}

}   // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Renders a TrueType face into a built-in font source of the graphics kit"};
    Options opt;
    app.add_option("--face", opt.face, "TrueType face file")->required()->check(CLI::ExistingFile);
    app.add_option("--name", opt.name, "C++ name of the font object")->required();
    app.add_option("--pixels", opt.pixels, "pixel size (em height)")
        ->required()
        ->check(CLI::Range(4, 200));
    app.add_option("--bpp", opt.bpp, "bits per pixel: 1 (plain) or 4 (anti-aliased)")
        ->check(CLI::IsMember({1, 4}));
    app.add_option("--line", opt.line, "line height of the cell")
        ->required()
        ->check(CLI::Range(1, 255));
    app.add_option("--baseline", opt.baseline, "rows from the top of the cell to the baseline")
        ->required()
        ->check(CLI::Range(0, 255));
    app.add_option("--codes", opt.ranges, "code ranges in hex, e.g. 20-7F,96,A0-FF")->required();
    app.add_option("--advances", opt.advances,
                   "expected advances of \"0\", \"W\", \"i\", e.g. 9/15/4");
    app.add_option("--output", opt.output, "C++ source to write")->required();
    app.add_flag("--fit", opt.fit, "keep every glyph's ink inside the cell");
    CLI11_PARSE(app, argc, argv);

    try {
        Renderer renderer(opt);
        std::vector<Glyph> glyphs;
        for (uint32_t code : parse_codes(opt.ranges))
            glyphs.push_back(renderer.render(code));
        check_advances(opt, glyphs);
        write_source(opt, glyphs);
    } catch (const std::exception &e) {
        std::cerr << "fontgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
