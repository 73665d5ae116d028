// The graphics kit's shapes: exact pixels of lines, circles and polygon fills,
// wide pens, arcs, XOR drawing, and clipping of any coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"

namespace {

// Pixel index arithmetic below uses W as the row stride, and literals such as 799 and 479 in the
// tests are W - 1 and H - 1, so a change of size has to reach those too.
constexpr int W = 800, H = 480;
// ink() takes this as the background, so GUI_Clear() must leave exactly this value for a blank
// screen to give an empty set.
constexpr uint16_t WHITE565 = 0xFFFF;

using Pixel = std::pair<int, int>;   // x, y
using Pixels = std::set<Pixel>;

uint16_t *fb()
{
    return board_lcd_framebuffer();
}

// The result is a copy, so drawing after the call leaves it alone and it can serve as the "before"
// picture.
std::vector<uint16_t> screen()
{
    return std::vector<uint16_t>(fb(), fb() + W * H);
}

// Pixels that are not white.
Pixels ink()
{
    // A shape painted in white would go unseen here, so the tests rely on a drawing colour other
    // than white.
    Pixels s;
    const uint16_t *p = fb();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (p[y * W + x] != WHITE565)
                s.insert({x, y});
    return s;
}

// Pixels that differ from `before`.
Pixels changes(const std::vector<uint16_t> &before)
{
    Pixels s;
    const uint16_t *p = fb();
    // The index is row-major: i = 1605 is x = 1605 % 800 = 5, y = 1605 / 800 = 2. A pixel
    // rewritten with its old value doesn't count as a change.
    for (int i = 0; i < W * H; i++)
        if (p[i] != before[i])
            s.insert({i % W, i / W});
    return s;
}

// The '#' of a picture whose top left is at (x, y).
Pixels art(int x, int y, const std::vector<const char *> &rows)
{
    Pixels s;
    // Rows may differ in length, as each ends at its own terminating zero. Characters other than
    // '#' stand for pixels that must stay blank, because the tests compare whole sets.
    for (size_t r = 0; r < rows.size(); r++)
        for (int c = 0; rows[r][c]; c++)
            if (rows[r][c] == '#')
                s.insert({x + c, y + int(r)});
    return s;
}

// Both corners of the rectangle belong to it. Comparing the result with the unfiltered set shows
// whether anything lies outside.
Pixels inside(const Pixels &s, const GUI_RECT &r)
{
    Pixels out;
    for (const Pixel &p : s)
        if (p.first >= r.x0 && p.first <= r.x1 && p.second >= r.y0 && p.second <= r.y1)
            out.insert(p);
    return out;
}

// Bresenham's pixels of a line, straight from the definition: along the
// major axis one pixel per step, the minor coordinate rounded with halves
// away from the start. Only the steps whose major coordinate lies in
// [lo, hi] are listed, so lines of any length can be checked.
Pixels bresenham(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const GUI_RECT &clip)
{
    Pixels s;
    // 64 bits are needed because INT_MAX - INT_MIN is 2^32 - 1, which doesn't fit an int.
    const int64_t dx = x1 - x0, dy = y1 - y0;
    // A 45-degree line counts as not steep, so x is its major axis.
    const bool steep = std::llabs(dy) > std::llabs(dx);
    // From here on u is the major coordinate and v the minor one; they are turned back into x and
    // y just before the clip test.
    const int64_t u0 = steep ? y0 : x0, v0 = steep ? x0 : y0;
    const int64_t du = std::llabs(steep ? dy : dx), dv = std::llabs(steep ? dx : dy);
    // The signs carry the direction, so du and dv can stay non-negative and rounding works on
    // distances from the start. That is what makes halves go away from the start in every
    // direction.
    const int su = (steep ? dy : dx) < 0 ? -1 : 1, sv = (steep ? dx : dy) < 0 ? -1 : 1;
    const int lo = steep ? clip.y0 : clip.x0, hi = steep ? clip.y1 : clip.x1;
    for (int64_t u = lo; u <= hi; u++) {
        // k is the number of steps from the start. Negative values lie before the start and values
        // above du lie past the end.
        const int64_t k = (u - u0) * su;
        if (k < 0 || k > du)
            continue;
        // This is k * dv / du rounded to nearest, halves up. For (10,20)-(15,22), du = 5 and dv =
        // 2, so k = 0..5 gives 0, 0, 1, 1, 2, 2. The product can reach about 2^65, hence the
        // 128-bit type. With du = 0 the line is a dot, and the test avoids dividing by zero.
        const __int128 q = du == 0 ? 0 : (__int128(2) * k * dv + du) / (__int128(2) * du);
        const int64_t v = v0 + sv * int64_t(q);
        const int64_t x = steep ? v : u, y = steep ? u : v;
        // The loop limits just the major coordinate, so the minor one still has to be checked; x
        // and y also fit an int after this test.
        if (x >= clip.x0 && x <= clip.x1 && y >= clip.y0 && y <= clip.y1)
            s.insert({int(x), int(y)});
    }
    return s;
}

// The classic incremental midpoint circle, all eight octants.
Pixels midpoint_circle(int xc, int yc, int r)
{
    // The octants meet on the axes and diagonals and repeat points there; the set keeps one of
    // each.
    Pixels s;
    // For r = 3 the octant runs (3,0) with err -2, (3,1) with err 1, (2,2) with err 2, and then y
    // passes x and the loop ends.
    int x = r, y = 0, err = 1 - r;
    while (x >= y) {
        const int pts[8][2] = {{x, y},   {y, x},   {-y, x}, {-x, y},
                               {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
        // Points off the screen are dropped, since the framebuffer this is compared with can't
        // show them.
        for (const auto &p : pts)
            if (xc + p[0] >= 0 && xc + p[0] < W && yc + p[1] >= 0 && yc + p[1] < H)
                s.insert({xc + p[0], yc + p[1]});
        y++;
        // A negative err means the midpoint between the two candidate pixels is inside the circle,
        // so x stays; otherwise x moves one pixel inwards. y has already advanced, and both
        // updates use its new value.
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            x--;
            err += 2 * (y - x) + 1;
        }
    }
    return s;
}

double dist_to_segment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    // t is where the pixel projects onto the segment, 0 at a and 1 at b. A segment of no length
    // takes t = 0, which gives the distance to a.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    // Clamping makes pixels beyond an end measure to the end point itself, which is what gives the
    // expected shape its round caps.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Every pixel gets a value of its own, and none is its own inverse.
void fill_pattern()
{
    uint16_t *p = fb();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            p[y * W + x] = uint16_t(x * 37 + y * 1013 + ((x ^ y) << 7));
}

// Fixture that starts a test with the graphics kit initialised and the screen cleared. Its drawn()
// turns a drawing call into a pixel set that can be compared with a picture or a reference
// algorithm.
class Shapes : public FreshModule {
protected:
    void SetUp() override
    {
        // The base class is set up first, then GUI_Init(), and drawing calls such as GUI_Clear()
        // come after both.
        FreshModule::SetUp();
        GUI_Init();
        GUI_Clear();
    }

    // The pixels `draw` paints on a white screen.
    Pixels drawn(const std::function<void()> &draw)
    {
        // The mode is reset because a test may have left XOR on. The pen size is not, so a pen set
        // before the call applies to `draw`; a clip rectangle set inside `draw` has to be removed
        // there as well.
        GUI_SetDrawMode(GUI_DM_NORMAL);
        GUI_Clear();
        draw();
        return ink();
    }
};

// Bounds are inclusive, hence the - 1. It is handed to bresenham() for lines drawn without a clip
// rectangle.
const GUI_RECT SCREEN = {0, 0, W - 1, H - 1};

// ---------------------------------------------------------------------------
// One-pixel lines

TEST_F(Shapes, ThinLinesRoundTheMinorCoordinate)
{
    // Halves round away from the start; both ends are drawn.
    EXPECT_EQ(drawn([] { GUI_DrawLine(10, 20, 15, 22); }),
              art(10, 20, {"##....", "..##..", "....##"}));
    // A steep line running left: x goes 12, 11, 11, 10, since offsets of 2/3 and 4/3 both round to
    // 1.
    EXPECT_EQ(drawn([] { GUI_DrawLine(12, 20, 10, 23); }),
              art(10, 20, {"..#", ".#.", ".#.", "#.."}));
    EXPECT_EQ(drawn([] { GUI_DrawLine(7, 7, 7, 7); }), art(7, 7, {"#"}));
    EXPECT_EQ(drawn([] { GUI_DrawLine(5, 9, 8, 6); }), art(5, 6, {"...#", "..#.", ".#..", "#..."}));

    // The shallow and steep rows cover all eight octants. The nearly vertical (400,50)-(401,400)
    // reaches an exact half at step 175 of 350, so it tells the rounding rule apart from its
    // opposite.
    struct Case {
        int x0, y0, x1, y1;
    } cases[] = {
        {100, 100, 130, 111}, {100, 100, 70, 111},
        {100, 100, 130, 89},  {100, 100, 70, 89},   // shallow
        {100, 100, 111, 130}, {100, 100, 89, 130},
        {100, 100, 111, 70},  {100, 100, 89, 70},   // steep
        {300, 200, 340, 240}, {300, 200, 260, 160},
        {0, 0, 799, 479},     {799, 0, 0, 479},   // 45 degrees, corners
        {400, 50, 401, 400},  {20, 300, 780, 301},
        {10, 10, 10, 400},    {650, 5, 50, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        Pixels got = drawn([&] { GUI_DrawLine(c.x0, c.y0, c.x1, c.y1); });
        EXPECT_EQ(got, bresenham(c.x0, c.y0, c.x1, c.y1, SCREEN));
        EXPECT_TRUE(got.count({c.x0, c.y0}) && got.count({c.x1, c.y1})) << "end points";
    }
}

TEST_F(Shapes, ClippedThinLinesKeepTheirPixels)
{
    // The clip must start a line at the pixel the whole line has there, not
    // redraw it from the clip edge.
    const GUI_RECT clip = {123, 77, 456, 321};
    // The fixed seed gives the same 150 lines in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&](int lo, int hi) {
        // Unsigned arithmetic wraps by definition, which the generator relies on.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are shifted out. The + 1 makes
        // hi a possible result.
        return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
    };
    for (int i = 0; i < 150; i++) {
        const int x0 = next(-400, 1200), y0 = next(-300, 800), x1 = next(-400, 1200),
                  y1 = next(-300, 800);
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " - " << x1 << "," << y1);
        Pixels got = drawn([&] {
            // The clip is set after drawn() has cleared the screen and removed before the lambda
            // returns, so the next clear meets no clip rectangle.
            GUI_SetClipRect(&clip);
            GUI_DrawLine(x0, y0, x1, y1);
            GUI_SetClipRect(nullptr);
        });
        // Lines that miss the clip rectangle are checked too: both sets are then empty.
        ASSERT_EQ(got, bresenham(x0, y0, x1, y1, clip));
    }
}

TEST_F(Shapes, LinesFromTheEndsOfTheIntRangeAreExact)
{
    // Coordinate differences here go up to 2^32 - 1, so drawing code that subtracts in int would
    // overflow. The references stay quick because bresenham() walks just the screen's part of the
    // major axis.
    struct Case {
        int x0, y0, x1, y1;
    } cases[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},   // exactly diagonal through (0,0)
        {INT_MIN, 7, INT_MAX, 400},   // shallow, 2^32 long
        {-5, INT_MAX, 800, INT_MIN},   // steep, 2^32 long
        {INT_MAX, INT_MIN + 1000, INT_MIN, INT_MAX - 77},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN},
        {-1000000007, 240, 1000000009, 239},
        {400, INT_MIN, 401, INT_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        EXPECT_EQ(drawn([&] { GUI_DrawLine(c.x0, c.y0, c.x1, c.y1); }),
                  bresenham(c.x0, c.y0, c.x1, c.y1, SCREEN));
    }
    EXPECT_TRUE(drawn([] { GUI_DrawLine(INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX); }).empty())
        << "a line left of the screen draws nothing";
}

