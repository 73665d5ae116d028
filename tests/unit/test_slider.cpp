// Linear sliders: definition (hot spot, track, first placement) and its
// messages, the knob following the finger with one report per new value,
// sv, the picture (the background painted back exactly where the knob
// was), hostile set-ups that must neither fault nor draw off the screen,
// freeing with the hot spot and the screen clear, and the L macro token.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "firmware/content/macro.h"
#include "firmware/touch/hotspot.h"
#include "firmware/widgets/slider.h"
#include "firmware/widgets/slider_touch.h"
#include "tests/unit/test_screen.h"
#include "tests/unit/test_slider.h"

namespace {

using namespace screentest;
using slidercard::backgroundPixel;

// The example slider: background 1 (220x40) at (100, 100), knob 2 (20x40).
const std::string SL200 = "sl 200 1 100 100 2 0 1 0 0 100 0";

class Slider : public SliderModule {
protected:
    // True when the rectangle shows background 1 drawn at (bx, by).
    static bool showsBackground(int bx, int by, int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (pixel(x, y) != backgroundPixel(x - bx, y - by))
                    return false;
        return true;
    }
    // Moves the knob of slider 200 about, checking the picture each time.
    static void moveAround(Screen &before, Screen &after);
    static bool showsColour(uint16_t c, int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (pixel(x, y) != c)
                    return false;
        return true;
    }
};

}   // namespace

TEST_F(Slider, DefinitionPlacesTheKnobAtTheMinEnd)
{
    struct Case {
        std::string line;
        int32_t pos;
        int knobX, knobY, knobW, knobH;
    };
    const Case cases[] = {
        {SL200, 110, 100, 100, 20, 40},   // horizontal: knob at the left
        {"sl 200 1 100 100 2 0 1 1 0 100 0", 310, 300, 100, 20, 40},   // reversed: right
        {"sl 200 3 100 100 4 0 0 0 0 100 0", 110, 100, 100, 40, 20},   // vertical: top
        {"sl 200 3 100 100 4 0 0 1 0 100 0", 310, 100, 300, 40, 20},   // reversed: bottom
    };
    for (const Case &c : cases) {
        SimRun r = run(send(c.line));
        ASSERT_EQ(r.status, 0) << c.line << r.out[0];
        int s = ZN_Slider_Find(200);
        ASSERT_GE(s, 0) << c.line;
        EXPECT_EQ(sliders[s].pos, c.pos) << c.line;
        EXPECT_EQ(sliders[s].value, 0) << c.line;
        const HotSpot &h = TouchHotSpots[200];
        EXPECT_EQ(h.type, HS_PLAIN);
        EXPECT_TRUE(h.options & HSO_REPORTS);
        bool horizontal = c.knobW == 20;
        EXPECT_EQ(h.x1, horizontal ? 320 : 140) << c.line;
        EXPECT_EQ(h.y1, horizontal ? 140 : 320) << c.line;
        uint16_t knob = horizontal ? slidercard::KNOB_RED : slidercard::KNOB_GREEN;
        EXPECT_TRUE(
            showsColour(knob, c.knobX, c.knobY, c.knobX + c.knobW - 1, c.knobY + c.knobH - 1))
            << c.line;
        // Beside the knob the background shows.
        int bx = horizontal ? (c.knobX == 100 ? 120 : 100) : 100;
        int by = horizontal ? 100 : (c.knobY == 100 ? 120 : 100);
        EXPECT_TRUE(showsBackground(100, 100, bx, by, bx + 19, by + 19)) << c.line;
    }
}

