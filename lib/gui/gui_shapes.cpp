// Lines, polygons, circles and arcs of the graphics kit.
//
// Every shape goes out as spans or Bresenham runs through gui_raster.cpp,
// which clips them and applies the draw mode. Offsets and radii are added in
// 64 bits: the host may send any int.
#include <cmath>
#include <cstdint>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"
#include "lib/gui/gui_private.h"

namespace {

// Polygon fill, one row at a time: each edge crossing the row adds its
// direction (+1 down, -1 up) at the first pixel whose centre lies at or right
// of the crossing; a pixel is inside where the running sum is not zero.
// Crossings left of the clip rectangle land on its first column, those right
// of it one past its last. `crossed` marks the columns in use, so a row costs
// its edges and a few words, not its width. Both are clear between rows.
int32_t winding[LCD_XSIZE + 1];
uint32_t crossed[(LCD_XSIZE + 1 + 31) / 32];

inline int64_t ceil_div(int64_t num, int64_t den)
{   // den > 0
    int64_t q = num / den;
    return (num % den != 0 && num > 0) ? q + 1 : q;
}

inline int64_t round_half_away(double v)
{
    return int64_t(v < 0 ? ceil(v - 0.5) : floor(v + 0.5));
}

inline int16_t saturate16(double v)
{
    if (v >= 32767)
        return 32767;
    if (v <= -32768)
        return -32768;
    return int16_t(round_half_away(v));
}

void fill_row(int y, const GUI_POINT *points, int count, int64_t x0, int64_t ly)
{
    const GUI_RECT &c = gui_ctx.clipRect;
    const int last = c.x1 - c.x0 + 1;   // the column just right of the clip rectangle
    int lo = last + 1, hi = -1;
    for (int i = 0; i < count; i++) {
        const GUI_POINT *a = &points[i], *b = &points[i + 1 < count ? i + 1 : 0];
        if (a->y == b->y)
            continue;
        int dir = 1;
        if (a->y > b->y) {
            const GUI_POINT *t = a;
            a = b;
            b = t;
            dir = -1;
        }
        // Rows from the upper end up to, not including, the lower one.
        if (ly < a->y || ly >= b->y)
            continue;
        const int64_t num = (ly - a->y) * int64_t(b->x - a->x), den = b->y - a->y;
        const int64_t x = x0 + a->x + ceil_div(num, den);
        const int col = x < c.x0 ? 0 : x > c.x1 ? last : int(x - c.x0);
        winding[col] += dir;
        crossed[col >> 5] |= 1u << (col & 31);
        if (col < lo)
            lo = col;
        if (col > hi)
            hi = col;
    }
    if (hi < 0)
        return;
    int32_t sum = 0;
    int start = 0;
    for (int w = lo >> 5; w <= hi >> 5; w++) {
        uint32_t bits = crossed[w];
        crossed[w] = 0;
        while (bits) {
            const int col = (w << 5) + __builtin_ctz(bits);
            bits &= bits - 1;
            const bool was_in = sum != 0;
            sum += winding[col];
            winding[col] = 0;
            if (!was_in && sum != 0)
                start = col;
            else if (was_in && sum == 0)
                gui_span(y, c.x0 + start, c.x0 + col - 1);
        }
    }
}

// Largest v >= 0 with v*v - c*v <= k (c is 0 or 1), or -1 when there is none.
// Neighbouring rows of a circle have close answers, so a few steps from
// `guess` mostly save the square root.
int64_t largest_root(int64_t k, int c, int64_t guess)
{
    if (k < 0)
        return -1;
    int64_t v = guess < 0 ? 0 : guess;
    for (int i = 0; i < 4; i++) {
        if (v * v - c * v > k)
            v--;
        else if ((v + 1) * (v + 1) - c * (v + 1) <= k)
            v++;
        else
            return v;
    }
    int64_t s = int64_t(sqrt(double(k)));
    while (s > 0 && s * s > k)
        s--;
    while ((s + 1) * (s + 1) <= k)
        s++;
    return c && s * s + s <= k ? s + 1 : s;
}

// The midpoint circle row by row, for only the rows inside the clip
// rectangle, so a huge radius costs no more than a small one.
//
// The midpoint rule puts the octant's pixel in column t (0 <= t <= x) at
// X(t) = max{x : x^2 - x + t^2 <= r^2 - 1}. On row b (b rows from the centre)
// the outline holds X(b) when b <= X(b), and the octant's swapped pixels: the
// columns t <= b with X(t) = b, which are T(b+1) < t <= T(b) for
// T(b) = max{t : t^2 <= r^2 - 1 - b^2 + b}. The filled circle spans the row to
// its outermost outline pixel.
void circle_rows(int64_t xc, int64_t yc, int64_t r, bool fill)
{
    const GUI_RECT &c = gui_ctx.clipRect;
    const int64_t ylo = yc - r > c.y0 ? yc - r : c.y0, yhi = yc + r < c.y1 ? yc + r : c.y1;
    if (ylo > yhi)
        return;
    if (r == 0) {
        gui_span(yc, xc, xc);
        return;
    }
    int64_t bmin = 0, bmax;
    if (yc < ylo) {
        bmin = ylo - yc;
        bmax = yhi - yc;
    } else if (yc > yhi) {
        bmin = yc - yhi;
        bmax = yc - ylo;
    } else {
        bmax = yc - ylo > yhi - yc ? yc - ylo : yhi - yc;
    }
    const int64_t k0 = r * r - 1;
    int64_t xb = r, tb = largest_root(k0 - bmin * bmin + bmin, 0, r);
    for (int64_t b = bmin; b <= bmax; b++) {
        const int64_t k = k0 - b * b;
        xb = largest_root(k, 1, xb);
        // The fill needs T(b) only above the octant; the outline needs T(b)
        // and T(b + 1) everywhere.
        int64_t tn = 0;
        if (!fill)
            tn = largest_root(k - b, 0, tb);
        else if (b > xb)
            tb = largest_root(k + b, 0, tb);
        const int64_t lo = tn + 1, hi = tb < b ? tb : b;
        const bool run = lo <= hi, point = b <= xb && !(run && hi >= xb);
        for (int64_t y = yc - b;; y = yc + b) {
            if (y >= ylo && y <= yhi) {
                if (fill) {
                    const int64_t w = b <= xb ? xb : tb;
                    gui_span(y, xc - w, xc + w);
                } else {
                    if (run && lo == 0) {
                        gui_span(y, xc - hi, xc + hi);
                    } else if (run) {
                        gui_span(y, xc - hi, xc - lo);
                        gui_span(y, xc + lo, xc + hi);
                    }
                    if (point) {
                        gui_span(y, xc - xb, xc - xb);
                        gui_span(y, xc + xb, xc + xb);
                    }
                }
            }
            if (b == 0 || y == yc + b)
                break;
        }
        if (!fill)
            tb = tn;
    }
}

}   // namespace