TEST_F(Shapes, HorizontalAndVerticalLinesAreOnePixelWide)
{
    // The pen stays at 9 for the whole test, so each comparison below also shows that these two
    // calls ignore it.
    GUI_SetPenSize(9);   // does not apply
    // Every start parity and length: the span loop stores pixel pairs.
    for (int x0 = 0; x0 < 4; x0++)
        for (int len = 1; len <= 40; len++) {
            Pixels want;
            for (int x = x0; x < x0 + len; x++)
                want.insert({x, 10});
            // The fixed coordinate comes first: y for a horizontal line, x for a vertical one,
            // followed by the two ends, both drawn.
            ASSERT_EQ(drawn([&] { GUI_DrawHLine(10, x0, x0 + len - 1); }), want)
                << x0 << " " << len;
            ASSERT_EQ(drawn([&] { GUI_DrawHLine(10, x0 + len - 1, x0); }), want) << "either order";
        }
    Pixels col;
    for (int y = 30; y <= 60; y++)
        col.insert({5, y});
    EXPECT_EQ(drawn([] { GUI_DrawVLine(5, 60, 30); }), col);
    // Ends at the limits of int must be cut to the screen, leaving one full row of 800 pixels and,
    // below, one full column of 480.
    EXPECT_EQ(drawn([] { GUI_DrawHLine(479, INT_MIN, INT_MAX); }).size(), size_t(W));
    EXPECT_EQ(drawn([] { GUI_DrawVLine(799, INT_MAX, INT_MIN); }).size(), size_t(H));
    // 480 and -1 are the first row and column off the screen.
    EXPECT_TRUE(drawn([] {
                    GUI_DrawHLine(480, 0, 10);
                    GUI_DrawVLine(-1, 0, 10);
                }).empty());
}

