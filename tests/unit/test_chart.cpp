// Charts: the rectangle each definition fills, scrolling by exactly one step
// per sample, where values land between the bottom and top edges, pens that
// go on from their last point, the sweep's erasing and wrapping, the replies
// of cd and cv, and hostile definitions that must never draw outside their
// rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/core/host_link.h"
#include "firmware/widgets/chart.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_screen.h"

namespace {

using namespace screentest;

constexpr uint16_t RED = 0xF800, GREEN = 0x07E0, BLUE = 0x001F, BLACK = 0x0000;

// A rectangle with inclusive corners, in 64 bits.
struct Rect {
    int64_t x0, y0, x1, y1;
    bool holds(int64_t x, int64_t y) const
    {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }
};

Rect normalised(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The first pixel outside `r` where the screen differs from `before`, or "".
std::string changedOutside(const Screen &before, const Rect &r)
{
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (!r.holds(x, y) && fb()[y * W + x] != before[y * W + x])
                return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    return "";
}

// A started module whose screen is cleared, the origin at 0.
class Charts : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        boot();
        ASSERT_EQ(run("z"), CMD_OK);
    }
};

}   // namespace

TEST_F(Charts, DefinitionFillsItsRectangleWhicheverCornerComesFirst)
{
    struct Case {
        int ox, oy, x0, y0, x1, y1;
    } cases[] = {
        {0, 0, 10, 20, 100, 200},     {0, 0, 100, 200, 10, 20},
        {0, 0, 100, 20, 10, 200},     {5, 7, 100, 200, 10, 20},   // offset by the origin
        {-20, -30, 10, 20, 100, 200},   // partly off the top left
        {0, 0, 700, 400, 900, 600},   // partly off the bottom right
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run("z"), CMD_OK);
        showPattern();
        ASSERT_EQ(run("o " + std::to_string(c.ox) + " " + std::to_string(c.oy)), CMD_OK);
        char line[120];
        snprintf(line, sizeof line, "cd 3 %d %d %d %d 0 4 0 100 00F", c.x0, c.y0, c.x1, c.y1);
        Screen before = screen();
        ASSERT_EQ(run(line), CMD_OK) << line;
        Rect r = normalised(c.x0 + c.ox, c.y0 + c.oy, c.x1 + c.ox, c.y1 + c.oy);
        EXPECT_EQ(changedOutside(before, r), "") << line;
        int filled = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (r.holds(x, y))
                    filled += pixel(x, y) == BLUE;
        int64_t w = std::min<int64_t>(r.x1, W - 1) - std::max<int64_t>(r.x0, 0) + 1;
        int64_t h = std::min<int64_t>(r.y1, H - 1) - std::max<int64_t>(r.y0, 0) + 1;
        EXPECT_EQ(filled, w * h) << line;
        EXPECT_EQ(chart[3].scale.left, r.x0);
        EXPECT_EQ(chart[3].scale.bottom, r.y1);
        EXPECT_EQ(chart[3].scale.span, r.y1 - r.y0);
    }
}

// Fed past its width, every further sample moves the chart exactly one step
// to the right: the pixel at x is the one that was at x - step, and only the
// new band at the left edge is drawn afresh.
TEST_F(Charts, ScrollingMovesByExactlyOneStepPerSample)
{
    struct Case {
        int step, moves;   // as given, and as the chart moves (8 bits)
    } cases[] = {{1, 1}, {3, 3}, {300, 44}};
    const int left = 100, top = 100, right = 399, bottom = 299;
    for (const Case &c : cases) {
        ASSERT_EQ(run("z"), CMD_OK);
        showPattern();
        char line[120];
        snprintf(line, sizeof line, "cd 0 %d %d %d %d 0 %d 0 1000 000 1 F00 1 0F0", left, top,
                 right, bottom, c.step);
        ASSERT_EQ(run(line), CMD_OK);
        int samples = (right - left) / c.moves + 5;
        for (int i = 0; i < samples; i++)
            ASSERT_EQ(
                run("cv 0 " + std::to_string(i * 37 % 1000) + " " + std::to_string(i * 91 % 1000)),
                CMD_OK);
        Screen before = screen();
        ASSERT_EQ(run("cv 0 250 750"), CMD_OK);
        EXPECT_EQ(changedOutside(before, {left, top, right, bottom}), "") << "step " << c.step;
        for (int y = top; y <= bottom; y++)
            for (int x = left + c.moves + 1; x <= right; x++)
                ASSERT_EQ(pixel(x, y), before[y * W + x - c.moves])
                    << "step " << c.step << " at (" << x << "," << y << ")";
        // The fresh band holds the chart colour and the two pens' new lines,
        // each ending at its value on the left edge.
        for (int y = top; y <= bottom; y++)
            for (int x = left; x <= left + c.moves; x++)
                ASSERT_TRUE(pixel(x, y) == BLACK || pixel(x, y) == RED || pixel(x, y) == GREEN)
                    << "(" << x << "," << y << ")";
        EXPECT_EQ(pixel(left, bottom - 250 * (bottom - top) / 1000), RED);
        EXPECT_EQ(pixel(left, bottom - 750 * (bottom - top) / 1000), GREEN);
    }
}