TEST_F(Slider, DefinitionMessagesAndRefusals)
{
    struct Case {
        std::string line, answer;
    };
    const Case cases[] = {
        {"sl 100 1 100 100 2 0 1 0 0 100 0", "!\\r"},   // below 128: no message
        {"sl 256 1 100 100 2 0 1 0 0 100 0", "!\\r"},
        {"sl 200 60 100 100 2 0 1 0 0 100 0", "bad background bitmap\\r!\\r"},
        {"sl 200 1 100 100 60 0 1 0 0 100 0", "bad slider bitmap\\r!\\r"},
        {"sl 200 1 100 100 2 0 2 0 0 100 0", "!\\r"},   // neither across nor down
        {"sl 200 1 100 100 2 0 1 0 0 100", "!\\r"},   // ten numbers
    };
    for (const Case &c : cases) {
        SimRun r = run(send("x 200 0 0 9 9") + send(c.line, c.answer));
        ASSERT_EQ(r.status, 0) << c.line << ": " << r.out[0];
        EXPECT_EQ(ZN_Slider_Find(200), -1) << c.line;
        EXPECT_EQ(TouchHotSpots[200].type, HS_INVERT) << c.line << ": the hot spot stays";
    }
    // Eight sliders fill the table; a ninth is refused, a redefinition is not.
    std::string steps;
    for (int n = 0; n < 8; n++)
        steps += send("sl " + std::to_string(200 + n) + " 1 100 " + std::to_string(n * 50) +
                      " 2 0 1 0 0 100 0");
    SimRun r = run(steps + send("sl 220 1 100 100 2 0 1 0 0 100 0", "max sliders\\r!\\r") +
                   send("sl 203 1 300 300 2 0 1 0 0 100 0"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(ZN_Slider_Find(220), -1);
    EXPECT_EQ(TouchHotSpots[203].x0, 300);
}

TEST_F(Slider, DragAcrossTheTrackReportsEveryValueOnceInOrder)
{
    // Ten values over 200 pixels, the finger moved 4 pixels at a time.
    std::string steps = send("sl 200 1 100 100 2 0 1 0 0 10 0") + "touch 100 120\nwait 30\n";
    for (int x = 104; x <= 316; x += 4)
        steps += "move " + std::to_string(x) + " 120\nwait 20\n";
    steps += "expect \"l200:10\\r\"\nrelease\nwait 200\n";
    for (int x = 316; x >= 100; x -= 4)
        steps += (x == 316 ? "touch " : "move ") + std::to_string(x) + " 120\nwait 20\n";
    steps += "expect \"l200:0\\r\"\nrelease\nwait 200\n" + send("vers", "\\r>\\r");
    SimRun r = run(steps);
    ASSERT_EQ(r.status, 0) << r.out[0];
    std::vector<int> want;
    for (int v = 1; v <= 10; v++)
        want.push_back(v);
    for (int v = 9; v >= 0; v--)
        want.push_back(v);
    EXPECT_EQ(reports(r.out[0], 200), want) << r.out[0];
    EXPECT_EQ(r.out[0].find("x200"), std::string::npos) << "no press report of its own";
    int s = ZN_Slider_Find(200);
    EXPECT_EQ(sliders[s].value, 0);
    EXPECT_EQ(sliders[s].pos, 110);
}

TEST_F(Slider, KnobPositionToValue)
{
    struct Case {
        int32_t x, value;
    };
    // d = 3 of 200 gives (100 * 3 * 2 / 200 + 1) >> 1 = 2; past the ends the
    // knob stops at them.
    const Case cases[] = {{113, 2}, {111, 1}, {210, 50},      {310, 100},  {500, 100},
                          {109, 0}, {-5, 0},  {INT_MAX, 100}, {INT_MIN, 0}};
    ASSERT_EQ(direct(send(SL200),
                     [&] {
                         int s = ZN_Slider_Find(200);
                         for (const Case &c : cases) {
                             EXPECT_EQ(ZN_Slider_Touched(s, c.x, 120), c.value) << c.x;
                             EXPECT_GE(sliders[s].pos, 110);
                             EXPECT_LE(sliders[s].pos, 310);
                         }
                         EXPECT_EQ(ZN_Slider_Touched(-1, 200, 120), 0);
                         EXPECT_EQ(ZN_Slider_Touched(SLIDERS, 200, 120), 0);
                         EXPECT_EQ(ZN_Slider_Touched((s + 1) % SLIDERS, 200, 120), 0)
                             << "a free slot";
                     }),
              0);
    // Reversed, the left end gives the maximum.
    ASSERT_EQ(direct(send("sl 200 1 100 100 2 0 1 1 0 100 0"),
                     [&] {
                         int s = ZN_Slider_Find(200);
                         EXPECT_EQ(ZN_Slider_Touched(s, 110, 120), 100);
                         EXPECT_EQ(ZN_Slider_Touched(s, 113, 120), 98);
                     }),
              0);
}

TEST_F(Slider, MovedKnobLeavesTheBackgroundAsItWas)
{
    Screen before, after;
    ASSERT_EQ(direct(send(SL200), [&] { moveAround(before, after); }), 0);
    // Outside the slider nothing changed.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (y < 100 || y >= 140 || x < 100 || x >= 320) {
                ASSERT_EQ(after[y * W + x], before[y * W + x]) << x << "," << y;
            }
        }
}