// ---------------------------------------------------------------------------
// Wide pens

TEST_F(Shapes, WidePensCoverTheirWidthWithRoundCaps)
{
    // A run of covered pixels in one row, x0 and x1 both included.
    struct Row {
        int y, x0, x1;
    };
    // The caps follow from the distance to the end point. Pen 5 has radius 2.5: two rows off the
    // centre sqrt(6.25 - 4) = 1.5 leaves one whole pixel beyond the end, so 99 to 141; one row
    // off, sqrt(6.25 - 1) = 2.29 leaves two, so 98 to 142.
    struct Case {
        int pen;
        std::vector<Row> rows;   // of the line (100,200)-(140,200)
    } cases[] = {
        // Odd: centred; the caps reach pen/2 beyond the ends, less on the outer rows.
        {5, {{198, 99, 141}, {199, 98, 142}, {200, 98, 142}, {201, 98, 142}, {202, 99, 141}}},
        {3, {{199, 99, 141}, {200, 99, 141}, {201, 99, 141}}},
        // Even: the band sits half a pixel up and left.
        {4, {{198, 99, 140}, {199, 98, 141}, {200, 98, 141}, {201, 99, 140}}},
        {2, {{199, 99, 140}, {200, 99, 140}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pen);
        // The setter gets a uint8_t, so pen sizes in these tables must stay at 255 or below.
        GUI_SetPenSize(uint8_t(c.pen));
        Pixels want, wantV;
        for (const Row &r : c.rows)
            for (int x = r.x0; x <= r.x1; x++) {
                want.insert({x, r.y});
                // Swapping x and y gives the expected vertical line, so both directions are held
                // to the same cap shape.
                wantV.insert({r.y, x});   // the same line transposed
            }
        EXPECT_EQ(drawn([] { GUI_DrawLine(100, 200, 140, 200); }), want);
        EXPECT_EQ(drawn([] { GUI_DrawLine(140, 200, 100, 200); }), want) << "either direction";
        EXPECT_EQ(drawn([] { GUI_DrawLine(200, 100, 200, 140); }), wantV) << "vertical";
    }
}

TEST_F(Shapes, WidePensCoverPixelsWithinHalfTheirWidth)
{
    struct Case {
        int pen, x0, y0, x1, y1;
    } cases[] = {
        {3, 200, 150, 260, 190}, {6, 200, 150, 260, 190}, {11, 300, 300, 250, 120},
        {8, 50, 50, 51, 50},     {7, 400, 240, 400, 240},   // nearly a dot, a dot
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pen " << c.pen << " " << c.x0 << "," << c.y0);
        GUI_SetPenSize(uint8_t(c.pen));
        Pixels got = drawn([&] { GUI_DrawLine(c.x0, c.y0, c.x1, c.y1); });
        // For an even pen the distance is taken from a point half a pixel right and down of the
        // pixel's coordinate, which moves the covered band up and left. Pen 4 at row 198 thus
        // measures from 198.5, 1.5 away from a line on row 200.
        const double r = c.pen / 2.0, shift = c.pen % 2 ? 0 : 0.5;
        int checked = 0;
        // The whole screen is walked, not just the painted pixels, so both missing and stray
        // pixels fail.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const double d = dist_to_segment(x + shift, y + shift, c.x0, c.y0, c.x1, c.y1);
                // At a distance of exactly half the pen width floating-point error would decide
                // the comparison, so such pixels are skipped.
                if (std::fabs(d - r) < 1e-9)
                    continue;   // on the edge: either way
                ASSERT_EQ(got.count({x, y}) == 1, d < r) << x << "," << y << " at " << d;
                // Adds 1 for a pixel that must be covered; the check after the loops makes sure
                // there was at least one.
                checked += d < r;
            }
        EXPECT_GT(checked, 0);
    }
}

// ---------------------------------------------------------------------------
// XOR: each covered pixel inverted once

