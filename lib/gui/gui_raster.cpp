// Rasterising for the kit's shapes: where a shape's pixels go (painted,
// inverted, or gathered first for an XOR shape whose pieces overlap), clipped
// Bresenham lines, and lines in a wide pen.
//
// Coordinates reach here in 64 bits or as doubles, already offset, so the
// callers never overflow an int; everything is cut to the clip rectangle
// before a pixel is touched.
#include <cmath>
#include <cstdint>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"
#include "lib/gui/gui_private.h"

namespace {

enum { SINK_PAINT, SINK_INVERT, SINK_COVER };

constexpr int COVER_WORDS = (LCD_XSIZE + 31) / 32;

int sink = SINK_PAINT;
uint16_t sink_index;
uint16_t *sink_fb;   // the frame buffer, fetched once per shape

// An XOR shape whose pieces overlap (an outline's corners, a polyline's
// joints, an arc's chords) is gathered here, one bit per pixel, and each
// covered pixel is inverted once at the end. All bits are clear between
// shapes; cover_y0..cover_y1 are the rows that may hold some.
uint32_t cover[LCD_YSIZE][COVER_WORDS];
int cover_y0 = LCD_YSIZE, cover_y1 = -1;

inline void cover_rows(int y0, int y1)
{
    if (y0 < cover_y0)
        cover_y0 = y0;
    if (y1 > cover_y1)
        cover_y1 = y1;
}

void cover_span(int y, int x0, int x1)
{
    uint32_t *row = cover[y];
    const int w0 = x0 >> 5, w1 = x1 >> 5;
    const uint32_t first = ~0u << (x0 & 31), last = ~0u >> (31 - (x1 & 31));
    if (w0 == w1) {
        row[w0] |= first & last;
    } else {
        row[w0] |= first;
        for (int w = w0 + 1; w < w1; w++)
            row[w] = ~0u;
        row[w1] |= last;
    }
    cover_rows(y, y);
}

void cover_flush(void)
{
    for (int y = cover_y0; y <= cover_y1; y++) {
        uint32_t *row = cover[y];
        uint16_t *px = sink_fb + y * LCD_XSIZE;
        for (int w = 0; w < COVER_WORDS; w++, px += 32) {
            uint32_t bits = row[w];
            if (!bits)
                continue;
            row[w] = 0;
            if (bits == ~0u) {
                gui_invert_span(px, 32);
                continue;
            }
            for (int i = 0; bits; i++, bits >>= 1)
                if (bits & 1)
                    px[i] = static_cast<uint16_t>(~px[i]);
        }
    }
    cover_y0 = LCD_YSIZE;
    cover_y1 = -1;
}

// x0 <= x1, the whole span inside the clip rectangle.
void put_span(int y, int x0, int x1)
{
    if (sink == SINK_COVER) {
        cover_span(y, x0, x1);
        return;
    }
    uint16_t *p = sink_fb + y * LCD_XSIZE + x0;
    if (sink == SINK_INVERT)
        gui_invert_span(p, x1 - x0 + 1);
    else
        gui_fill_span(p, x1 - x0 + 1, sink_index);
}

inline int64_t max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}
inline int64_t min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
inline int64_t abs64(int64_t a)
{
    return a < 0 ? -a : a;
}

// floor(a * b / c) and the remainder, exact for a < 2^41, c < 2^62 and a
// quotient that fits, without a 128-bit type (the ARM compiler has none).
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t c, uint64_t *rem)
{
    uint64_t q = a * (b / c);
    b %= c;
    uint64_t q2 = 0, r = 0;
    // Long multiplication, reduced modulo c at every bit of a.
    for (int bit = 40; bit >= 0; bit--) {
        q2 <<= 1;
        r <<= 1;
        if (r >= c) {
            r -= c;
            q2++;
        }
        if ((a >> bit) & 1) {
            r += b;
            if (r >= c) {
                r -= c;
                q2++;
            }
        }
    }
    *rem = r;
    return q + q2;
}

uint64_t mul_div_ceil(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t rem;
    uint64_t q = mul_div(a, b, c, &rem);
    return rem ? q + 1 : q;
}

// Liang-Barsky: cuts the segment to the box; false when none of it is inside.
bool clip_segment(double &ax, double &ay, double &bx, double &by, double x0, double y0, double x1,
                  double y1)
{
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    if (t1 < 1) {
        bx = ax + t1 * dx;
        by = ay + t1 * dy;
    }
    if (t0 > 0) {
        ax += t0 * dx;
        ay += t0 * dy;
    }
    return true;
}

// ceil and floor for values well inside the int range, without a library
// call per row.
inline int ceil_int(double v)
{
    int i = int(v);
    return i < v ? i + 1 : i;
}
inline int floor_int(double v)
{
    int i = int(v);
    return i > v ? i - 1 : i;
}

