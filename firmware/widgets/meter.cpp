#include "widgets/meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/bitmap.h"
#include "core/arith.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "panel/scan_wait.h"

MeterRecord meters[METERS];

namespace {

enum {
    MD_NUMBERS = 12 + 2 * METER_POINTS,   // up to the pivot, then the needle corners
    MD_MIN_NUMBERS = 12 + 2 * METER_POINTS_MIN,
    MDB_ITEMS = 16 + 2 + 2 * METER_POINTS,   // 14 numbers, 2 colour words, pivot, corners
    MDB_MIN_ITEMS = 16 + 2 + 2 * METER_POINTS_MIN,
    MDB_NEEDLE_AT = 16,   // item index of the pivot's x
    COLOR_WORD = 3,   // characters a colour word takes: the short form only
    ARC_WIDTH_MAX = 480,   // no wider than the screen's height
    SCAN_BELOW_BOX = 40,
};

// The items of each form: numbers ('d') and colour words ('s').
const char MD_KINDS[] = "dddddddddddd"
                        "dddddddddddddddddddd";
const char MDB_KINDS[] = "dddddddddddddd"
                         "ss"
                         "dddddddddddddddddddddd";

// Degrees to radians as this firmware has always done it: with 3.1415.
constexpr double DEG_TO_RAD = 3.1415 / 180;

// The items of a definition line as its scan pattern takes them: a number
// ('d', decimal with an optional sign; beyond 32 bits saturated) or a word of
// up to three characters ('s'), each after any white space. Scanning stops
// at the first item that does not convert.
struct MeterItems {
    int count;
    int32_t numbers[MDB_ITEMS];
    char words[2][COLOR_WORD + 1];
};

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void scanItems(const char *p, const char *kinds, MeterItems *out)
{
    out->count = 0;
    int word = 0;
    for (const char *k = kinds; *k != 0; k++) {
        while (isSpace(*p))
            p++;
        if (*k == 's') {
            int n = 0;
            while (n < COLOR_WORD && p[n] != 0 && !isSpace(p[n])) {
                out->words[word][n] = p[n];
                n++;
            }
            if (n == 0)
                return;
            out->words[word++][n] = 0;
            out->numbers[out->count] = 0;
            p += n;
        } else {
            char *end = nullptr;
            long long v = strtoll(p, &end, 10);
            if (end == p)
                return;
            out->numbers[out->count] = saturate32(v);
            p = end;
        }
        out->count++;
    }
}

int16_t clamp16(int64_t v)
{
    return (int16_t)clamp64(v, INT16_MIN, INT16_MAX);
}

int16_t truncate16(double v)
{
    if (!(v == v))
        return 0;
    if (v >= INT16_MAX)
        return INT16_MAX;
    if (v <= INT16_MIN)
        return INT16_MIN;
    return (int16_t)v;   // toward zero
}

// Where a value lies between the minimum and the maximum, as a share of the
// range (not limited to 0-1); 0 when the range is a single value.
double share(const MeterRecord *m, int32_t value)
{
    int64_t range = (int64_t)m->max - m->min;
    if (range == 0)
        return 0;
    return (double)((int64_t)value - m->min) / (double)range;
}

// The arc angle of a band value: the needle's turn for it in whole degrees
// (truncated toward zero) plus 270, in 0-359.
int32_t bandAngle(const MeterRecord *m, int32_t value)
{
    double turn = std::trunc((double)m->angleMin - _ZN_Meter_Span(m) * share(m, value));
    double a = std::fmod(turn + 270, 360);
    if (a < 0)
        a += 360;
    return (int32_t)a;
}

// The needle's polygon at the pivot in its colour, and the box it covers.
void drawNeedle(MeterRecord *m, const GUI_POINT *points)
{
    int64_t x0 = m->pivotX, y0 = m->pivotY, x1 = m->pivotX, y1 = m->pivotY;
    for (int i = 0; i < m->count; i++) {
        int64_t x = (int64_t)m->pivotX + points[i].x, y = (int64_t)m->pivotY + points[i].y;
        x0 = x < x0 ? x : x0;
        x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0;
        y1 = y > y1 ? y : y1;
    }
    uint32_t keep = GUI_GetColor();
    GUI_SetColor(m->needleColor);
    GUI_FillPolygon(points, m->count, m->pivotX, m->pivotY);
    GUI_SetColor(keep);
    m->boxX0 = clamp16(x0);
    m->boxY0 = clamp16(y0);
    m->boxX1 = clamp16(x1);
    m->boxY1 = clamp16(y1);
}

// The face drawn again inside the last needle box only, which takes the old
// needle away. A transparent face is copied pixel by pixel; the box is cut to
// the face first, since that copy draws nothing for a box reaching left of
// or above it.
void redrawFaceInBox(const MeterRecord *m, ZN_Bitmap face)
{
    if (ZN_BitmapType(face) == 5) {
        int64_t x0 = m->boxX0 > m->faceX ? m->boxX0 : m->faceX;
        int64_t y0 = m->boxY0 > m->faceY ? m->boxY0 : m->faceY;
        int64_t x1 = std::min<int64_t>(m->boxX1, (int64_t)m->faceX + ZN_BitmapWidth(face) - 1);
        int64_t y1 = std::min<int64_t>(m->boxY1, (int64_t)m->faceY + ZN_BitmapHeight(face) - 1);
        if (x0 <= x1 && y0 <= y1)
            ZN_DrawBitmapTrClipAbs(face, m->faceX, m->faceY, (int)x0, (int)y0, (int)x1, (int)y1,
                                   ZN_BitmapKey(face));
        return;
    }
    GUI_RECT keep;
    GUI_GetClipRect(&keep);
    const GUI_RECT box = {m->boxX0, m->boxY0, m->boxX1, m->boxY1};
    GUI_SetClipRect(&box);
    ZN_DrawBitmap(face, m->faceX, m->faceY);
    GUI_SetClipRect(&keep);
}

// The band arc about the pivot, from the end value's angle to the start
// value's, in the arc colour and width. The pen keeps the arc's width.
void drawArc(const MeterRecord *m)
{
    int32_t from = m->bandEndAngle, to = m->bandStartAngle;
    if (from > to)
        from -= 360;
    uint32_t keep = GUI_GetColor();
    GUI_SetPenSize((uint8_t)m->arcWidth);
    GUI_SetColor(m->arcColor);
    GL_DrawArc(m->pivotX, m->pivotY, m->arcRadius, m->arcRadius, from, to);
    GUI_SetColor(keep);
}

int32_t storedAngle(int32_t given)
{
    return saturate32(360 - (int64_t)given);
}

}   // namespace

