// Draws the demo card's pictures: the PNG art of the image and the 24-bit
// splash.bmp. Everything is drawn here from shapes and one Liberation face,
// so the card has no pictures from elsewhere.
//
//   demo_art OUTDIR FACE.ttf
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "font_render.h"
#include "image_format.h"
#include "png_io.h"

using namespace voxaimg;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int w_, int h_, Rgba fill) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
    Rgba &at(int x, int y) { return px[size_t(y) * w + x]; }
    void blend(int x, int y, Rgba c, double cover) {
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
        cover = std::min(cover, 1.0) * c.a / 255.0;
        Rgba &d = at(x, y);
        auto mix = [&](uint8_t a, uint8_t b) {
            return static_cast<uint8_t>(std::lround(a * (1 - cover) + b * cover));
        };
        d = {mix(d.r, c.r), mix(d.g, c.g), mix(d.b, c.b),
             static_cast<uint8_t>(std::max<int>(d.a, std::lround(255 * cover)))};
    }
    void rect(int x0, int y0, int x1, int y1, Rgba c) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, w); x++) at(x, y) = c;
    }
    RgbaImage png() const {
        RgbaImage out{w, h, {}};
        for (const Rgba &p : px) out.rgba.insert(out.rgba.end(), {p.r, p.g, p.b, p.a});
        return out;
    }
};

// Text in a 4-bit font rendered by the image tool's own renderer.
int drawText(Canvas &c, const FontData &f, const std::string &text, int x, int y, Rgba colour) {
    for (unsigned char ch : text) {
        const FontGlyph *g = nullptr;
        for (const FontGlyph &cand : f.glyphs)
            if (cand.code == ch) g = &cand;
        if (!g) continue;
        for (int row = 0; row < f.lineHeight; row++)
            for (int col = 0; col < g->width; col++) {
                uint8_t byte = g->rows[size_t(row) * g->bytesPerRow + col / 2];
                int level = col & 1 ? byte & 15 : byte >> 4;
                c.blend(x + col, y + row, colour, level / 15.0);
            }
        x += g->advance;
    }
    return x;
}

int textWidth(const FontData &f, const std::string &text) {
    int w = 0;
    for (unsigned char ch : text)
        for (const FontGlyph &g : f.glyphs)
            if (g.code == ch) w += g.advance;
    return w;
}

// Anti-aliased by 4x4 supersampling of an inside test; `hard` paints a pixel
// whole when at least half of it is inside, for art on a key colour, where
// blended edge pixels would show as a fringe.
template <class Inside> void fillShape(Canvas &c, Rgba colour, bool hard, Inside inside) {
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            c.blend(x, y, colour, hard ? (hits >= 8 ? 1.0 : 0.0) : hits / 16.0);
        }
}

bool inStar(double x, double y, double cx, double cy, double r) {
    // Even-odd test against the ten corners of a five-pointed star.
    double pts[10][2];
    for (int i = 0; i < 10; i++) {
        double a = -M_PI / 2 + i * M_PI / 5, rr = i % 2 ? r * 0.42 : r;
        pts[i][0] = cx + rr * std::cos(a);
        pts[i][1] = cy + rr * std::sin(a);
    }
    bool in = false;
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((pts[i][1] > y) != (pts[j][1] > y) &&
            x < (pts[j][0] - pts[i][0]) * (y - pts[i][1]) / (pts[j][1] - pts[i][1]) + pts[i][0])
            in = !in;
    return in;
}

