// Level bars: which offsets each band colours for a value, the four growing
// edges, a picture that depends only on the value shown last, the replies of
// ld and lv, and hostile definitions that must never draw outside their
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
#include "firmware/widgets/levelbar.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_screen.h"

namespace {

using namespace screentest;

constexpr uint16_t RED = 0xF800, GREEN = 0x07E0, YELLOW = 0xFFE0;
const uint16_t EMPTY = LCD_L0_Color2Index(0x444444);

class LevelBar : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        boot();
        ASSERT_EQ(run("z"), CMD_OK);
    }
};

// Colours of consecutive offset ranges from the growing edge: each up to and
// including `to`.
struct Stretch {
    int to;
    uint16_t color;
};

}   // namespace

// Bands 100 red, 80 yellow, 50 green on y 100-300 from 0: thresholds at
// offsets 200, 160 and 100 (two pixels per unit).
TEST_F(LevelBar, BandsColourTheirShareOfTheValue)
{
    struct Case {
        int32_t value;
        std::vector<Stretch> runs;
    };
    const Case cases[] = {
        {90, {{100, GREEN}, {160, YELLOW}, {180, RED}, {200, EMPTY}}},
        {150, {{100, GREEN}, {160, YELLOW}, {200, RED}}},
        {100, {{100, GREEN}, {160, YELLOW}, {200, RED}}},
        {INT_MAX, {{100, GREEN}, {160, YELLOW}, {200, RED}}},
        {80, {{100, GREEN}, {160, YELLOW}, {200, EMPTY}}},
        {50, {{100, GREEN}, {200, EMPTY}}},
        {30, {{60, GREEN}, {200, EMPTY}}},
        {0, {{0, GREEN}, {200, EMPTY}}},
        {-5, {{200, EMPTY}}},
        {INT_MIN, {{200, EMPTY}}},
    };
    ASSERT_EQ(run("ld 7 100 100 140 300 0 0 0 444 100 F00 80 FF0 50 0F0"), CMD_OK);
    for (const Case &c : cases) {
        showPattern();
        ASSERT_EQ(run("lv 7 " + std::to_string(c.value)), CMD_OK);
        int offset = 0;
        for (const Stretch &r : c.runs)
            for (; offset <= r.to; offset++)
                for (int x : {100, 120, 140})
                    ASSERT_EQ(pixel(x, 300 - offset), r.color)
                        << "value " << c.value << " offset " << offset << " x " << x;
        EXPECT_NE(pixel(99, 200), EMPTY);
        EXPECT_NE(pixel(141, 200), EMPTY);
    }
}

// Value 75 of 0..100 on a 200 x 200 square: green to offset 100, red to 150,
// empty beyond, measured from the edge the bar grows from.
TEST_F(LevelBar, GrowsFromTheEdgeItsAxisAndDirectionName)
{
    struct Case {
        int axis, direction;
        int x0, y0, dx, dy;   // offset k is at (x0 + k dx, y0 + k dy)
    } cases[] = {
        {0, 0, 0, 300, 0, -1},   // up from the bottom
        {0, 1, 0, 100, 0, 1},   // down from the top
        {1, 0, 100, 0, 1, 0},   // right from the left
        {1, 1, 300, 0, -1, 0},   // left from the right
    };
    for (const Case &c : cases) {
        showPattern();
        ASSERT_EQ(run("ld 3 100 100 300 300 " + std::to_string(c.axis) + " " +
                      std::to_string(c.direction) + " 0 444 100 F00 50 0F0"),
                  CMD_OK);
        ASSERT_EQ(run("lv 3 75"), CMD_OK);
        for (int k = 0; k <= 200; k++) {
            uint16_t want = k <= 100 ? GREEN : k <= 150 ? RED : EMPTY;
            // Across the growing direction the bar fills its full width.
            for (int across : {100, 200, 300}) {
                int x = c.dx ? c.x0 + k * c.dx : across;
                int y = c.dy ? c.y0 + k * c.dy : across;
                ASSERT_EQ(pixel(x, y), want) << "axis " << c.axis << " direction " << c.direction
                                             << " offset " << k << " at " << x << "," << y;
            }
        }
    }
}