// The value's row is bottom - (value - min) * span / (max - min); values at
// or above the maximum plot on the top edge, values at or below the minimum
// on the bottom edge.
TEST_F(Charts, ValuesPlotBetweenTheBottomAndTopEdges)
{
    const int left = 50, top = 100, bottom = 200;
    struct Case {
        int32_t min, max, value;
        int row;
    } cases[] = {
        {0, 100, 100, top},
        {0, 100, 150, top},
        {0, 100, INT_MAX, top},
        {0, 100, 0, bottom},
        {0, 100, -5, bottom},
        {0, 100, INT_MIN, bottom},
        {0, 100, 37, bottom - 37},
        {0, 300, 100, bottom - 33},   // 100 * 100 / 300 truncated
        {-1000, -500, -750, bottom - 50},
        {INT_MIN, INT_MAX, 0, bottom - 50},   // 2^31 * 100 / (2^32 - 1)
        {5, 5, 5, bottom},   // min = max
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run("z"), CMD_OK);
        char line[120];
        snprintf(line, sizeof line, "cd 0 %d %d 250 %d 0 5 %d %d 000 1 F00", left, top, bottom,
                 (int)c.min, (int)c.max);
        ASSERT_EQ(run(line), CMD_OK);
        ASSERT_EQ(run("cv 0 " + std::to_string(c.value)), CMD_OK);
        for (int y = top; y <= bottom; y++)
            EXPECT_EQ(pixel(left, y), y == c.row ? RED : BLACK)
                << c.min << ".." << c.max << " value " << c.value << " row " << y;
    }
}

// A pen's first sample is a flat segment at its value; each later one joins
// the last point (one step to the right by now) to the new value, in the
// pen's colour and width, and leaves the drawing colour and pen as they were.
TEST_F(Charts, PensGoOnFromTheirLastPoint)
{
    ASSERT_EQ(run("cd 1 100 100 300 200 0 10 0 100 000 1 F00 5 0F0"), CMD_OK);
    ASSERT_EQ(run("p 2"), CMD_OK);
    uint32_t color = GUI_GetColor();
    ASSERT_EQ(run("cv 1 0 50"), CMD_OK);
    for (int x = 100; x <= 110; x++) {
        EXPECT_EQ(pixel(x, 200), RED) << x;
        EXPECT_EQ(pixel(x, 150), GREEN) << x;
        EXPECT_EQ(pixel(x, 152), GREEN) << "a pen 5 wide covers two rows either side";
        EXPECT_EQ(pixel(x, 153), BLACK);
    }
    EXPECT_NE(pixel(99, 150), GREEN) << "the pen's cap reached out of the chart";
    EXPECT_EQ(GUI_GetColor(), color);
    EXPECT_EQ(GUI_GetPenSize(), 2);

    // From (110, 200) to (100, 100): one red pixel per row, the last point
    // at the step's column, the new one at the left edge.
    ASSERT_EQ(run("cv 1 100"), CMD_OK);
    EXPECT_EQ(pixel(110, 200), RED);
    EXPECT_EQ(pixel(100, 100), RED);
    for (int y = 100; y <= 200; y++) {
        int reds = 0;
        for (int x = 100; x <= 110; x++)
            reds += pixel(x, y) == RED;
        EXPECT_GE(reds, 1) << "row " << y;
    }
    // The green pen got no value: its band was cleared (the red line crosses
    // it) and nothing drawn, while its earlier segment moved on.
    for (int x = 100; x <= 110; x++)
        EXPECT_NE(pixel(x, 150), GREEN) << x;
    for (int x = 111; x <= 120; x++)
        EXPECT_EQ(pixel(x, 150), GREEN) << x;
}