TEST_F(Shapes, XorInvertsEveryCoveredPixelOnce)
{
    // The point arrays are static so that the lambdas below can use them without a capture.
    static const GUI_POINT tri[] = {{0, 0}, {120, 30}, {40, 90}};
    static const GUI_POINT sliver[] = {{0, 0}, {200, 3}, {0, 6}};   // edges share pixels by the tip
    static const GUI_POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    static const GUI_POINT pair[] = {{0, 0}, {60, 25}};
    static const GUI_POINT one[] = {{5, 5}};
    static const GUI_POINT rect[] = {{0, 0}, {150, 0}, {150, 80}, {0, 80}};
    // The shapes are chosen so that parts of one drawing overlap: joints of wide outlines,
    // crossing star edges, caps, the shared points of circle octants and arcs smaller than the
    // pen. Several also run off the screen.
    struct Case {
        const char *name;
        int pen;
        std::function<void()> draw;
    } cases[] = {
        {"line", 1, [] { GUI_DrawLine(10, 470, 790, 15); }},
        {"steep line", 1, [] { GUI_DrawLine(400, 0, 380, 479); }},
        {"hline", 1, [] { GUI_DrawHLine(100, 799, -5); }},
        {"vline", 1, [] { GUI_DrawVLine(100, 479, -5); }},
        {"pen 2 line", 2, [] { GUI_DrawLine(10, 10, 500, 300); }},
        {"pen 5 line", 5, [] { GUI_DrawLine(700, 20, 100, 400); }},
        {"pen 10 line", 10, [] { GUI_DrawLine(-40, 100, 840, 130); }},
        {"pen 255 line", 255, [] { GUI_DrawLine(100, 100, 600, 300); }},
        {"pen 9 dot", 9, [] { GUI_DrawLine(300, 300, 300, 300); }},
        {"outline", 1, [] { GUI_DrawPolygon(tri, 3, 300, 200); }},
        {"sliver outline", 1, [] { GUI_DrawPolygon(sliver, 3, 100, 100); }},
        {"star outline", 1, [] { GUI_DrawPolygon(star, 5, 500, 300); }},
        {"two-point outline", 1, [] { GUI_DrawPolygon(pair, 2, 50, 50); }},
        {"one-point outline", 1, [] { GUI_DrawPolygon(one, 1, 50, 50); }},
        {"pen 8 outline", 8, [] { GUI_DrawPolygon(tri, 3, 300, 200); }},
        {"pen 3 sliver", 3, [] { GUI_DrawPolygon(sliver, 3, 100, 100); }},
        {"pen 12 rectangle", 12, [] { GUI_DrawPolygon(rect, 4, 700, 420); }},
        {"pen 6 star", 6, [] { GUI_DrawPolygon(star, 5, 500, 300); }},
        {"star fill", 1, [] { GUI_FillPolygon(star, 5, 500, 300); }},
        {"triangle fill", 1, [] { GUI_FillPolygon(tri, 3, -20, 420); }},
        {"circle r0", 1, [] { GUI_DrawCircle(10, 10, 0); }},
        {"circle r1", 1, [] { GUI_DrawCircle(10, 10, 1); }},
        {"circle r50", 1, [] { GUI_DrawCircle(400, 240, 50); }},
        {"circle r300", 1, [] { GUI_DrawCircle(100, 400, 300); }},
        {"disc r0", 1, [] { GUI_FillCircle(20, 20, 0); }},
        {"disc r70", 1, [] { GUI_FillCircle(780, 30, 70); }},
        {"arc", 1, [] { GL_DrawArc(400, 240, 100, 100, 10, 300); }},
        {"ellipse", 1, [] { GL_DrawArc(400, 240, 300, 40, 0, 360); }},
        {"pen 7 arc", 7, [] { GL_DrawArc(400, 240, 150, 90, -45, 225); }},
        {"pen 20 small arc", 20, [] { GL_DrawArc(200, 200, 6, 6, 0, 360); }},
        {"flat arc", 3, [] { GL_DrawArc(400, 240, 200, 0, 0, 360); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GUI_SetPenSize(uint8_t(c.pen));
        // The normal-mode drawing on white tells which pixels the shape covers; the XOR drawing
        // must then change exactly those.
        Pixels covered = drawn(c.draw);
        ASSERT_FALSE(covered.empty());

        // Inverting a 16-bit value gives a different one, so a pixel inverted once shows up in
        // changes(). One inverted twice is back at its old value and goes missing from the set.
        fill_pattern();
        const std::vector<uint16_t> before = screen();
        GUI_SetDrawMode(GUI_DM_XOR);
        c.draw();
        EXPECT_EQ(changes(before), covered) << "pixels inverted twice come back unchanged";
        bool inverted = true;
        // ~ works on a promoted int, so the cast back to 16 bits is needed: 0x1234 becomes
        // 0xFFFFEDCB and then 0xEDCB. The results are gathered in one flag to give a single
        // failure rather than one per pixel.
        for (const Pixel &p : covered)
            inverted &= fb()[p.second * W + p.first] == uint16_t(~before[p.second * W + p.first]);
        EXPECT_TRUE(inverted);
        // Still in XOR mode and over the first drawing, so the same set of pixels is inverted
        // back.
        c.draw();
        EXPECT_TRUE(screen() == before) << "twice restores the screen";
        GUI_SetDrawMode(GUI_DM_NORMAL);
    }
}

// ---------------------------------------------------------------------------
// Circles

TEST_F(Shapes, CirclesFollowTheMidpointRule)
{
    EXPECT_EQ(
        drawn([] { GUI_DrawCircle(50, 50, 3); }),
        art(47, 47, {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}));
    EXPECT_EQ(drawn([] { GUI_DrawCircle(50, 50, 0); }), art(50, 50, {"#"}));
    GUI_SetPenSize(7);   // does not apply
    // The centre is far enough from the edges for these circles to lie wholly on the screen.
    for (int r = 1; r <= 70; r++)
        ASSERT_EQ(drawn([&] { GUI_DrawCircle(400, 240, r); }), midpoint_circle(400, 240, r)) << r;
    // Partly off the screen, where drawing starts in the middle of an octant.
    struct Case {
        int x, y, r;
    } cases[] = {
        {400, -100, 200}, {-50, 500, 230}, {790, 240, 600}, {400, 240, 239}, {400, 240, 460}};
    // Radius 460 around (400, 240) crosses just the corner areas, as the corners are about 466
    // pixels from the centre.
    for (const Case &c : cases)
        EXPECT_EQ(drawn([&] { GUI_DrawCircle(c.x, c.y, c.r); }), midpoint_circle(c.x, c.y, c.r))
            << c.x << "," << c.y << " r " << c.r;
    // A negative radius draws nothing, unlike radius 0, which is a single pixel.
    EXPECT_TRUE(drawn([] {
                    GUI_DrawCircle(50, 50, -1);
                    GUI_FillCircle(50, 50, -5);
                }).empty());
}

TEST_F(Shapes, FilledCirclesSpanTheOutlineRows)
{
    struct Case {
        int x, y, r;
    } cases[] = {{400, 240, 0},  {400, 240, 1},   {400, 240, 2},
                 {400, 240, 17}, {400, 240, 100}, {30, 460, 90}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.r);
        Pixels outline = drawn([&] { GUI_DrawCircle(c.x, c.y, c.r); });
        Pixels disc = drawn([&] { GUI_FillCircle(c.x, c.y, c.r); });
        // Each row runs without a gap between the outline's outermost pixels.
        Pixels want;
        for (int y = 0; y < H; y++) {
            // With these start values a row without outline pixels has lo > hi, and the filling
            // loop below doesn't run.
            int lo = INT_MAX, hi = INT_MIN;
            for (int x = 0; x < W; x++)
                if (outline.count({x, y})) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            for (int x = lo; x <= hi; x++)
                want.insert({x, y});
        }
        // If the circle crosses the left or right screen edge, the outermost visible outline
        // pixels need not be the row's true ends, so `want` may be too small. Then the disc is
        // just required to contain the outline. std::includes needs sorted ranges, which sets
        // provide.
        if (c.x - c.r >= 0 && c.x + c.r < W)
            EXPECT_EQ(disc, want);
        else
            EXPECT_TRUE(std::includes(disc.begin(), disc.end(), outline.begin(), outline.end()));
    }
    // Pixel centres of a midpoint disc reach half a pixel beyond r.
    const double area = M_PI * 100.5 * 100.5;
    // The expected area is about 31731 pixels and the tolerance about 159.
    EXPECT_NEAR(double(drawn([] { GUI_FillCircle(400, 240, 100); }).size()), area, area * 0.005);
}

TEST_F(Shapes, HugeCirclesDrawOnlyWhatIsOnTheScreen)
{
    // Small enough that 240 + R still fits an int.
    const int R = 1000000000;
    EXPECT_EQ(drawn([] { GUI_FillCircle(400, 240, INT_MAX); }).size(), size_t(W * H));
    EXPECT_TRUE(drawn([] { GUI_DrawCircle(400, 240, INT_MAX); }).empty())
        << "the ring passes far outside";

    // The top of a huge circle is flat over the whole width: row 240 only.
    Pixels row, column;
    // Over the 400 pixels to either side the ring drops by 400 * 400 / (2 * R), about 0.00008 of a
    // pixel, so it stays on one row.
    for (int x = 0; x < W; x++)
        row.insert({x, 240});
    for (int y = 0; y < H; y++)
        column.insert({400, y});
    EXPECT_EQ(drawn([&] { GUI_DrawCircle(400, 240 + R, R); }), row);
    EXPECT_EQ(drawn([&] { GUI_DrawCircle(400 - R, 240, R); }), column)
        << "its right side: one column";
    // The disc's top touches row 240 and it covers everything below: 800 * 240 = 192000 pixels.
    Pixels lower = drawn([&] { GUI_FillCircle(400, 240 + R, R); });
    EXPECT_EQ(lower.size(), size_t(W * (H - 240)));
    // The set is ordered by x and then y, so its first element is the topmost pixel of the
    // leftmost column.
    EXPECT_EQ(lower.begin()->second, 240);
    // INT_MIN + INT_MAX is -1, so the disc ends one pixel short of column 0.
    EXPECT_TRUE(drawn([] { GUI_FillCircle(INT_MIN, INT_MIN, INT_MAX); }).empty())
        << "the corner is out of reach";
    Pixels left;
    for (int y = 0; y < H; y++)
        left.insert({0, y});
    // Centre and radius are equal, so the ring's leftmost point is x = 0, and over 480 rows it
    // bends by far less than a pixel.
    EXPECT_EQ(drawn([] { GUI_DrawCircle(INT_MAX, 0, INT_MAX); }), left);
}

// ---------------------------------------------------------------------------
// Polygons

TEST_F(Shapes, FillCoversPixelCentresInsideLeftAndTopEdgesIncluded)
{
    // In row 1 the left edge is at x = 0.375 and the right edge at exactly 3. The first centre
    // inside is 1, and 3 itself stays out, which leaves pixels 1 and 2.
    static const GUI_POINT tri[] = {{0, 0}, {9, 3}, {3, 8}};
    EXPECT_EQ(drawn([] { GUI_FillPolygon(tri, 3, 200, 100); }),
              art(200, 100,
                  {"..........", ".##.......", ".#####....", "..#######.", "..######..",
                   "..#####...", "...###....", "...##.....", ".........."}));

    static const GUI_POINT rect[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    Pixels square;
    for (int y = 10; y < 20; y++)
        for (int x = 10; x < 20; x++)
            square.insert({x, y});
    EXPECT_EQ(drawn([] { GUI_FillPolygon(rect, 4, 0, 0); }), square)
        << "right and bottom edges stay out";

    // Non-zero winding: the pentagram's middle is filled, and the direction
    // the outline runs in does not matter.
    static const GUI_POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    GUI_POINT reversed[5];
    for (int i = 0; i < 5; i++)
        reversed[i] = star[4 - i];
    Pixels filled = drawn([] { GUI_FillPolygon(star, 5, 300, 200); });
    // The middle (50, 50) of the star moves to (350, 250). The outline winds round it twice, so an
    // even-odd rule would leave a hole there.
    EXPECT_TRUE(filled.count({350, 250}));
    EXPECT_EQ(drawn([&] { GUI_FillPolygon(reversed, 5, 300, 200); }), filled);

    // Fewer than three points, or a null array, paint nothing.
    EXPECT_TRUE(drawn([] {
                    GUI_FillPolygon(tri, 2, 0, 0);
                    GUI_FillPolygon(nullptr, 3, 0, 0);
                    GUI_FillPolygon(rect, 0, 0, 0);
                }).empty());
}

TEST_F(Shapes, PolygonsSharingEdgesNeverPaintAPixelTwice)
{
    // A hexagon cut into six triangles from a point off its centre: filled in
    // XOR one by one they must give the hexagon, each pixel inverted once.
    static const GUI_POINT hex[] = {{0, 40}, {50, 0}, {130, 10}, {160, 70}, {90, 110}, {20, 95}};
    // The shared corner is off the centre, so the six triangles differ and their inner edges have
    // different slopes.
    const GUI_POINT p = {61, 47};
    Pixels whole = drawn([] { GUI_FillPolygon(hex, 6, 300, 150); });
    GUI_Clear();
    GUI_SetDrawMode(GUI_DM_XOR);
    for (int i = 0; i < 6; i++) {
        // The index wraps, so the last triangle runs from hex[5] back to hex[0].
        const GUI_POINT t[] = {p, hex[i], hex[(i + 1) % 6]};
        GUI_FillPolygon(t, 3, 300, 150);
    }
    // A pixel painted by two triangles returns to white and one painted by none stays white, so
    // overlaps and gaps along the inner edges both show as missing ink.
    EXPECT_EQ(ink(), whole);

    // A square cut along its diagonal, both halves in the same direction.
    static const GUI_POINT a[] = {{0, 0}, {40, 0}, {40, 40}}, b[] = {{0, 0}, {40, 40}, {0, 40}};
    // No call here sets the mode back from XOR, so a pixel on the diagonal painted by both halves
    // would be missing from the 1600 counted below.
    GUI_Clear();
    GUI_FillPolygon(a, 3, 100, 100);
    GUI_FillPolygon(b, 3, 100, 100);
    Pixels square = ink();
    EXPECT_EQ(square.size(), size_t(40 * 40));
    EXPECT_EQ(*square.begin(), Pixel(100, 100));
    EXPECT_EQ(*square.rbegin(), Pixel(139, 139));
}

TEST_F(Shapes, OutlinesAreTheirEdgesInThePen)
{
    static const GUI_POINT tri[] = {{0, 0}, {120, 30}, {40, 90}};
    for (int pen : {1, 6}) {
        SCOPED_TRACE(pen);
        GUI_SetPenSize(uint8_t(pen));
        // The lines are the polygon's edges moved by (300, 200), including the closing one from
        // the last point to the first. Each drawn() clears the screen and returns its own set, so
        // it doesn't matter which argument is evaluated first.
        EXPECT_EQ(drawn([] { GUI_DrawPolygon(tri, 3, 300, 200); }), drawn([] {
                      GUI_DrawLine(300, 200, 420, 230);
                      GUI_DrawLine(420, 230, 340, 290);
                      GUI_DrawLine(340, 290, 300, 200);
                  }));
    }
    EXPECT_TRUE(drawn([] {
                    GUI_DrawPolygon(nullptr, 3, 0, 0);
                    GUI_DrawPolygon(tri, 0, 0, 0);
                }).empty());
}

TEST_F(Shapes, RotationTurnsCounterClockwiseAndRounds)
{
    // y grows downwards, so a counter-clockwise quarter turn takes (10, 0) to (0, -10). The
    // expected values follow x' = x cos + y sin and y' = y cos - x sin.
    const GUI_POINT src[] = {{10, 0}, {0, 10}, {-7, 3}, {100, 100}, {32767, 32767}};
    struct Case {
        float angle;
        GUI_POINT want[5];
    } cases[] = {
        {0, {{10, 0}, {0, 10}, {-7, 3}, {100, 100}, {32767, 32767}}},
        {float(M_PI / 2), {{0, -10}, {10, 0}, {3, 7}, {100, -100}, {32767, -32767}}},
        {float(M_PI), {{-10, 0}, {0, -10}, {7, -3}, {-100, -100}, {-32767, -32767}}},
        {float(-M_PI / 2), {{0, 10}, {-10, 0}, {-3, -7}, {-100, 100}, {-32767, 32767}}},
        // 45 degrees: 10 -> 7.07; (100,100) -> (141.4, 0); the corner saturates.
        {float(M_PI / 4), {{7, -7}, {7, 7}, {-3, 7}, {141, 0}, {32767, 0}}},
    };
    for (const Case &c : cases) {
        GUI_POINT got[5];
        GUI_RotatePolygon(got, src, 5, c.angle);
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(got[i].x, c.want[i].x) << c.angle << " point " << i;
            EXPECT_EQ(got[i].y, c.want[i].y) << c.angle << " point " << i;
        }
    }
    // Source and destination may be the same array, so the old x must survive until the new y is
    // computed. If x were overwritten first, (10, 0) would end up with y = 0 instead of -10.
    GUI_POINT inplace[] = {{10, 0}, {0, 10}};
    GUI_RotatePolygon(inplace, inplace, 2, float(M_PI / 2));
    EXPECT_EQ(inplace[0].y, -10);
    EXPECT_EQ(inplace[1].x, 10);
}

// ---------------------------------------------------------------------------
// Arcs

// Pixels 8-connected to the first one.
bool connected(const Pixels &s)
{
    // An empty set passes, so callers need another check that something was drawn.
    if (s.empty())
        return true;
    Pixels seen = {*s.begin()};
    std::vector<Pixel> todo = {*s.begin()};
    while (!todo.empty()) {
        Pixel p = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                Pixel q = {p.first + dx, p.second + dy};
                // insert() reports true just for a new pixel, so a pixel is queued once at most
                // and the loop ends. This also skips p itself, which the offsets (0, 0) produce.
                if (s.count(q) && seen.insert(q).second)
                    todo.push_back(q);
            }
    }
    // `seen` takes nothing but members of s, so equal sizes mean that the whole set was reached.
    return seen.size() == s.size();
}

