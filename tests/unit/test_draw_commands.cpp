// The drawing commands called directly: screen-area slots against a model of
// the frame buffer, shapes far off the screen and beyond 16 and 32 bits, the
// graphics state records and the origin move, and the CRC of a small drawing
// against one worked out from its own picture.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/core/crc16.h"
#include "firmware/core/host_link.h"
#include "firmware/graphics/draw_shapes.h"
#include "firmware/graphics/gfx_state.h"
#include "firmware/graphics/screen_area.h"
#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"

namespace {

constexpr int W = LCD_XSIZE, H = LCD_YSIZE;
constexpr uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF;   // 0xBBGGRR
constexpr uint16_t WHITE565 = 0xFFFF, BLACK565 = 0x0000, RED565 = 0xF800;

using Screen = std::vector<uint16_t>;

uint16_t *fb()
{
    return board_lcd_framebuffer();
}

Screen screen()
{
    return Screen(fb(), fb() + W * H);
}

// Every pixel different, so a misplaced one shows.
Screen pattern(uint16_t seed)
{
    Screen s(W * H);
    for (int i = 0; i < W * H; i++)
        s[i] = (uint16_t)(i * 2654435761u >> 11) ^ seed;
    return s;
}

void show(const Screen &s)
{
    memcpy(fb(), s.data(), s.size() * sizeof s[0]);
}

// The first pixel where the frame buffer differs from `want`, or "".
std::string firstDifference(const Screen &want)
{
    for (int i = 0; i < W * H; i++)
        if (fb()[i] != want[i])
            return "(" + std::to_string(i % W) + "," + std::to_string(i / W) + ") is " +
                   std::to_string(fb()[i]) + ", not " + std::to_string(want[i]);
    return "";
}

int run(const char *line)
{
    char buf[CMD_LINE_MAX + 1];
    strncpy(buf, line, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    return parse_command(buf);
}

// A started module with a white screen, the origin and the text border at 0.
class Draw : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        boot();
        GUI_Init();
        Origin_X = Origin_Y = 0;
        GUIDEMO_SetTextBorder(0);
        GUI_Clear();
    }
};

// ---------------------------------------------------------------------------
// Screen areas

// What the screen should hold after saving `from` (corners in any order) and
// restoring at (x, y) onto `onto`: every pixel of the area that was on the
// screen, moved by (x - left, y - top), where it lands on the screen.
Screen restored(const Screen &from, const Screen &onto, int x0, int y0, int x1, int y1, int x,
                int y)
{
    Screen s = onto;
    int64_t left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
    int64_t top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
    for (int64_t sy = top > 0 ? top : 0; sy <= bottom && sy < H; sy++)
        for (int64_t sx = left > 0 ? left : 0; sx <= right && sx < W; sx++) {
            int64_t dx = sx - left + x, dy = sy - top + y;
            if (dx >= 0 && dx < W && dy >= 0 && dy < H)
                s[dy * W + dx] = from[sy * W + sx];
        }
    return s;
}

TEST_F(Draw, ScreenAreaComesBackWhereverItLands)
{
    struct Case {
        int slot, x0, y0, x1, y1, x, y;
    } cases[] = {
        {0, 10, 20, 109, 69, 300, 400},   // on the screen both times
        {2, 109, 69, 10, 20, 0, 0},   // corners reversed
        {1, 0, 0, 799, 0, 0, 479},   // a whole row to the last row
        {3, -50, -40, 49, 39, 10, 10},   // saved partly off, in its place
        {3, -50, -40, 49, 39, 720, 420},   // ... and restored partly off
        {0, 750, 430, 849, 529, -60, -30},   // off the right and bottom edges
        {0, 0, 5, 108543, 5, -100, 10},   // wider than 16 bits, mostly off
        {1, 5, 5, 14, 14, INT_MAX, INT_MIN},   // restored wholly off
        {2, INT_MAX - 9, INT_MIN, INT_MAX, INT_MIN + 9, 0, 0},   // saved wholly off
        {3, 795, 475, 799, 479, INT_MIN + 2, 2},
    };
    for (const Case &c : cases) {
        Screen before = pattern(1), after = pattern(2);
        show(before);
        ASSERT_EQ(ZN_SaveScreenArea(c.slot, c.x0, c.y0, c.x1, c.y1), 1) << c.x0 << " " << c.y0;
        show(after);
        ASSERT_EQ(ZN_RestoreScreenArea(c.slot, c.x, c.y), 1);
        Screen want = restored(before, after, c.x0, c.y0, c.x1, c.y1, c.x, c.y);
        EXPECT_EQ(firstDifference(want), "")
            << "slot " << c.slot << " area " << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1
            << " at " << c.x << "," << c.y;
        // The slot keeps its content.
        show(after);
        ZN_RestoreScreenArea(c.slot, c.x, c.y);
        EXPECT_EQ(firstDifference(want), "");
    }
}