void writeBmp24(const std::string &path, const Canvas &c) {
    const uint32_t rowBytes = (uint32_t(c.w) * 3 + 3) & ~3u;
    const uint32_t dataSize = rowBytes * c.h, fileSize = 54 + dataSize;
    std::vector<uint8_t> b;
    auto p16 = [&](uint32_t v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF), p16(v >> 16); };
    b.push_back('B'), b.push_back('M');
    p32(fileSize), p32(0), p32(54);
    p32(40), p32(c.w), p32(c.h), p16(1), p16(24), p32(0), p32(dataSize), p32(2835), p32(2835),
        p32(0), p32(0);
    for (int y = c.h - 1; y >= 0; y--) {   // bottom-up
        size_t start = b.size();
        for (int x = 0; x < c.w; x++) {
            const Rgba &p = c.px[size_t(y) * c.w + x];
            b.push_back(p.b), b.push_back(p.g), b.push_back(p.r);
        }
        b.resize(start + rowBytes, 0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) throw ContentError(path + ": cannot write");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: demo_art OUTDIR FACE.ttf\n";
        return 2;
    }
    const std::string dir = argv[1], face = argv[2];
    try {
        const CodeRanges ascii = {{0x20, 0x7E}};
        FontData big = renderFont(face, 96, ascii, 4);
        FontData mid = renderFont(face, 34, ascii, 4);
        FontData small = renderFont(face, 20, ascii, 4);
        const Rgba white{255, 255, 255, 255}, magenta{255, 0, 255, 255};

        // logo.png: gradient plate with the name (uncompressed).
        Canvas logo(200, 100, {0, 0, 0, 255});
        for (int y = 0; y < logo.h; y++)
            for (int x = 0; x < logo.w; x++)
                logo.at(x, y) = {static_cast<uint8_t>(20 + x / 4), static_cast<uint8_t>(60 + y),
                                 static_cast<uint8_t>(200 - x / 2), 255};
        logo.rect(0, 0, 200, 3, white), logo.rect(0, 97, 200, 100, white);
        logo.rect(0, 0, 3, 100, white), logo.rect(197, 0, 200, 100, white);
        drawText(logo, mid, "VOXA5", (200 - textWidth(mid, "VOXA5")) / 2, 28, white);
        writePng(dir + "/logo.png", logo.png(), false);

        // banner.png: flat bands and stripes, the kind of art run-length suits.
        Canvas banner(800, 60, {16, 32, 96, 255});
        const Rgba bands[] = {{240, 80, 40, 255}, {250, 200, 40, 255}, {60, 180, 80, 255},
                              {40, 140, 220, 255}};
        for (int i = 0; i < 4; i++) banner.rect(i * 200, 44, i * 200 + 200, 60, bands[i]);
        for (int x = 0; x < 800; x += 40) banner.rect(x, 0, x + 20, 6, white);
        drawText(banner, small, "bitmaps, macros and a font from the image", 12, 14, white);
        writePng(dir + "/banner.png", banner.png(), false);

        // bars.png: eight colour bars (compressed).
        Canvas bars(240, 120, white);
        const Rgba bar[] = {{255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255},
                            {0, 255, 0, 255},     {255, 0, 255, 255}, {255, 0, 0, 255},
                            {0, 0, 255, 255},     {0, 0, 0, 255}};
        for (int i = 0; i < 8; i++) bars.rect(i * 30, 0, i * 30 + 30, 120, bar[i]);
        writePng(dir + "/bars.png", bars.png(), false);

        // star.png: a star on magenta, the key colour of its record.
        Canvas star(64, 64, magenta);
        fillShape(star, {255, 210, 0, 255}, true,
                  [](double x, double y) { return inStar(x, y, 32, 33, 30); });
        writePng(dir + "/star.png", star.png(), false);

        // ball.png: a shaded ball whose outside is transparent alpha.
        Canvas ball(48, 48, {0, 0, 0, 0});
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 48; x++) {
                double dx = x + 0.5 - 24, dy = y + 0.5 - 24, d = std::sqrt(dx * dx + dy * dy);
                if (d > 22) continue;
                double light = std::max(0.0, 1 - std::hypot(dx + 8, dy + 8) / 34);
                ball.at(x, y) = {static_cast<uint8_t>(150 + 105 * light),
                                 static_cast<uint8_t>(20 + 200 * light * light),
                                 static_cast<uint8_t>(30 + 200 * light * light), 255};
            }
        writePng(dir + "/ball.png", ball.png(), true);

        // tile.png: a small checker (uncompressed).
        Canvas tile(32, 32, white);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                if (((x / 8) + (y / 8)) % 2) tile.at(x, y) = {40, 40, 120, 255};
        writePng(dir + "/tile.png", tile.png(), false);

        // meter.png: a gauge face for a needle turning about its centre
        // (80, 80) through 270 degrees, from the lower left clockwise over
        // the top to the lower right; eleven ticks, every second one long.
        Canvas meter(160, 160, {232, 232, 236, 255});
        fillShape(meter, {40, 44, 60, 255}, false, [](double x, double y) {
            return std::hypot(x - 80, y - 80) < 78;
        });
        fillShape(meter, {250, 250, 245, 255}, false, [](double x, double y) {
            return std::hypot(x - 80, y - 80) < 72;
        });
        for (int t = 0; t <= 10; t++) {
            const double a = (225 - 27.0 * t) * M_PI / 180, inner = t % 2 ? 60 : 52;
            fillShape(meter, {30, 30, 40, 255}, false, [&](double x, double y) {
                double dx = x - 80, dy = 80 - y, along = dx * std::cos(a) + dy * std::sin(a);
                double across = -dx * std::sin(a) + dy * std::cos(a);
                return along > inner && along < 70 && std::fabs(across) < 1.2;
            });
        }
        // The scale's end labels sit in the gap below the hub, clear of the
        // end ticks and of the red band the meter draws from 80 to 100.
        drawText(meter, small, "0", 48, 122, {30, 30, 40, 255});
        drawText(meter, small, "100", 80, 122, {30, 30, 40, 255});
        writePng(dir + "/meter.png", meter.png(), false);

        // track.png and knob.png: a slider's groove (220x40, the knob's
        // centre runs from x 10 to 210) and its knob (20x40).
        Canvas track(220, 40, {210, 214, 222, 255});
        track.rect(8, 17, 212, 23, {90, 96, 110, 255});
        for (int x = 10; x <= 210; x += 20) track.rect(x, 28, x + 1, 36, {90, 96, 110, 255});
        writePng(dir + "/track.png", track.png(), false);
        Canvas knob(20, 40, {40, 110, 200, 255});
        knob.rect(0, 0, 20, 2, white), knob.rect(0, 38, 20, 40, {20, 60, 120, 255});
        knob.rect(9, 6, 11, 34, white);
        writePng(dir + "/knob.png", knob.png(), false);

        // spin1.png ... spin4.png: the frames of a turning wheel, a quarter
        // of a turn apart, for an animation.
        for (int f = 0; f < 4; f++) {
            Canvas spin(48, 48, white);
            fillShape(spin, {40, 140, 220, 255}, false, [](double x, double y) {
                double d = std::hypot(x - 24, y - 24);
                return d > 17 && d < 22;
            });
            const double a = f * M_PI / 2;
            fillShape(spin, {240, 80, 40, 255}, false, [&](double x, double y) {
                return std::hypot(x - 24 - 19.5 * std::cos(a), y - 24 + 19.5 * std::sin(a)) < 6;
            });
            writePng(dir + "/spin" + std::to_string(f + 1) + ".png", spin.png(), false);
        }

        // button_up.png and button_dn.png: a 104x48 key, raised and pressed,
        // wide enough for the menu's longest label in font 16.
        for (int down = 0; down < 2; down++) {
            const Rgba face = down ? Rgba{150, 170, 205, 255} : Rgba{200, 214, 236, 255};
            const Rgba light{250, 252, 255, 255}, dark{60, 70, 100, 255};
            Canvas key(104, 48, face);
            key.rect(0, 0, 104, 2, down ? dark : light), key.rect(0, 0, 2, 48, down ? dark : light);
            key.rect(0, 46, 104, 48, down ? light : dark), key.rect(102, 0, 104, 48, down ? light : dark);
            writePng(dir + (down ? "/button_dn.png" : "/button_up.png"), key.png(), false);
        }

        // splash.bmp: what the module shows while it starts.
        Canvas splash(800, 480, {0, 0, 0, 255});
        for (int y = 0; y < 480; y++)
            splash.rect(0, y, 800, y + 1, {static_cast<uint8_t>(10 + y / 12),
                                           static_cast<uint8_t>(20 + y / 8),
                                           static_cast<uint8_t>(60 + y / 4), 255});
        drawText(splash, big, "VOXA5", (800 - textWidth(big, "VOXA5")) / 2, 150, white);
        std::string sub = "demo card";
        drawText(splash, mid, sub, (800 - textWidth(mid, sub)) / 2, 290, {250, 200, 40, 255});
        writeBmp24(dir + "/splash.bmp", splash);
    } catch (const ContentError &e) {
        std::cerr << "demo_art: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