// ---------------------------------------------------------------------------
// Lines

// A row is a one-row rectangle; that path is the shortest way to the stores.
void GUI_DrawHLine(int y, int x0, int x1)
{
    gui_fill_index(x0, y, x1, y, GUI_GetColorIndex(), gui_ctx.drawMode & GUI_DM_XOR);
}

void GUI_DrawVLine(int x, int y0, int y1)
{
    gui_begin_shape(false);
    gui_line_thin(x, y0, x, y1);
    gui_end_shape();
}

void GUI_DrawLine(int x0, int y0, int x1, int y1)
{
    const int pen = gui_ctx.penSize;
    if (pen <= 1 && y0 == y1) {
        GUI_DrawHLine(y0, x0, x1);
        return;
    }
    gui_begin_shape(false);
    if (pen > 1)
        gui_line_thick(x0, y0, x1, y1, pen);
    else
        gui_line_thin(x0, y0, x1, y1);
    gui_end_shape();
}

// ---------------------------------------------------------------------------
// Polygons

void GUI_DrawPolygon(const GUI_POINT *points, int count, int x0, int y0)
{
    if (!points || count <= 0)
        return;
    const int pen = gui_ctx.penSize;
    gui_begin_shape(true);
    for (int i = 0; i < count; i++) {
        const GUI_POINT &a = points[i], &b = points[i + 1 < count ? i + 1 : 0];
        const int64_t ax = int64_t(a.x) + x0, ay = int64_t(a.y) + y0;
        const int64_t bx = int64_t(b.x) + x0, by = int64_t(b.y) + y0;
        if (pen > 1)
            gui_line_thick(double(ax), double(ay), double(bx), double(by), pen);
        else
            gui_line_thin(ax, ay, bx, by);
    }
    gui_end_shape();
}