// Widens [lo, hi] by the row y's chord of the disc of radius^2 r2 around (cx, cy).
inline void disc_chord(double cx, double cy, double r2, int y, double &lo, double &hi)
{
    const double ty = y - cy, h2 = r2 - ty * ty;
    if (h2 < 0)
        return;
    const double h = sqrt(h2);
    if (cx - h < lo)
        lo = cx - h;
    if (cx + h > hi)
        hi = cx + h;
}

}   // namespace

// ---------------------------------------------------------------------------
// Where pixels go

void gui_begin_shape(bool overlapping)
{
    sink_index = GUI_GetColorIndex();
    sink_fb = board_lcd_framebuffer();
    if (gui_ctx.drawMode & GUI_DM_XOR)
        sink = overlapping ? SINK_COVER : SINK_INVERT;
    else
        sink = SINK_PAINT;
}

void gui_end_shape(void)
{
    if (sink == SINK_COVER)
        cover_flush();
    sink = SINK_PAINT;
}

void gui_span(int64_t y, int64_t x0, int64_t x1)
{
    const GUI_RECT &c = gui_ctx.clipRect;
    if (y < c.y0 || y > c.y1)
        return;
    if (x0 < c.x0)
        x0 = c.x0;
    if (x1 > c.x1)
        x1 = c.x1;
    if (x0 > x1)
        return;
    put_span(int(y), int(x0), int(x1));
}

// ---------------------------------------------------------------------------
// Bresenham's line
//
// Along the major axis u the line steps one pixel at a time, k = 0..du; the
// minor coordinate of pixel k is v0 + q(k) with q(k) = floor((2k dv + du) /
// 2du), the exact one rounded, halves away from the start. A clipped line
// starts at the first k inside the clip rectangle with the error term it would
// have had there, so it keeps exactly the pixels of the whole line.

void gui_line_thin(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    const GUI_RECT c = gui_ctx.clipRect;
    if (c.x0 > c.x1 || c.y0 > c.y1)
        return;
    if ((ax < c.x0 && bx < c.x0) || (ax > c.x1 && bx > c.x1) || (ay < c.y0 && by < c.y0) ||
        (ay > c.y1 && by > c.y1))
        return;
    const bool steep = abs64(by - ay) > abs64(bx - ax);
    const int64_t u0 = steep ? ay : ax, v0 = steep ? ax : ay;
    int64_t du = steep ? by - ay : bx - ax, dv = steep ? bx - ax : by - ay;
    const int su = du < 0 ? -1 : 1, sv = dv < 0 ? -1 : 1;
    du = abs64(du);
    dv = abs64(dv);
    const int64_t umin = steep ? c.y0 : c.x0, umax = steep ? c.y1 : c.x1;
    const int64_t vmin = steep ? c.x0 : c.y0, vmax = steep ? c.x1 : c.y1;

    // Steps whose u is inside, and the q whose v is inside.
    int64_t klo = max64(0, su > 0 ? umin - u0 : u0 - umax);
    int64_t khi = min64(du, su > 0 ? umax - u0 : u0 - umin);
    const int64_t qlo = max64(0, sv > 0 ? vmin - v0 : v0 - vmax);
    const int64_t qhi = min64(dv, sv > 0 ? vmax - v0 : v0 - vmin);
    if (klo > khi || qlo > qhi)
        return;
    const uint64_t lim = 2 * uint64_t(du), inc = 2 * uint64_t(dv);
    if (dv > 0) {
        // q(k) >= qlo  <=>  k >= (2 qlo - 1) du / 2dv;  q(k) <= qhi  <=>  k < (2 qhi + 1) du / 2dv.
        if (qlo > 0)
            klo = max64(klo, int64_t(mul_div_ceil(2 * uint64_t(qlo) - 1, uint64_t(du), inc)));
        if (qhi < dv)
            khi = min64(khi, int64_t(mul_div_ceil(2 * uint64_t(qhi) + 1, uint64_t(du), inc)) - 1);
        if (klo > khi)
            return;
    }
    uint64_t e = 0;
    int64_t q = 0;
    if (du > 0) {
        q = int64_t(mul_div(uint64_t(klo), inc, lim, &e));
        e += uint64_t(du);
        if (e >= lim) {
            e -= lim;
            q++;
        }
    }
    // From here on every pixel is inside the clip rectangle.
    const int u = int(u0 + su * klo), v = int(v0 + sv * q);
    int x = steep ? v : u, y = steep ? u : v;
    int n = int(khi - klo + 1);
    const int mx = steep ? 0 : su, my = steep ? su : 0;   // one step along the line
    const int nx = steep ? sv : 0, ny = steep ? 0 : sv;   // and the minor one

    if (sink == SINK_COVER) {
        const int ystart = y;
        for (;;) {
            cover[y][x >> 5] |= 1u << (x & 31);
            if (--n == 0)
                break;
            x += mx;
            y += my;
            e += inc;
            if (e >= lim) {
                e -= lim;
                x += nx;
                y += ny;
            }
        }
        cover_rows(ystart < y ? ystart : y, ystart < y ? y : ystart);
        return;
    }
    uint16_t *p = sink_fb + y * LCD_XSIZE + x;
    const int step = mx + my * LCD_XSIZE, side = nx + ny * LCD_XSIZE;
    if (sink == SINK_INVERT) {
        for (;;) {
            *p = static_cast<uint16_t>(~*p);
            if (--n == 0)
                break;
            p += step;
            e += inc;
            if (e >= lim) {
                e -= lim;
                p += side;
            }
        }
        return;
    }
    const uint16_t index = sink_index;
    for (;;) {
        *p = index;
        if (--n == 0)
            break;
        p += step;
        e += inc;
        if (e >= lim) {
            e -= lim;
            p += side;
        }
    }
}