TEST_F(Shapes, ArcsRunCounterClockwiseFromThreeOClock)
{
    const int xc = 400, yc = 240, r = 40;
    Pixels quarter = drawn([] { GL_DrawArc(400, 240, 40, 40, 0, 90); });
    // y grows downwards, so 12 o'clock is at yc - r.
    EXPECT_TRUE(quarter.count({xc + r, yc}) && quarter.count({xc, yc - r}))
        << "ends at 3 and 12 o'clock";
    EXPECT_TRUE(connected(quarter));
    for (const Pixel &p : quarter) {
        EXPECT_NEAR(std::hypot(p.first - xc, p.second - yc), r, 1.0) << p.first << "," << p.second;
        EXPECT_TRUE(p.first >= xc && p.second <= yc) << "upper right quarter";
    }
    // Swapped angles give the same quarter, not the other three quarters of the circle.
    EXPECT_EQ(drawn([] { GL_DrawArc(400, 240, 40, 40, 90, 0); }), quarter)
        << "the order of the angles";
    // 360 to 450 is 0 to 90 one turn later.
    EXPECT_EQ(drawn([] { GL_DrawArc(400, 240, 40, 40, 360, 450); }), quarter) << "whole turns";

    // A gauge's sweep across the top, and the whole ellipse.
    Pixels gauge = drawn([] { GL_DrawArc(400, 240, 100, 100, -45, 225); });
    EXPECT_TRUE(connected(gauge));
    EXPECT_TRUE(gauge.count({400, 140}));
    // The sweep is 270 degrees, leaving 90 open at the bottom. It ends at 45 degrees below the
    // horizontal, 100 * cos 45 = 70.7 pixels to either side, so below the centre nothing may come
    // nearer than 70.
    for (const Pixel &p : gauge)
        EXPECT_FALSE(p.second > 240 && std::abs(p.first - 400) < 70) << "the gap at the bottom";
    Pixels ellipse = drawn([] { GL_DrawArc(400, 240, 300, 40, 0, 360); });
    EXPECT_TRUE(connected(ellipse));
    // The first and last elements of a set ordered by x are the leftmost and rightmost pixels. The
    // vertical extent needs the scan below.
    EXPECT_EQ(ellipse.begin()->first, 100);
    EXPECT_EQ(ellipse.rbegin()->first, 700);
    EXPECT_EQ(drawn([] { GL_DrawArc(400, 240, 300, 40, 720, 0); }), ellipse) << "two turns are one";
    int top = H, bottom = -1;
    for (const Pixel &p : ellipse) {
        top = std::min(top, p.second);
        bottom = std::max(bottom, p.second);
        // Dividing by the radii maps the ellipse to a circle of radius 1. The tolerance of 0.05 is
        // 2 pixels at the top and bottom and 15 at the sides.
        const double dx = (p.first - 400) / 300.0, dy = (p.second - 240) / 40.0;
        EXPECT_NEAR(std::hypot(dx, dy), 1.0, 0.05) << p.first << "," << p.second;
    }
    EXPECT_EQ(top, 200);
    EXPECT_EQ(bottom, 280);
    EXPECT_TRUE(drawn([] {
                    GL_DrawArc(400, 240, -1, 40, 0, 360);
                    GL_DrawArc(400, 240, 40, -1, 0, 360);
                }).empty());
}

