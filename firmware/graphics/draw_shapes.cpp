// The kit takes int coordinates for lines, rectangles and circles, and draws
// any of them exactly; polygon points are 16 bits, moved by an int offset.
// What a host number plus the origin can give is wider still, so each shape
// is brought into the kit's range here without changing what it puts on the
// screen:
// - rectangles: a corner beyond a box around the screen moves onto the box
//   edge along its axis; its edges stay on their rows and columns, and what
//   moved stays beyond the pen's reach of the screen. Exact.
// - triangles: 16-bit points about their own middle, exact while the
//   triangle spans at most 65,534 pixels; a bigger one is cut at the box
//   edge, which moves its slanted edges by a small fraction of a pixel.
// - lines: exact between int end points; a longer one is cut 2^30 pixels
//   out, which moves it by far less than a pixel on the screen.
// - circles: the kit takes a 64-bit centre itself and works out only the
//   rows on the screen.
#include "graphics/draw_shapes.h"

#include <cmath>

#include "board/board.h"
#include "core/arith.h"
#include "lib/gui/gui.h"

namespace {

// Pens are at most 255 wide; box coordinates stay well within 16 bits.
constexpr int64_t BOX_MARGIN = 30000;
constexpr int64_t PEN_REACH = 256;
constexpr int64_t BOX_X0 = -BOX_MARGIN, BOX_X1 = LCD_XSIZE - 1 + BOX_MARGIN;
constexpr int64_t BOX_Y0 = -BOX_MARGIN, BOX_Y1 = LCD_YSIZE - 1 + BOX_MARGIN;
constexpr int64_t LINE_REACH = int64_t(1) << 30;
constexpr int64_t POINT_MAX = 32767;   // GUI_POINT coordinate

bool fitsInt(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Whether [lo, hi], widened by the pen, misses the screen's [0, size - 1].
bool missesScreen(int64_t lo, int64_t hi, int size)
{
    return hi < -PEN_REACH || lo > size - 1 + PEN_REACH;
}

int64_t nearest(double v)
{
    return (int64_t)std::llround(v);
}

struct PointD {
    double x, y;
};

// One Sutherland-Hodgman step: the part of the polygon on the kept side of
// x = bound (axis 0) or y = bound (axis 1). Gives at most n + 1 points.
int clipPlane(const PointD *in, int n, PointD *out, int axis, double bound, bool keepAbove)
{
    auto coord = [axis](const PointD &p) { return axis == 0 ? p.x : p.y; };
    auto inside = [&](const PointD &p) {
        return keepAbove ? coord(p) >= bound : coord(p) <= bound;
    };
    int m = 0;
    for (int i = 0; i < n; i++) {
        const PointD &a = in[i], &b = in[(i + 1) % n];
        bool ia = inside(a), ib = inside(b);
        if (ia)
            out[m++] = a;
        if (ia != ib) {
            double t = (bound - coord(a)) / (coord(b) - coord(a));
            PointD c = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            if (axis == 0)
                c.x = bound;
            else
                c.y = bound;
            out[m++] = c;
        }
    }
    return m;
}

enum { CLIP_POINTS_MAX = 8 };   // a triangle cut by four planes keeps at most 7

// The triangle cut to the box, as 16-bit points; returns their number.
int clipToBox(const int64_t *x, const int64_t *y, GUI_POINT *out)
{
    PointD a[CLIP_POINTS_MAX], b[CLIP_POINTS_MAX];
    for (int i = 0; i < 3; i++)
        a[i] = PointD{(double)x[i], (double)y[i]};
    int n = clipPlane(a, 3, b, 0, (double)BOX_X0, true);
    n = clipPlane(b, n, a, 0, (double)BOX_X1, false);
    n = clipPlane(a, n, b, 1, (double)BOX_Y0, true);
    n = clipPlane(b, n, a, 1, (double)BOX_Y1, false);
    for (int i = 0; i < n; i++)
        out[i] = GUI_POINT{(int16_t)clamp64(nearest(a[i].x), BOX_X0, BOX_X1),
                           (int16_t)clamp64(nearest(a[i].y), BOX_Y0, BOX_Y1)};
    return n;
}

void drawPolygon(const GUI_POINT *p, int n, int x0, int y0, bool filled)
{
    if (filled)
        GUI_FillPolygon(p, n, x0, y0);
    else
        GUI_DrawPolygon(p, n, x0, y0);
}

}   // namespace

void ZN_Draw_Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (fitsInt(x0) && fitsInt(y0) && fitsInt(x1) && fitsInt(y1)) {
        GUI_DrawLine((int)x0, (int)y0, (int)x1, (int)y1);
        return;
    }
    // Liang-Barsky: the part of the segment within LINE_REACH of the origin.
    double dx = (double)(x1 - x0), dy = (double)(y1 - y0);
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {(double)(x0 + LINE_REACH), (double)(LINE_REACH - x0),
                         (double)(y0 + LINE_REACH), (double)(LINE_REACH - y0)};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1)
                return;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return;
            if (t < t1)
                t1 = t;
        }
    }
    // An axis-parallel line keeps its exact row or column.
    int64_t ax = dx == 0 ? x0 : nearest((double)x0 + t0 * dx);
    int64_t ay = dy == 0 ? y0 : nearest((double)y0 + t0 * dy);
    int64_t bx = dx == 0 ? x0 : nearest((double)x0 + t1 * dx);
    int64_t by = dy == 0 ? y0 : nearest((double)y0 + t1 * dy);
    GUI_DrawLine(
        (int)clamp64(ax, -LINE_REACH, LINE_REACH), (int)clamp64(ay, -LINE_REACH, LINE_REACH),
        (int)clamp64(bx, -LINE_REACH, LINE_REACH), (int)clamp64(by, -LINE_REACH, LINE_REACH));
}