// x 0 to 100 with step 10: the tenth sample draws 90-100 after erasing the
// bands 0-10 and 10-20, and the sweep starts again at the left edge.
TEST_F(Charts, SweepErasesAheadAndWrapsToTheLeftEdge)
{
    const int top = 300, bottom = 350, row = 325;   // value 50 of 0..100
    ASSERT_EQ(run("cd 0 0 300 100 350 1 10 0 100 000 1 F00"), CMD_OK);
    for (int i = 0; i < 9; i++)
        ASSERT_EQ(run("cv 0 50"), CMD_OK);
    // Segments 0-90 so far; the ninth sample's second band already wrapped
    // round and erased 0-10.
    for (int x = 0; x <= 10; x++)
        EXPECT_EQ(pixel(x, row), BLACK) << x;
    for (int x = 11; x <= 90; x++)
        EXPECT_EQ(pixel(x, row), RED) << x;
    EXPECT_EQ(pixel(91, row), BLACK);

    ASSERT_EQ(run("r 0 300 40 350 1 00F"), CMD_OK);   // marks what the sweep erases
    ASSERT_EQ(run("cv 0 50"), CMD_OK);
    auto columnIs = [&](int x, uint16_t v) {
        for (int y = top; y <= bottom; y++)
            if (pixel(x, y) != v)
                return false;
        return true;
    };
    for (int x = 0; x <= 20; x++)
        EXPECT_TRUE(columnIs(x, BLACK)) << x;
    for (int x = 21; x <= 40; x++)
        EXPECT_TRUE(columnIs(x, BLUE)) << x;
    for (int x = 90; x <= 100; x++)
        EXPECT_EQ(pixel(x, row), RED) << x;

    // Back at the left edge: the segment 0-10, the bands 10-20 and 20-30.
    ASSERT_EQ(run("cv 0 0"), CMD_OK);
    EXPECT_EQ(pixel(0, row), RED);
    EXPECT_EQ(pixel(10, bottom), RED);
    for (int x = 11; x <= 30; x++)
        EXPECT_TRUE(columnIs(x, BLACK)) << x;
    for (int x = 31; x <= 40; x++)
        EXPECT_TRUE(columnIs(x, BLUE)) << x;
}

TEST_F(FreshModule, ChartCommandReplies)
{
    struct Row {
        const char *line, *reply;
    };
    const Row rows[] = {
        {"cd 0 10 10 100 100 0 1 0 100", "!"},   // the colour is missing
        {"cd", "!"},
        {"cd 10 10 10 100 100 0 1 0 100 000", "!"},   // charts 0-9
        {"cd -1 10 10 100 100 0 1 0 100 000", "!"},
        {"cd 0 10 10 100 100 2 1 0 100 000", "!"},   // types 0 and 1
        {"cv 0 5", "!"},   // not defined yet
        {"cd 0 10 10 100 100 0 1 0 100 000", ">"},
        {"cv 0 5", ">"},
        {"cv 0", ">"},   // moves on without drawing
        {"cv 0 1 2 3 4 5", ">"},   // values past the fourth ignored
        {"cv 10 5", "!"},
        {"cv", "!"},
        {"cd 1 10 10 100 100 1 1 0 100 000 1 F00 2", "!"},   // a pen without its colour
        {"cv 1 5", ">"},   // ... keeps the chart
        {"cd 2 10 10 100 100 1 1 0 100 000 1 F00 1 0F0 1 00F 1 FFF 1 888", "!"},   // a fifth pen
        {"cv 2 1 2 3 4", ">"},
    };
    std::string script = "expect \">\\r\"\n", want;
    for (const Row &r : rows) {
        script += std::string("send \"") + r.line + "\\r\"\nexpect \"" + r.reply + "\\r\"\n";
        want += std::string(r.reply) + "\r";
    }
    SimRun r = run_script(script);
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    size_t prompt = r.out[0].find(">\r");
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(r.out[0].substr(prompt + 2), want);
    EXPECT_TRUE(chart[1].pens[0].flags & CHART_PEN_IN_USE);
    EXPECT_FALSE(chart[1].pens[1].flags & CHART_PEN_IN_USE);
    for (int p = 0; p < CHART_PENS; p++)
        EXPECT_TRUE(chart[2].pens[p].flags & CHART_PEN_IN_USE) << p;
    EXPECT_EQ(chart[2].pens[3].color, 0xFFFFFFu);
}