void GUI_FillPolygon(const GUI_POINT *points, int count, int x0, int y0)
{
    if (!points || count < 3)
        return;
    const GUI_RECT &c = gui_ctx.clipRect;
    int miny = points[0].y, maxy = points[0].y;
    for (int i = 1; i < count; i++) {
        if (points[i].y < miny)
            miny = points[i].y;
        if (points[i].y > maxy)
            maxy = points[i].y;
    }
    // The lowest vertex row is the bottom boundary, which stays out.
    int64_t ylo = int64_t(miny) + y0, yhi = int64_t(maxy) + y0 - 1;
    if (ylo < c.y0)
        ylo = c.y0;
    if (yhi > c.y1)
        yhi = c.y1;
    if (ylo > yhi || c.x0 > c.x1)
        return;
    gui_begin_shape(false);
    for (int y = int(ylo); y <= int(yhi); y++)
        fill_row(y, points, count, x0, int64_t(y) - y0);
    gui_end_shape();
}

void GUI_RotatePolygon(GUI_POINT *dest, const GUI_POINT *src, int count, float angle)
{
    if (!dest || !src || count <= 0)
        return;
    double a = angle;
    if (!std::isfinite(a))
        a = 0;
    const double cs = cos(a), sn = sin(a);
    for (int i = 0; i < count; i++) {
        // y grows downwards, so counter-clockwise on the screen is
        // (x, y) -> (x cos + y sin, y cos - x sin).
        const double x = src[i].x, y = src[i].y;
        dest[i].x = saturate16(x * cs + y * sn);
        dest[i].y = saturate16(y * cs - x * sn);
    }
}

// ---------------------------------------------------------------------------
// Circles and arcs

void GL_DrawCircle64(int64_t x0, int64_t y0, int32_t r)
{
    if (r < 0)
        return;
    gui_begin_shape(false);
    circle_rows(x0, y0, r, false);
    gui_end_shape();
}

void GL_FillCircle64(int64_t x0, int64_t y0, int32_t r)
{
    if (r < 0)
        return;
    gui_begin_shape(false);
    circle_rows(x0, y0, r, true);
    gui_end_shape();
}

void GUI_DrawCircle(int x0, int y0, int r)
{
    GL_DrawCircle64(x0, y0, r);
}

void GUI_FillCircle(int x0, int y0, int r)
{
    GL_FillCircle64(x0, y0, r);
}

// A chain of chords, each about a pixel of arc long near the clip rectangle
// (a quarter of the pen for wide pens, whose round joints hide the corners).
// Farther out, a point at distance d cannot bring the arc back within less
// than d of arc length, so the chords grow with the distance and a huge
// ellipse costs about as much as the part of it on the screen.
void GL_DrawArc(int x0, int y0, int rx, int ry, int a0, int a1)
{
    if (rx < 0 || ry < 0)
        return;
    const GUI_RECT c = gui_ctx.clipRect;
    if (c.x0 > c.x1 || c.y0 > c.y1)
        return;
    int64_t lo = a0, hi = a1;
    if (lo > hi) {
        int64_t t = lo;
        lo = hi;
        hi = t;
    }
    const int64_t sweep = hi - lo > 360 ? 360 : hi - lo;
    const int64_t from = ((lo % 360) + 360) % 360;
    const double rad = 3.14159265358979323846 / 180;
    const double t1 = double(from + sweep) * rad;
    const int pen = gui_ctx.penSize;
    const double speed = rx > ry ? rx : ry;   // bounds the arc length per radian
    const double margin = (pen > 1 ? pen * 0.5 : 1) + 2;
    const double bx0 = c.x0 - margin, by0 = c.y0 - margin, bx1 = c.x1 + margin, by1 = c.y1 + margin;
    const double near_step = pen > 4 ? pen / 4.0 : 1;
    enum { MAX_CHORDS = 1 << 18 };   // a backstop; real arcs stay far below it

    double t = double(from) * rad;
    double px = x0 + rx * cos(t), py = y0 - ry * sin(t);
    gui_begin_shape(true);
    for (int i = 0;; i++) {
        double tn = t1;
        if (speed > 0 && i < MAX_CHORDS - 1) {
            const double ox = px < bx0 ? bx0 - px : px > bx1 ? px - bx1 : 0;
            const double oy = py < by0 ? by0 - py : py > by1 ? py - by1 : 0;
            const double away = ox > oy ? ox : oy;
            const double step = (away > near_step ? away : near_step) / speed;
            if (t + step < t1)
                tn = t + step;
        }
        const double qx = x0 + rx * cos(tn), qy = y0 - ry * sin(tn);
        if (pen > 1)
            gui_line_thick(px, py, qx, qy, pen);
        else
            gui_line_thin(round_half_away(px), round_half_away(py), round_half_away(qx),
                          round_half_away(qy));
        if (tn >= t1)
            break;
        t = tn;
        px = qx;
        py = qy;
    }
    gui_end_shape();
}