TEST_F(Draw, ScreenAreaLimitsAndSlotNumbers)
{
    struct Case {
        int slot, x0, y0, x1, y1;
        int ok;
    } cases[] = {
        {0, 0, 0, 399, 270, 1},
        {0, 0, 0, 399, 271, 0},   // 108,400 / 108,800
        {2, 0, 0, 271, 398, 1},
        {2, 0, 0, 271, 399, 0},   // 108,528 / 108,800
        {1, 0, 0, 399, 134, 1},
        {1, 0, 0, 399, 135, 0},   // 54,000 / 54,400
        {3, 0, 0, 0, 54271, 1},
        {3, 0, 0, 0, 54272, 0},   // the exact limit
        {0, 0, 0, 108543, 0, 1},
        {0, 0, 0, 108544, 0, 0},
        {0, INT_MIN, 0, INT_MAX, 0, 0},
        {0, 0, INT_MIN, 0, INT_MAX, 0},
        {0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
        {4, 0, 0, 1, 1, 0},
        {-1, 0, 0, 1, 1, 0},
        {INT_MIN, 0, 0, 1, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZN_SaveScreenArea(c.slot, c.x0, c.y0, c.x1, c.y1), c.ok)
            << "slot " << c.slot << " " << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    for (int slot : {4, -1, INT_MAX, INT_MIN})
        EXPECT_EQ(ZN_RestoreScreenArea(slot, 0, 0), 0) << slot;
}

TEST_F(Draw, RefusedSaveLeavesTheSlotAsItWas)
{
    Screen before = pattern(3);
    show(before);
    ASSERT_EQ(ZN_SaveScreenArea(1, 100, 100, 199, 149), 1);
    show(pattern(4));
    EXPECT_EQ(ZN_SaveScreenArea(1, 0, 0, 399, 135), 0);   // above half a slot
    Screen after = pattern(5);
    show(after);
    ZN_RestoreScreenArea(1, 0, 0);
    EXPECT_EQ(firstDifference(restored(before, after, 100, 100, 199, 149, 0, 0)), "");
}

// ---------------------------------------------------------------------------
// Shapes beyond the screen and beyond the kit's ranges

TEST_F(Draw, ShapesThatCannotReachTheScreenTouchNothing)
{
    const int64_t far = int64_t(1) << 32;
    GUI_SetPenSize(255);
    Screen blank = screen();
    const int64_t tx[3] = {-far, -far + 10, -far}, ty[3] = {0, 0, 400};
    const int64_t bx[3] = {-far, far, 0}, by[3] = {-far, -far, -300};
    ZN_Draw_Line(-far, -far, far, -far);   // a row far above
    ZN_Draw_Line(900 + 127, 0, far, far);   // just beyond the pen's reach
    ZN_Draw_RectOutline(-far, -far, far, -400);
    ZN_Fill_Rect(INT_MIN, 480, INT_MAX, far);
    ZN_Draw_DottedRect(-far, -far, -1, -1);
    ZN_Draw_Triangle(tx, ty, true);
    ZN_Draw_Triangle(bx, by, false);
    ZN_Draw_Circle(far, 240, INT32_MAX, true);
    ZN_Draw_Circle(-far, -far, INT32_MAX, false);
    ZN_Draw_Circle(400, 240, -1, true);
    ZN_Draw_Circle(int64_t(INT32_MAX) + 800, 240, INT32_MAX, true);   // leftmost pixel at x = 800
    EXPECT_EQ(firstDifference(blank), "");
}

TEST_F(Draw, HugeShapesDrawWhatReachesTheScreen)
{
    const int64_t far = int64_t(1) << 32;
    // A diagonal through the whole screen: exactly the pixels (i, i).
    ZN_Draw_Line(-far, -far, far, far);
    Screen want(W * H, WHITE565);
    for (int i = 0; i < H; i++)
        want[i * W + i] = BLACK565;
    EXPECT_EQ(firstDifference(want), "");

    // A rectangle outline whose sides lie far off: only its two rows show.
    GUI_Clear();
    GUI_SetPenSize(3);
    ZN_Draw_RectOutline(-far, 100, far, 200);
    want.assign(W * H, WHITE565);
    for (int y : {99, 100, 101, 199, 200, 201})
        for (int x = 0; x < W; x++)
            want[y * W + x] = BLACK565;
    EXPECT_EQ(firstDifference(want), "");

    // A filled triangle far wider than 16 bits must not wrap into a small
    // one near its corner: rows well inside it are full.
    GUI_Clear();
    const int64_t x[3] = {0, 65636, 0}, y[3] = {0, 0, 100};
    ZN_Draw_Triangle(x, y, true);
    for (int yy = 0; yy < 90; yy++)
        EXPECT_EQ(fb()[yy * W + W - 1], BLACK565) << yy;
    EXPECT_EQ(fb()[120 * W + 10], WHITE565);
}

TEST_F(Draw, DottedOutlineKeepsItsParityFarOff)
{
    // From an even corner the dots fall on even columns, from an odd one on
    // odd columns, however far left the corner is.
    for (int64_t x0 :
         {int64_t(INT_MIN), int64_t(INT_MIN) + 1, int64_t(INT_MIN) - 3, int64_t(-2), int64_t(-1)}) {
        GUI_Clear();
        ZN_Draw_DottedRect(x0, 10, 1000, 20);
        bool odd = (x0 % 2) != 0;
        EXPECT_EQ(fb()[10 * W + 0] == BLACK565, !odd) << x0;
        EXPECT_EQ(fb()[10 * W + 1] == BLACK565, odd) << x0;
        EXPECT_EQ(fb()[20 * W + 799] == BLACK565, odd) << x0;
        EXPECT_EQ(fb()[15 * W + 400], WHITE565) << x0;
    }
}

// The kit's one circle rasteriser behind both of its entries: the 64-bit
// one, which the drawing commands use for any centre, gives the int one's
// pixels wherever both apply.
TEST_F(Draw, CircleRowsMatchTheKit)
{
    struct Case {
        int x, y, r;
    } cases[] = {
        {400, 240, 0},   {400, 240, 1},    {400, 240, 2}, {400, 240, 17},     {100, 50, 120},
        {-30, 500, 300}, {400, 240, 1000}, {0, 0, 479},   {799, -1000, 1300}, {400, 100000, 99800},
    };
    for (const Case &c : cases)
        for (bool filled : {false, true}) {
            GUI_Clear();
            if (filled)
                GUI_FillCircle(c.x, c.y, c.r);
            else
                GUI_DrawCircle(c.x, c.y, c.r);
            Screen kit = screen();
            GUI_Clear();
            ZN_Draw_Circle(c.x, c.y, c.r, filled);
            EXPECT_EQ(firstDifference(kit), "")
                << c.x << " " << c.y << " " << c.r << (filled ? " filled" : "");
        }
}

TEST_F(Draw, CircleCentredBeyondTheIntRangeStillReachesTheScreen)
{
    // Centre 2^31 + 100, radius 2^31 - 1: the rim's leftmost column is 101,
    // and over the screen's height it does not bend by a pixel.
    ZN_Draw_Circle(int64_t(INT32_MAX) + 101, 240, INT32_MAX, false);
    Screen want(W * H, WHITE565);
    for (int y = 0; y < H; y++)
        want[y * W + 101] = BLACK565;
    EXPECT_EQ(firstDifference(want), "");
}

// ---------------------------------------------------------------------------
// Graphics state

struct StateValues {
    uint32_t bk, fg;
    uint8_t pen, style;
    int mode, align, textMode;
    int32_t ox, oy;
    int cx, cy;
    const char *font;   // font table name
    const char *tmName;
};

void apply(const StateValues &v)
{
    GUI_SetBkColor(v.bk);
    GUI_SetColor(v.fg);
    GUI_SetPenSize(v.pen);
    GUI_SetLineStyle(v.style);
    GUI_SetDrawMode(v.mode);
    GUI_SetTextAlign(v.align);
    GUI_SetTextMode(v.textMode);
    Origin_X = v.ox;
    Origin_Y = v.oy;
    GUI_GotoXY(v.cx, v.cy);
    ASSERT_EQ(GUIDEMO_SetFont(v.font), 1) << v.font;
    curTextMode = v.tmName;
}

void expectState(const StateValues &v, const char *what)
{
    EXPECT_EQ(GUI_GetBkColor(), v.bk) << what;
    EXPECT_EQ(GUI_GetColor(), v.fg) << what;
    EXPECT_EQ(GUI_GetPenSize(), v.pen) << what;
    EXPECT_EQ(GUI_GetLineStyle(), v.style) << what;
    EXPECT_EQ(GUI_GetDrawMode(), v.mode) << what;
    EXPECT_EQ(GUI_GetTextAlign(), v.align) << what;
    EXPECT_EQ(GUI_GetTextMode(), v.textMode) << what;
    EXPECT_EQ(Origin_X, v.ox) << what;
    EXPECT_EQ(Origin_Y, v.oy) << what;
    EXPECT_EQ(GUI_GetDispPosX(), v.cx) << what;
    EXPECT_EQ(GUI_GetDispPosY(), v.cy) << what;
    EXPECT_STREQ(ZN_GetCurrentFontName(), v.font) << what;
    EXPECT_EQ(GUI_GetFont(), ZN_FindFont(v.font)->font) << what;
    EXPECT_STREQ(curTextMode, v.tmName) << what;
}

TEST_F(Draw, StateRecordsKeepEveryFieldApart)
{
    const StateValues a = {0x123456,     0x654321, 9,  2, GUI_DM_XOR, GUI_TA_RIGHT | GUI_TA_BOTTOM,
                           GUI_TM_TRANS, -70,      80, 5, -6,         "12",
                           "T"};
    const StateValues b = {0xABCDEF,      0x0000FF,   255,       0,         GUI_DM_NORMAL,
                           GUI_TA_CENTER, GUI_TM_REV, INT32_MAX, INT32_MIN, 700,
                           400,           "24B",      "R"};
    const StateValues c = {WHITE, BLACK, 1, 0, GUI_DM_NORMAL, 0, 0, 0, 0, 0, 0, "16", "N"};
    apply(a);
    ASSERT_EQ(ZN_GDI_Save(0), 1);
    apply(b);
    ASSERT_EQ(ZN_GDI_Save(GDI_HOST_RECORD), 1);
    ASSERT_EQ(ZN_GDI_Save(3), 1);
    apply(c);
    GUIDEMO_SetTextBorder(33);
    ASSERT_EQ(ZN_GDI_Restore(0), 1);
    expectState(a, "record 0");
    ASSERT_EQ(ZN_GDI_Restore(GDI_HOST_RECORD), 1);
    expectState(b, "host record");
    apply(c);
    ASSERT_EQ(ZN_GDI_Restore(3), 1);
    expectState(b, "record 3");
    // The left border is not part of the state records.
    EXPECT_EQ(text_border, 33);
    for (int bad : {-1, 5, 99, INT_MIN})
        EXPECT_EQ(ZN_GDI_Save(bad) + ZN_GDI_Restore(bad), 0) << bad;
    expectState(b, "after bad numbers");
}

TEST_F(Draw, OriginMoveCarriesCursorAndBorder)
{
    struct Case {
        int32_t ox, oy, cx, cy, border, x, y;
        int32_t wantCx, wantCy, wantBorder;
    } cases[] = {
        {0, 0, 5, 5, 0, 10, 10, 15, 15, 10},
        {100, 50, 130, 90, 110, 0, 0, 30, 40, 10},
        {10, 10, 5, 5, 4, 100, 100, 100, 100, 100},   // cursor and border left of the old origin
        {0, 0, 10, 20, 3, -40, -50, -30, -30, -37},
        {0, 0, 1000, 1000, 1000, INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX, 0, 0, 0, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN},
    };
    for (const Case &c : cases) {
        Origin_X = c.ox;
        Origin_Y = c.oy;
        GUI_GotoXY(c.cx, c.cy);
        GUIDEMO_SetTextBorder(c.border);
        ZN_Move_Origin(c.x, c.y);
        EXPECT_EQ(Origin_X, c.x);
        EXPECT_EQ(Origin_Y, c.y);
        EXPECT_EQ(GUI_GetDispPosX(), c.wantCx) << c.x;
        EXPECT_EQ(GUI_GetDispPosY(), c.wantCy) << c.y;
        EXPECT_EQ(text_border, c.wantBorder) << c.x;
    }
}

TEST_F(Draw, PenSizesAboveTheKitsByteDrawTheWidestPen)
{
    for (const char *line : {"p 256", "p 480"}) {
        ASSERT_EQ(run(line), CMD_OK) << line;
        EXPECT_EQ(GUI_GetPenSize(), 255) << line;
    }
    ASSERT_EQ(run("p 254"), CMD_OK);
    EXPECT_EQ(GUI_GetPenSize(), 254);
}

// ---------------------------------------------------------------------------
// A small drawing, checked by its CRC

// CRC-16/MODBUS, bit by bit from the polynomial.
uint16_t modbusCrc(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

TEST_F(Draw, SmallDrawingHasTheCrcOfItsPicture)
{
    const char *lines[] = {
        "S F00 FFF",   // red on white
        "z",
        "r 10 10 59 39 1",   // a filled block
        "r 100 10 140 30 2",   // dotted outline
        "o 200 50",
        "l 0 0 100 0",   // a row, moved by the origin
        "o 0 0",
        "S 00F FFF",
        "r 500 200 520 210",   // a one-pixel outline in blue
        "pwx 700 400 00FF00",   // one green pixel
        "ws 10 10 19 19 1",
        "wr 600 300 1",   // a corner of the block, copied
    };
    for (const char *line : lines)
        ASSERT_EQ(run(line), CMD_OK) << line;

    const uint16_t BLUE565 = 0x001F, GREEN565 = 0x07E0;
    Screen want(W * H, WHITE565);
    auto set = [&](int x, int y, uint16_t v) { want[y * W + x] = v; };
    for (int y = 10; y <= 39; y++)
        for (int x = 10; x <= 59; x++)
            set(x, y, RED565);
    for (int x = 100; x < 140; x += 2) {
        set(x, 10, RED565);
        set(x, 30, RED565);
    }
    for (int y = 10; y < 30; y += 2) {
        set(100, y, RED565);
        set(140, y, RED565);
    }
    for (int x = 200; x <= 300; x++)
        set(x, 50, RED565);
    for (int x = 500; x <= 520; x++) {
        set(x, 200, BLUE565);
        set(x, 210, BLUE565);
    }
    for (int y = 200; y <= 210; y++) {
        set(500, y, BLUE565);
        set(520, y, BLUE565);
    }
    set(700, 400, GREEN565);
    for (int y = 300; y < 310; y++)
        for (int x = 600; x < 610; x++)
            set(x, y, RED565);

    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(fb());
    EXPECT_EQ(CalcCRC(bytes, W * H * 2),
              modbusCrc(reinterpret_cast<const uint8_t *>(want.data()), want.size() * 2))
        << firstDifference(want);
}

}   // namespace