TEST_F(FreshModule, ScreenClearsForgetCharts)
{
    for (const char *clear : {"z", "zs", "zs -1"}) {
        SimRun r = run_script(std::string("expect \">\\r\"\n"
                                          "send \"cd 4 10 10 100 100 0 1 0 100 000 1 F00\\r\"\n"
                                          "expect \">\\r\"\nsend \"") +
                              clear +
                              "\\r\"\nexpect \">\\r\"\n"
                              "send \"cv 4 5\\r\"\nexpect \"!\\r\"\n");
        EXPECT_EQ(r.status, 0) << clear << ": " << r.out[0];
        EXPECT_EQ(chart[4].type, (uint32_t)CHART_UNDEFINED);
    }
}

// Whatever the rectangle, range, step and pen widths, a chart draws nowhere
// but in its rectangle and never outside the screen.
TEST_F(Charts, HostileChartsStayInsideTheirRectangle)
{
    struct Case {
        int ox, oy;
        int64_t x0, y0, x1, y1;
        const char *rest;   // type step min max colour pens
    } cases[] = {
        {0, 0, -50, -40, 30, 20, "0 7 0 100 00F 9 F00 1 0F0"},   // off the top left
        {0, 0, -50, -40, 30, 20, "1 7 0 100 00F 9 F00 255 0F0"},
        {0, 0, 780, 460, 2000, 3000, "0 5 0 100 00F 30 F00"},   // off the bottom right
        {0, 0, -300, 10, -20, 50, "0 5 0 100 00F 1 F00"},   // wholly off the left
        {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, "0 9 0 100 00F 1 F00"},
        {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, "1 255 0 100 00F 1 F00"},
        {0, 0, 100, 100, 100, 100, "0 10 5 5 00F 1 F00"},   // one pixel, min = max
        {0, 0, 100, 100, 100, 100, "1 10 5 5 00F 1 F00"},
        {0, 0, 100, 100, 104, 150, "0 10 0 100 00F 7 F00"},   // narrower than a step
        {0, 0, 100, 100, 104, 150, "1 10 0 100 00F 1 F00"},
        {0, 0, 200, 100, 300, 150, "1 0 100 0 00F 1 F00"},   // step 0, max below min
        {0, 0, 200, 100, 300, 150, "0 0 100 0 00F 1 F00"},
        {0, 0, 300, 300, 200, 200, "0 4 -5 -1 00F 4 F00 1 0F0"},
        {INT_MAX, 0, 10, 10, 100, 100, "0 3 0 100 00F 1 F00"},   // the origin saturates
        {INT_MIN, INT_MIN, 10, 10, 100, 100, "1 3 0 100 00F 1 F00"},
    };
    const int32_t values[] = {INT_MAX, INT_MIN, 0, 5, -3, 99, 100, 101, 50};
    for (const Case &c : cases) {
        ASSERT_EQ(run("z"), CMD_OK);
        ASSERT_EQ(run("o " + std::to_string(c.ox) + " " + std::to_string(c.oy)), CMD_OK);
        showPattern();
        Screen before = screen();
        std::string line = "cd 0 " + std::to_string(c.x0) + " " + std::to_string(c.y0) + " " +
                           std::to_string(c.x1) + " " + std::to_string(c.y1) + " " + c.rest;
        ASSERT_EQ(run(line), CMD_OK) << line;
        for (int i = 0; i < 40; i++) {
            std::string cv = "cv 0";
            for (int p = 0; p < 2; p++)
                cv += " " + std::to_string(values[(i + p * 4) % 9]);
            ASSERT_EQ(run(cv), CMD_OK);
        }
        auto at = [](int64_t v, int origin) {
            return std::clamp<int64_t>(v + origin, INT32_MIN, INT32_MAX);
        };
        Rect r = normalised(at(c.x0, c.ox), at(c.y0, c.oy), at(c.x1, c.ox), at(c.y1, c.oy));
        EXPECT_EQ(changedOutside(before, r), "")
            << line << " at the origin " << c.ox << "," << c.oy;
    }
}