void ZN_Meter_Init(void)
{
    memset(meters, 0, sizeof meters);
}

int32_t _ZN_Meter_Span(const MeterRecord *m)
{
    int64_t s = (((int64_t)m->angleMin - m->angleMax + 360) % 360 + 360) % 360;
    return s == 0 ? 360 : (int32_t)s;
}

void _ZN_Meter_Turn(GUI_POINT *dest, const GUI_POINT *src, int count, float radians)
{
    const double a = std::isfinite(radians) ? radians : 0;
    const double cs = cos(a), sn = sin(a);
    for (int i = 0; i < count; i++) {
        const double x = src[i].x, y = src[i].y;
        dest[i].x = truncate16(x * cs + y * sn);
        dest[i].y = truncate16(-x * sn + y * cs);
    }
}

// md i bitmap x y r min max init a1 a2 px py dx1 dy1 ... (3-10 corners)
// mdb i bitmap x y r min max init a1 a2 b1 b2 radius width c1 c2 px py dx1 dy1 ...
int meterDefine(const char *line)
{
    // Any line but "md " is read with the band form, whose keyword must then
    // be "mdb" for anything to convert.
    bool band = strncmp(line, "md ", 3) != 0;
    MeterItems it = {};
    if (!band)
        scanItems(line + 3, MD_KINDS, &it);
    else if (strncmp(line, "mdb", 3) == 0)
        scanItems(line + 3, MDB_KINDS, &it);
    if (it.count < (band ? MDB_MIN_ITEMS : MD_MIN_NUMBERS)) {
        txNotify(band ? ": < 24 arguments" : ": < 18 arguments");
        return 0;
    }
    const int32_t *v = it.numbers;
    // The colour words sit between the band's numbers and the needle's; the
    // numbers array holds a slot for each item, words included.
    const int32_t *needle = band ? v + MDB_NEEDLE_AT : v + 10;
    int corners = (it.count - (int)(needle - v) - 2) / 2;
    if (v[0] < 0 || v[0] >= METERS) {
        pout(": index %d > max %d\r", (int)v[0], METERS);
        return 0;
    }
    ZN_Bitmap face = ZN_GetExtBitmap(v[1]);
    if (face == nullptr) {
        pout(": bitmap %d invalid\r", (int)v[1]);
        return 0;
    }
    int32_t min = v[5], max = v[6], init = v[7];
    if (init < min || init > max) {
        txNotify(":Initial value out of range");
        return 0;
    }

    MeterRecord *m = &meters[v[0]];
    m->faceX = addSat32(v[2], Origin_X);
    m->faceY = addSat32(v[3], Origin_Y);
    m->bitmap = (uint32_t)v[1];
    m->angleMin = storedAngle(v[8]);
    m->angleMax = storedAngle(v[9]);
    m->min = min;
    m->max = max;
    m->init = init;
    m->needleColor = m->needleColorCopy = GUI_GetColor();
    m->pivotX = clamp16((int64_t)m->faceX + needle[0]);
    m->pivotY = clamp16((int64_t)m->faceY + needle[1]);
    m->count = (uint8_t)corners;
    for (int i = 0; i < corners; i++) {
        m->points[i].x = clamp16(needle[2 + 2 * i]);
        m->points[i].y = clamp16(needle[3 + 2 * i]);
    }
    m->arcColor = (uint32_t)METER_NO_ARC;
    m->bandStart = m->bandEnd = m->bandStartAngle = m->bandEndAngle = 0;
    m->arcRadius = m->arcWidth = 0;
    m->bandColor2 = 0;
    if (band) {
        m->bandStart = v[10];
        m->bandEnd = v[11];
        m->arcRadius = v[12];
        m->arcWidth = v[13];
        m->arcColor = atoBGR(it.words[0]);
        m->bandColor2 = atoBGR(it.words[1]);
    }

    ZN_DrawBitmap(face, m->faceX, m->faceY);
    if (band) {
        if (m->arcWidth < 1 || m->arcWidth > ARC_WIDTH_MAX) {
            txNotify(": pen width out of range");
            return 0;
        }
        m->bandStartAngle = bandAngle(m, m->bandStart);
        m->bandEndAngle = bandAngle(m, m->bandEnd);
        drawArc(m);
    }

    // Single precision, as the needle has always been set up.
    float degrees = 0;
    int64_t range = (int64_t)max - min;
    if (range != 0)
        degrees = (float)m->angleMin -
                  (float)_ZN_Meter_Span(m) * (float)((int64_t)init - min) / (float)range;
    _ZN_Meter_Turn(m->points, m->points, m->count, (float)(degrees * DEG_TO_RAD));
    drawNeedle(m, m->points);
    m->value = init;
    return 1;
}

int meterValue(int n, int32_t value)
{
    if (n < 0 || n >= METERS)
        return 0;
    MeterRecord *m = &meters[n];
    if (value < m->min || value > m->max)
        return 0;
    ZN_Bitmap face = ZN_GetExtBitmap((int)m->bitmap);
    if (face == nullptr)
        return 0;
    if (value == m->value)
        return 1;
    // From the stored needle at the initial value: a larger value turns it
    // clockwise on the screen, the whole range over the whole span.
    int64_t range = (int64_t)m->max - m->min;
    double degrees = 0;
    if (range != 0)
        degrees = (double)_ZN_Meter_Span(m) / (double)range * (double)((int64_t)m->init - value);
    GUI_POINT turned[METER_POINTS];
    _ZN_Meter_Turn(turned, m->points, m->count, (float)(degrees * DEG_TO_RAD));
    wvr(m->boxY0 + SCAN_BELOW_BOX);
    redrawFaceInBox(m, face);
    drawNeedle(m, turned);
    m->value = value;
    return 1;
}