TEST_F(Shapes, WideArcsAreBandsAroundTheArc)
{
    GUI_SetPenSize(9);
    Pixels band = drawn([] { GL_DrawArc(400, 240, 80, 80, 30, 150); });
    // Half the pen is 4.5 pixels, with one more allowed for rounding to the pixel grid.
    for (const Pixel &p : band)
        EXPECT_NEAR(std::hypot(p.first - 400, p.second - 240), 80, 5.5);
    // The arc's centre line is at row 160, so the nine rows are 156 to 164. Rows 155 and 165,
    // checked next, must stay blank.
    for (int y = 240 - 84; y <= 240 - 76; y++)
        EXPECT_TRUE(band.count({400, y})) << "nine pixels across at 12 o'clock";
    EXPECT_FALSE(band.count({400, 240 - 85}));
    EXPECT_FALSE(band.count({400, 240 - 75}));
    EXPECT_TRUE(connected(band));
}

TEST_F(Shapes, HugeArcsDrawOnlyWhatIsOnTheScreen)
{
    // The top of a circle a billion pixels wide, 20 degrees of it: flat on row 240.
    const int R = 1000000000;
    Pixels row;
    for (int x = 0; x < W; x++)
        row.insert({x, 240});
    // Twenty degrees at this radius span hundreds of millions of pixels, so the arc's ends are far
    // off both sides of the screen.
    EXPECT_EQ(drawn([&] { GL_DrawArc(400, 240 + R, R, R, 80, 100); }), row);
    GUI_SetPenSize(3);
    Pixels wide = drawn([&] { GL_DrawArc(400, 240 + R, R, R, 100, 80); });
    // Pen 3 adds one row above and one below row 240, giving rows 239 to 241 over the full width.
    EXPECT_EQ(wide.size(), size_t(3 * W));
    EXPECT_EQ(wide.begin()->second, 239);
    EXPECT_TRUE(drawn([] { GL_DrawArc(400, 240, INT_MAX, INT_MAX, INT_MIN, INT_MAX); }).empty());
}