// Whatever was shown before, the bar ends up as a fresh showing of the last
// value draws it: every offset up to the far edge is repainted.
TEST_F(LevelBar, PictureDependsOnlyOnTheLastValue)
{
    const int32_t values[] = {INT_MIN, -1, 0, 1, 99, 100, 101, 149, 150, 199, 200, INT_MAX};
    ASSERT_EQ(run("ld 0 300 50 360 250 0 0 0 444 200 F00 150 FF0 100 0F0"), CMD_OK);
    for (int32_t last : values) {
        showPattern();
        ASSERT_EQ(run("lv 0 " + std::to_string(last)), CMD_OK);
        Screen fresh = screen();
        for (int32_t before : values) {
            ASSERT_EQ(run("lv 0 " + std::to_string(before)), CMD_OK);
            ASSERT_EQ(run("lv 0 " + std::to_string(last)), CMD_OK);
            for (int y = 50; y <= 250; y++)
                for (int x = 300; x <= 360; x++)
                    ASSERT_EQ(pixel(x, y), fresh[y * W + x])
                        << before << " then " << last << " at (" << x << "," << y << ")";
        }
    }
}

TEST_F(FreshModule, LevelBarCommandReplies)
{
    struct Row {
        const char *line, *reply;
    };
    const Row rows[] = {
        {"ld 0 10 10 50 100 0 0 0", "!"},   // no empty colour
        {"ld", "!"},
        {"ld 0 10 10 50 100 0 0 0 444", ">"},
        {"lv 0 5", "!"},   // no bands
        {"ld 0 10 10 50 100 2 0 0 444 10 F00", "!"},   // axes 0 and 1
        {"lv 0 5", "!"},   // ... no longer defined
        {"ld 32 10 10 50 100 0 0 0 444 10 F00", "!"},   // bars 0-31
        {"ld 1 10 10 50 100 0 0 0 444 100 F00 120 0F0", "!"},   // above the first band
        {"lv 1 50", ">"},   // ... which stays
        {"ld 2 10 10 50 100 0 0 0 444 100 F00 80 FF0 50 0F0 20 00F", "!"},   // a fourth band
        {"lv 2 50", ">"},
        {"ld 3 10 10 50 100 0 0 10 444 5 F00", "!"},   // below the minimum
        {"lv 3 50", "!"},
        {"ld 4 10 10 50 100 0 0 0 444 100 F00 50", "!"},   // a band without colour
        {"lv 4 10", ">"},
        {"ld 261 10 10 50 100 0 0 0 444 100 F00", ">"},   // bar numbers are bytes
        {"lv 5 10", ">"},
        {"lv 517 10", ">"},
        {"lv 32 10", "!"},
        {"lv -1 10", "!"},   // 255
        {"lv 6 10", "!"},   // never defined
        {"lv 2", "!"},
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
    EXPECT_EQ(LevelBars[1].bands, 1);
    EXPECT_EQ(LevelBars[2].bands, 3);
    EXPECT_EQ(LevelBars[4].bands, 1);
    EXPECT_EQ(LevelBars[3].defined, 1u);
    EXPECT_EQ(LevelBars[3].bands, 0);
}

TEST_F(FreshModule, ScreenClearsForgetLevelBars)
{
    for (const char *clear : {"z", "zs", "zs -1"}) {
        SimRun r = run_script(std::string("expect \">\\r\"\n"
                                          "send \"ld 9 10 10 50 100 0 0 0 444 10 F00\\r\"\n"
                                          "expect \">\\r\"\nsend \"") +
                              clear +
                              "\\r\"\nexpect \">\\r\"\n"
                              "send \"lv 9 5\\r\"\nexpect \"!\\r\"\n");
        EXPECT_EQ(r.status, 0) << clear << ": " << r.out[0];
        EXPECT_EQ(LevelBars[9].defined, 0u);
    }
}

// ld draws nothing; lv draws inside the rectangle only, whatever its corners,
// range and values.
TEST_F(LevelBar, HostileBarsStayInsideTheirRectangle)
{
    struct Case {
        int ox, oy;
        int64_t x0, y0, x1, y1;
        const char *rest;   // axis direction min colour bands
    } cases[] = {
        {0, 0, 300, 300, 200, 100, "0 0 0 444 100 F00 50 0F0"},   // bottom-right corner first
        {0, 0, 300, 300, 200, 100, "1 1 0 444 100 F00 50 0F0"},
        {0, 0, -50, -40, 30, 20, "0 1 0 444 100 F00"},   // off the top left
        {0, 0, 780, 460, 2000, 3000, "1 0 0 444 100 F00"},   // off the bottom right
        {0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, "0 0 0 444 100 F00"},
        {0, 0, 0, INT_MIN, 100, INT_MAX, "0 1 -5 444 100 F00 0 0F0"},
        {0, 0, INT_MIN, 0, INT_MAX, 100, "1 1 -7 444 2147483647 F00 0 0F0"},
        {0, 0, 100, 100, 100, 100, "0 0 5 444 5 F00"},   // one pixel, min = max
        {0, 0, 100, 100, 150, 100, "1 0 -2147483648 444 2147483647 F00 -2147483648 0F0"},
        {INT_MAX, INT_MAX, 10, 10, 100, 100, "0 0 0 444 100 F00"},
        {INT_MIN, 0, 10, 10, 100, 100, "1 0 0 444 100 F00"},
    };
    const int32_t values[] = {INT_MAX, INT_MIN, 0, 5, -3, 50, 99, 100, 101};
    for (const Case &c : cases) {
        ASSERT_EQ(run("z"), CMD_OK);
        ASSERT_EQ(run("o " + std::to_string(c.ox) + " " + std::to_string(c.oy)), CMD_OK);
        showPattern();
        Screen before = screen();
        std::string line = "ld 1 " + std::to_string(c.x0) + " " + std::to_string(c.y0) + " " +
                           std::to_string(c.x1) + " " + std::to_string(c.y1) + " " + c.rest;
        ASSERT_EQ(run(line), CMD_OK) << line;
        ASSERT_TRUE(screen() == before) << "ld drew: " << line;
        for (int32_t v : values)
            ASSERT_EQ(run("lv 1 " + std::to_string(v)), CMD_OK);
        auto at = [](int64_t v, int origin) {
            return std::clamp<int64_t>(v + origin, INT32_MIN, INT32_MAX);
        };
        int64_t x0 = std::min(at(c.x0, c.ox), at(c.x1, c.ox));
        int64_t x1 = std::max(at(c.x0, c.ox), at(c.x1, c.ox));
        int64_t y0 = std::min(at(c.y0, c.oy), at(c.y1, c.oy));
        int64_t y1 = std::max(at(c.y0, c.oy), at(c.y1, c.oy));
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (x < x0 || x > x1 || y < y0 || y > y1) {
                    ASSERT_EQ(pixel(x, y), before[y * W + x])
                        << line << " drew outside at (" << x << "," << y << ")";
                }
    }
    // Given bottom-right corner first, the bar is the one of the corners in
    // order: it grows up from y 300 to 100.
    ASSERT_EQ(run("z"), CMD_OK);
    ASSERT_EQ(run("ld 1 300 300 200 100 0 0 0 444 100 F00 50 0F0"), CMD_OK);
    ASSERT_EQ(run("lv 1 100"), CMD_OK);
    EXPECT_EQ(pixel(250, 300), GREEN);
    EXPECT_EQ(pixel(250, 100), RED);
    EXPECT_NE(pixel(250, 99), RED);
}