// ---------------------------------------------------------------------------
// Wide pens
//
// The pen covers the pixels whose centres lie within r = pen/2 of the segment:
// the two end discs and the band between the end normals. That shape is
// convex, so each row holds one span, found from the chords of the discs and
// the band; nothing is painted twice, and XOR needs no mask.

void gui_line_thick(double ax, double ay, double bx, double by, int pen)
{
    const GUI_RECT c = gui_ctx.clipRect;
    if (c.x0 > c.x1 || c.y0 > c.y1)
        return;
    const double r = pen * 0.5, r2 = r * r;
    if (!(pen & 1)) {
        ax -= 0.5;
        ay -= 0.5;
        bx -= 0.5;
        by -= 0.5;
    }
    // The part of the segment farther than r + 2 from the clip rectangle
    // cannot reach it; cutting it off keeps the numbers small.
    const double m = r + 2;
    if (!clip_segment(ax, ay, bx, by, c.x0 - m, c.y0 - m, c.x1 + m, c.y1 + m))
        return;
    // A direction a hair off an axis would make the band's bounds below huge
    // and imprecise; a thousandth of a pixel is not worth that.
    if (fabs(bx - ax) < 1e-6 * fabs(by - ay))
        bx = ax;
    if (fabs(by - ay) < 1e-6 * fabs(bx - ax))
        by = ay;
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    const double reach = r * sqrt(len2);   // |cross(d, p - a)| <= reach: within r of the line
    // Per row y (ty = y - ay) the band is x in ax + ty*slope -/+ half, and
    // between the end normals x in ax - ty*kd + [0, ld] (or [ld, 0]).
    const double slope = dy != 0 ? dx / dy : 0, half = dy != 0 ? reach / fabs(dy) : 0;
    const double kd = dx != 0 ? dy / dx : 0, ld = dx != 0 ? len2 / dx : 0;

    int y0 = ceil_int((ay < by ? ay : by) - r), y1 = floor_int((ay > by ? ay : by) + r);
    if (y0 < c.y0)
        y0 = c.y0;
    if (y1 > c.y1)
        y1 = c.y1;
    for (int y = y0; y <= y1; y++) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        disc_chord(ax, ay, r2, y, lo, hi);
        disc_chord(bx, by, r2, y, lo, hi);
        if (len2 > 0) {
            const double ty = y - ay;
            double blo = -HUGE_VAL, bhi = HUGE_VAL;
            if (dy != 0) {
                blo = ax + ty * slope - half;
                bhi = ax + ty * slope + half;
            } else if (fabs(dx * ty) > reach) {
                blo = HUGE_VAL;
            }
            if (dx != 0) {
                double e0 = ax - ty * kd, e1 = e0 + ld;
                if (e0 > e1) {
                    double t = e0;
                    e0 = e1;
                    e1 = t;
                }
                if (e0 > blo)
                    blo = e0;
                if (e1 < bhi)
                    bhi = e1;
            } else if (dy * ty < 0 || dy * ty > len2) {
                blo = HUGE_VAL;
            }
            if (blo <= bhi) {
                if (blo < lo)
                    lo = blo;
                if (bhi > hi)
                    hi = bhi;
            }
        }
        if (lo > hi)
            continue;
        if (lo < c.x0)
            lo = c.x0;
        if (hi > c.x1)
            hi = c.x1;
        const int xl = ceil_int(lo), xr = floor_int(hi);
        if (xl <= xr)
            put_span(y, xl, xr);
    }
}