void Slider::moveAround(Screen &before, Screen &after)
{
    int s = ZN_Slider_Find(200);
    before = screen();
    for (int32_t x : {200, 205, 150, 310, 110, 260}) {
        ZN_Slider_Touched(s, x, 120);
        int left = x - 10;
        EXPECT_TRUE(showsColour(slidercard::KNOB_RED, left, 100, left + 19, 139)) << x;
        // Everything else of the background is background again.
        for (int y = 100; y < 140; y++)
            for (int px = 100; px < 320; px++) {
                if (px < left || px > left + 19) {
                    ASSERT_EQ(pixel(px, y), backgroundPixel(px - 100, y - 100)) << x << " " << px;
                }
            }
    }
    after = screen();
}

TEST_F(Slider, SvMovesTheKnobWithoutAReport)
{
    SimRun r = run(send("sl 200 1 100 100 2 0 1 0 0 100 0") + send("sv 200 50") +
                   send("sv 200 101", "!\\r") + send("sv 200 -1", "!\\r") +
                   send("sv 201 5", "!\\r") + send("sv 200 100"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(r.out[0].find("l200"), std::string::npos);
    int s = ZN_Slider_Find(200);
    EXPECT_EQ(sliders[s].value, 100);
    EXPECT_EQ(sliders[s].pos, 309) << "(199 + 1) >> 1 is 100 already";
    // The first position whose value reaches v, from the min end, on every
    // kind of track.
    struct Case {
        std::string line;
        int32_t v, pos, value;
    };
    const Case cases[] = {
        {"sl 200 1 100 100 2 0 1 0 0 100 0", 50, 209, 50},
        {"sl 200 1 100 100 2 0 1 0 0 7 0", 3, 182, 3},   // (7 * 72 * 2 / 200 + 1) >> 1 = 3
        {"sl 200 1 100 100 2 0 1 1 0 100 0", 50, 210, 50},
        {"sl 200 1 100 100 2 0 1 1 0 100 0", 1, 308, 1},
        {"sl 200 3 100 100 4 0 0 0 0 50 -50", 0, 209, 0},
        {"sl 200 3 100 100 4 0 0 1 0 100 0", 100, 110, 100},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(direct(send(c.line),
                         [&] {
                             int sl = ZN_Slider_Find(200);
                             EXPECT_EQ(ZN_Slider_SetValue(200, c.v), 1) << c.line;
                             EXPECT_EQ(sliders[sl].pos, c.pos) << c.line;
                             EXPECT_EQ(sliders[sl].value, c.value) << c.line;
                         }),
                  0);
    }
}

TEST_F(Slider, HostileSetUpsStayOnTheScreen)
{
    // Odd knob width with the background at the screen's left edge: the min
    // end would put the knob's edge at x = -1, which a touch may not do; the
    // new slider still shows its knob there with the value min.
    ASSERT_EQ(direct(send("sl 200 1 0 100 7 0 1 0 0 100 0"),
                     [&] {
                         int s = ZN_Slider_Find(200);
                         EXPECT_EQ(sliders[s].value, 0);
                         EXPECT_EQ(sliders[s].pos, 10);
                         EXPECT_TRUE(showsColour(slidercard::KNOB_ODD, 0, 100, 19, 139));
                         EXPECT_EQ(ZN_Slider_Touched(s, 100, 120), 45);
                         EXPECT_EQ(ZN_Slider_Touched(s, 10, 120), 45) << "refused: the knob stays";
                         EXPECT_EQ(sliders[s].pos, 100);
                         EXPECT_EQ(ZN_Slider_Touched(s, 11, 120), 1);
                     }),
              0);

    // A knob wider than its background: the track starts past its end.
    ASSERT_EQ(direct(send("sl 200 1 100 100 8 0 1 0 0 100 0") + send("sv 200 50", "!\\r"),
                     [&] {
                         int s = ZN_Slider_Find(200);
                         EXPECT_EQ(sliders[s].value, 0);
                         ZN_Slider_Touched(s, 150, 120);
                         ZN_Slider_Touched(s, 400, 120);
                     }),
              0);

    // Extreme corners, offsets and ranges; min = max. Values stay in range
    // whatever the finger does.
    const char *lines[] = {
        "sl 200 1 2147483647 2147483647 2 2147483647 1 0 1 2147483647 -2147483648",
        "sl 200 3 -2147483648 -2147483648 4 -2147483648 0 1 1 2147483647 -2147483648",
        "sl 200 1 790 470 2 0 1 0 0 5 5",
        "sl 200 1 -100 -20 2 -30 1 0 0 100 0",
    };
    for (const char *line : lines) {
        ASSERT_EQ(direct(send(line),
                         [&] {
                             int s = ZN_Slider_Find(200);
                             ASSERT_GE(s, 0) << line;
                             const ValueScale &sc = sliders[s].scale;
                             for (int32_t p : {INT_MIN, -1, 0, 400, 799, INT_MAX}) {
                                 int32_t v = ZN_Slider_Touched(s, p, p);
                                 EXPECT_GE(v, std::min(sc.min, sc.max)) << line;
                                 EXPECT_LE(v, std::max(sc.min, sc.max)) << line;
                             }
                         }),
                  0);
    }
    // On the last one the first position of value 3 would put the knob's
    // edge off the screen: sv refuses and the knob stays.
    ASSERT_EQ(direct(send(lines[3]) + send("sv 200 80"),
                     [&] {
                         int s = ZN_Slider_Find(200);
                         EXPECT_EQ(ZN_Slider_SetValue(200, 3), 0);
                         EXPECT_EQ(sliders[s].value, 80);
                     }),
              0);
}

TEST_F(Slider, FreedWithItsHotSpotAndByTheScreenClear)
{
    SimRun r = run(send(SL200) + send("sl 201 3 400 100 4 0 0 0 0 100 0") + send("xc 200"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(ZN_Slider_Find(200), -1);
    EXPECT_EQ(isXYinSlider(200, 120), 0);
    EXPECT_EQ(isXYinSlider(420, 200), 1) << "the second slider is still found past the free slot";
    // The screen clear frees every slider with its hot spot.
    ASSERT_EQ(run(send(SL200) + send("sl 201 3 400 100 4 0 0 0 0 100 0") + send("z")).status, 0);
    EXPECT_EQ(ZN_Slider_Find(200), -1);
    EXPECT_EQ(ZN_Slider_Find(201), -1);
    EXPECT_EQ(isXYinSlider(420, 200), 0);
    EXPECT_EQ(TouchHotSpots[201].type, HS_UNDEFINED);
}

TEST_F(Slider, PressMacroAndLToken)
{
    // Macro 1 stores the slider's value in i1 each time it changes.
    SimRun r = run(send(SL200) + send("xm 200 1") + "touch 210 120\nwait 100\n" +
                   "expect \"l200:\"\nrelease\nwait 300\n" + send("xset 200 r") +
                   "touch 150 120\nwait 100\nrelease\nexpect \"r200\\r\"\nwait 300\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    int s = ZN_Slider_Find(200);
    EXPECT_EQ(iMem[1], sliders[s].value);
    EXPECT_NEAR(iMem[1], 20, 1);
}