void ZN_Draw_RectOutline(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    int16_t ax = (int16_t)clamp64(x0, BOX_X0, BOX_X1), bx = (int16_t)clamp64(x1, BOX_X0, BOX_X1);
    int16_t ay = (int16_t)clamp64(y0, BOX_Y0, BOX_Y1), by = (int16_t)clamp64(y1, BOX_Y0, BOX_Y1);
    const GUI_POINT p[4] = {{ax, ay}, {bx, ay}, {bx, by}, {ax, by}};
    GUI_DrawPolygon(p, 4, 0, 0);
}

void ZN_Fill_Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    GUI_FillRect((int)clamp64(x0, BOX_X0, BOX_X1), (int)clamp64(y0, BOX_Y0, BOX_Y1),
                 (int)clamp64(x1, BOX_X0, BOX_X1), (int)clamp64(y1, BOX_Y0, BOX_Y1));
}

namespace {

// Pixels from `from` in steps of 2 while below `below`, on the screen only.
void dottedRun(int64_t from, int64_t below, int64_t fixed, bool horizontal)
{
    int64_t size = horizontal ? LCD_XSIZE : LCD_YSIZE;
    int64_t across = horizontal ? LCD_YSIZE : LCD_XSIZE;
    if (fixed < 0 || fixed >= across)
        return;
    int64_t v = from;
    if (v < 0)
        v += (-v + 1) / 2 * 2;   // the first dot at or after 0, on the same parity
    int64_t end = below < size ? below : size;
    for (; v < end; v += 2) {
        if (horizontal)
            GUI_DrawPixel((int)v, (int)fixed);
        else
            GUI_DrawPixel((int)fixed, (int)v);
    }
}

}   // namespace

void ZN_Draw_DottedRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    dottedRun(x0, x1, y0, true);
    dottedRun(x0, x1, y1, true);
    dottedRun(y0, y1, x0, false);
    dottedRun(y0, y1, x1, false);
}

void ZN_Draw_Triangle(const int64_t x[3], const int64_t y[3], bool filled)
{
    int64_t minX = x[0], maxX = x[0], minY = y[0], maxY = y[0];
    for (int i = 1; i < 3; i++) {
        minX = x[i] < minX ? x[i] : minX;
        maxX = x[i] > maxX ? x[i] : maxX;
        minY = y[i] < minY ? y[i] : minY;
        maxY = y[i] > maxY ? y[i] : maxY;
    }
    if (missesScreen(minX, maxX, LCD_XSIZE) || missesScreen(minY, maxY, LCD_YSIZE))
        return;
    if (maxX - minX <= 2 * POINT_MAX && maxY - minY <= 2 * POINT_MAX) {
        // Reaching the screen with this span, the middle is well inside int.
        int64_t ox = minX + (maxX - minX) / 2, oy = minY + (maxY - minY) / 2;
        GUI_POINT p[3];
        for (int i = 0; i < 3; i++)
            p[i] = GUI_POINT{(int16_t)(x[i] - ox), (int16_t)(y[i] - oy)};
        drawPolygon(p, 3, (int)ox, (int)oy, filled);
        return;
    }
    // The edges the cut adds lie on the box, beyond the pen's reach.
    GUI_POINT p[CLIP_POINTS_MAX];
    int n = clipToBox(x, y, p);
    if (n >= 2)
        drawPolygon(p, n, 0, 0, filled);
}

void ZN_Draw_Circle(int64_t x, int64_t y, int32_t r, bool filled)
{
    if (filled)
        GL_FillCircle64(x, y, r);
    else
        GL_DrawCircle64(x, y, r);
}