// ---------------------------------------------------------------------------
// Clipping

TEST_F(Shapes, NothingIsDrawnOutsideTheClipRectangleWhateverTheInput)
{
    // The extremes of a 16-bit coordinate. Added to an offset of INT_MAX or INT_MIN they leave the
    // range of int.
    static const GUI_POINT far[] = {{-32768, -32768}, {32767, 0}, {0, 32767}, {32767, 32767}};
    struct Case {
        const char *name;
        int pen;
        std::function<void()> draw;
    } cases[] = {
        {"lines", 1,
         [] {
             GUI_DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
             GUI_DrawLine(INT_MAX, INT_MIN, INT_MIN, INT_MAX);
             GUI_DrawLine(INT_MIN, 150, INT_MAX, 150);
             GUI_DrawLine(200, INT_MIN, 200, INT_MAX);
             GUI_DrawHLine(150, INT_MIN, INT_MAX);
             GUI_DrawVLine(INT_MIN, INT_MIN, INT_MAX);
         }},
        {"pen 3 lines", 3,
         [] {
             GUI_DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
             GUI_DrawLine(INT_MIN, 150, INT_MAX, 151);
             GUI_DrawLine(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
         }},
        {"pen 255 lines", 255,
         [] {
             GUI_DrawLine(INT_MAX, INT_MIN, INT_MIN, INT_MAX);
             GUI_DrawLine(0, 0, 799, 479);
         }},
        {"polygons", 1,
         [] {
             GUI_DrawPolygon(far, 4, INT_MAX, INT_MIN);
             GUI_DrawPolygon(far, 4, INT_MIN, INT_MAX);
             GUI_DrawPolygon(far, 4, 200, 140);
             GUI_FillPolygon(far, 4, INT_MAX, INT_MAX);
             GUI_FillPolygon(far, 4, INT_MIN, 140);
             GUI_FillPolygon(far, 4, 200, 140);
         }},
        {"pen 7 polygons", 7,
         [] {
             GUI_DrawPolygon(far, 4, INT_MAX, INT_MIN);
             GUI_DrawPolygon(far, 4, 200, 140);
         }},
        {"circles", 1,
         [] {
             GUI_DrawCircle(INT_MIN, INT_MAX, INT_MAX);
             GUI_DrawCircle(200, 140, INT_MAX);
             // Radius 90 is wider than the 60 rows or so between the centre and the clip
             // rectangle's top and bottom, so the ring crosses its border. It also guarantees
             // visible pixels beside the extreme calls.
             GUI_DrawCircle(200, 140, 90);
             GUI_FillCircle(INT_MAX, INT_MIN, INT_MAX);
             GUI_FillCircle(200, 140, INT_MAX);
         }},
        {"arcs", 1,
         [] {
             GL_DrawArc(INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MAX);
             GL_DrawArc(200, 140, INT_MAX, 3, 0, 360);
             GL_DrawArc(200, 140, 80, 80, 0, 360);
         }},
        {"pen 40 arcs", 40,
         [] {
             GL_DrawArc(INT_MAX, 140, INT_MAX, INT_MAX, 170, 190);
             GL_DrawArc(200, 140, 120, 60, 0, 360);
         }},
    };
    const GUI_RECT clip = {100, 80, 299, 199};
    // In normal mode a stray pixel could happen to match the pattern beneath it; in XOR mode its
    // value must change, so the two runs complement each other.
    for (int mode : {GUI_DM_NORMAL, GUI_DM_XOR})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
            fill_pattern();
            const std::vector<uint16_t> before = screen();
            GUI_SetPenSize(uint8_t(c.pen));
            GUI_SetDrawMode(mode);
            GUI_SetClipRect(&clip);
            c.draw();
            // The clip is removed before the next round, so it is in force just for the call under
            // test.
            GUI_SetClipRect(nullptr);
            GUI_SetDrawMode(GUI_DM_NORMAL);
            Pixels changed = changes(before);
            // Without this check a case that draws nothing would pass the comparison below.
            EXPECT_FALSE(changed.empty()) << "something crosses the clip rectangle";
            EXPECT_EQ(inside(changed, clip), changed);
        }
}

// ---------------------------------------------------------------------------
// Raw blocks

TEST_F(Shapes, RawBlocksCopyTheOnScreenPart)
{
    std::vector<uint16_t> block(64 * 10);
    // Values run from 1 to 4474 without repeats, so none equals white, the off-screen 0 or the
    // 0xABCD filler, and a shifted row or column can't go unnoticed.
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint16_t(i * 7 + 1);
    struct Case {
        // At (-20, -3) the right 20 columns and lower 5 rows of the block are visible; at (770,
        // 475) the left 30 columns and upper 5 rows.
        int x, y;
    } cases[] = {{100, 50},    {-20, -3},          {770, 475},
                 {INT_MIN, 0}, {INT_MAX, INT_MAX}, {0, INT_MIN + 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        GUI_Clear();
        // 40 x 8 pixels out of a 64-pixel-wide buffer.
        LCD_WriteRect(c.x, c.y, 40, 8, block.data(), 64);
        Pixels want;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 40; x++) {
                // Adding in 64 bits keeps INT_MAX + x from overflowing.
                const int64_t sx = int64_t(c.x) + x, sy = int64_t(c.y) + y;
                if (sx < 0 || sx >= W || sy < 0 || sy >= H)
                    continue;
                want.insert({int(sx), int(sy)});
                ASSERT_EQ(fb()[sy * W + sx], block[y * 64 + x]);
            }
        EXPECT_EQ(ink(), want);

        // The filler marks buffer cells that the read must leave alone.
        std::vector<uint16_t> back(64 * 10, 0xABCD);
        LCD_ReadRect(c.x, c.y, 40, 8, back.data(), 64);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 64; x++) {
                const int64_t sx = int64_t(c.x) + x, sy = int64_t(c.y) + y;
                const bool on = sx >= 0 && sx < W && sy >= 0 && sy < H;
                // Columns 40 to 63 lie between the 40-pixel row and the 64-pixel stride and keep
                // the filler. Inside the row, off-screen pixels read as 0 and the others return
                // what was written.
                const uint16_t want_px = x >= 40 ? 0xABCD : on ? block[y * 64 + x] : 0;
                ASSERT_EQ(back[y * 64 + x], want_px)
                    << x << "," << y << " (stride gap untouched, off-screen 0)";
            }
    }
    GUI_Clear();
    LCD_WriteRect(0, 0, 40, 8, block.data(), 39);   // stride shorter than a row
    // A width of zero and, next, a null source must also leave the screen as it is.
    LCD_WriteRect(0, 0, 0, 8, block.data(), 64);
    LCD_WriteRect(0, 0, 40, 8, nullptr, 64);
    EXPECT_TRUE(ink().empty());
}

}   // namespace
