// Circular sliders: definition and the order of its messages, where svc
// puts the knob on arc and multi-turn dials, dragging round the dial (the
// arc's stops at both ends, ten turns of a multi-turn dial, touches that do
// not grab the knob), the picture painted back under the old knob, a dial
// of one value, and the angle helpers' edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "firmware/touch/hotspot.h"
#include "firmware/widgets/slider_circ.h"
#include "tests/unit/test_screen.h"
#include "tests/unit/test_slider.h"

namespace {

using namespace screentest;
using slidercard::backgroundPixel;

// The arc dial: background 5 (200x200) at (100, 100), knob 6 (20x20), values
// 0-100 clockwise from 225 to 315 degrees, knob 60 from the centre.
const std::string ARC = "slc 150 5 100 100 6 1 100 0 0 0 315 225 0 60 30";
// A multi-turn dial: 36 values a turn, 0-360, value 0 at the top.
const std::string TURNS = "slc 151 5 100 100 6 2 360 0 0 36 0 0 90 60 30";

class CircSlider : public SliderModule {
protected:
    // Touches near and far from the knob of the arc dial at value 50.
    static void grabs();
    // A touch on the dial's circle (centre (200, 200), radius 60) at `deg`.
    static int32_t touchAt(int s, double deg)
    {
        double a = deg * M_PI / 180;
        return CircSliderTouched(s, (int32_t)std::lround(200 + 60 * std::cos(a)),
                                 (int32_t)std::lround(200 - 60 * std::sin(a)));
    }
};

}   // namespace

TEST_F(CircSlider, DefinitionMessagesInTheirOrder)
{
    struct Case {
        std::string line, answer;
    };
    const Case cases[] = {
        {"slc 100 5 100 100 6 1 100 0 0 0 315 225 0 60 30", ":hotspot 100 out of range\\r!\\r"},
        {"slc 256 5 100 100 6 7 100 0 0 0 315 225 0 60 30", ":hotspot 256 out of range\\r!\\r"},
        {"slc 150 5 100 100 6 3 100 0 0 0 315 225 0 60 30", ":type 3 invalid\\r!\\r"},
        {"slc 150 5 100 100 6 1 100 0 0 0 361 225 0 60 30",
         ":minAngle 225 or maxAngle 361 out of range\\r!\\r"},
        {"slc 150 5 100 100 6 1 100 0 0 0 315 -1 0 60 30",
         ":minAngle -1 or maxAngle 315 out of range\\r!\\r"},
        {"slc 150 5 100 100 6 2 100 0 0 0 315 225 0 60 30", ":startDeg 0 out of range\\r!\\r"},
        {"slc 150 5 100 100 6 2 100 0 0 36 0 0 361 60 30", ":startDeg 361 out of range\\r!\\r"},
        {"slc 150 5 100 100 6 1 100 0 101 0 315 225 0 60 30",
         ":start value 101 out of range\\r!\\r"},
        {"slc 150 5 100 100 6 1 0 100 50 0 315 225 0 60 30",
         ":start value 50 out of range\\r!\\r"},   // min above max
        {"slc 150 5 100 100 6 1 100 0 0 0 315 225 0 0 30",
         ":drawRadius or maxRange invalid\\r!\\r"},
        {"slc 150 5 100 100 6 1 100 0 0 0 315 225 0 60 -1",
         ":drawRadius or maxRange invalid\\r!\\r"},
        {"slc 150 60 100 100 6 1 100 0 0 0 315 225 0 60 30", ":bad background bitmap\\r!\\r"},
        {"slc 150 5 100 100 60 1 100 0 0 0 315 225 0 60 30", ":bad slider bitmap\\r!\\r"},
        {"slc 150 5 100 100 6 1 100 0 0 0 315 225 0 91 30",
         ":drawRadius 91 places slider bitmap outside background bitmap\\r!\\r"},
        {"slc 150 5 100 100 6 1 100 0 0 0 315 225 0 95 30",
         ":drawRadius 95 places slider bitmap outside background bitmap\\r!\\r"},
    };
    for (const Case &c : cases) {
        SimRun r = run(send("x 150 0 0 9 9") + send(c.line, c.answer));
        ASSERT_EQ(r.status, 0) << c.line << ": " << r.out[0];
        EXPECT_EQ(CircSliderFind(150), -1) << c.line;
        EXPECT_EQ(TouchHotSpots[150].type, HS_INVERT) << c.line << ": the hot spot stays";
    }
    // The limit is 90 here; eight dials fill the table.
    std::string steps = send("slc 150 5 100 100 6 1 100 0 0 0 315 225 0 90 30");
    for (int n = 1; n < 8; n++)
        steps +=
            send("slc " + std::to_string(150 + n) + " 5 100 100 6 1 100 0 0 0 315 225 0 60 30");
    SimRun r = run(
        steps + send("slc 170 5 0 0 6 1 100 0 0 0 315 225 0 60 30", ":max sliders defined\\r!\\r"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(CircSliderFind(157), 7);
}

TEST_F(CircSlider, SvcPutsTheKnobOnTheDial)
{
    struct Case {
        std::string dial;
        int n;
        int32_t value, ix, iy;
    };
    const Case cases[] = {
        {ARC, 150, 0, -42, -42},   // 225 degrees, lower left: the start
        {ARC, 150, 100, 42, -42},   // 315, lower right
        {ARC, 150, 50, 0, 60},   // 90, the top
        {TURNS, 151, 0, 0, 60},   {TURNS, 151, 36, 0, 60},  {TURNS, 151, 9, 60, 0},
        {TURNS, 151, 45, 60, 0},  {TURNS, 151, 18, 0, -60}, {TURNS, 151, 27, -60, 0},
    };
    for (const Case &c : cases) {
        SimRun r =
            run(send(c.dial) + send("svc " + std::to_string(c.n) + " " + std::to_string(c.value)));
        ASSERT_EQ(r.status, 0) << c.dial << " " << c.value << r.out[0];
        const CircSliderRecord &d = circSliders[CircSliderFind(c.n)];
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.knobIX, c.ix) << c.dial << " " << c.value;
        EXPECT_EQ(d.knobIY, c.iy) << c.dial << " " << c.value;
        EXPECT_EQ(d.knobX, 200 + c.ix);
        EXPECT_EQ(d.knobY, 200 - c.iy);
        EXPECT_EQ(pixel(d.knobX, d.knobY), slidercard::KNOB_BLUE);
    }
    ASSERT_EQ(run(send(ARC)).status, 0);
    const CircSliderRecord &arc = circSliders[CircSliderFind(150)];
    EXPECT_FLOAT_EQ(arc.totalRad, 3 * (float)M_PI / 2);
    EXPECT_FLOAT_EQ(arc.radPerValue, 3 * (float)M_PI / 200);
    // Out of range: refused, nothing moves.
    SimRun r = run(send(ARC) + send("svc 150 30") + send("svc 150 101", "!\\r") +
                   send("svc 150 -1", "!\\r") + send("svc 149 5", "!\\r"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(circSliders[CircSliderFind(150)].value, 30);
}

TEST_F(CircSlider, ArcDialStopsAtBothEnds)
{
    ASSERT_EQ(direct(send(ARC),
                     [&] {
                         int s = CircSliderFind(150);
                         int32_t last = 0;
                         // Clockwise from 225 degrees past 315: the value only grows and stops at
                         // 100 with the knob held at 315.
                         for (double deg = 220; deg >= -60; deg -= 5) {
                             int32_t v = touchAt(s, deg);
                             EXPECT_GE(v, last) << deg;
                             last = v;
                         }
                         EXPECT_EQ(last, 100);
                         EXPECT_EQ(circSliders[s].knobIX, 42);
                         EXPECT_EQ(circSliders[s].knobIY, -42);
                         EXPECT_FLOAT_EQ(circSliders[s].radTotal, circSliders[s].totalRad);
                         // Back counter-clockwise past 225: down to 0, held at 225.
                         for (double deg = -45; deg <= 240; deg += 5) {
                             int32_t v = touchAt(s, deg);
                             EXPECT_LE(v, last) << deg;
                             last = v;
                         }
                         EXPECT_EQ(last, 0);
                         EXPECT_EQ(circSliders[s].knobIX, -42);
                         EXPECT_EQ(circSliders[s].knobIY, -42);
                     }),
              0);
}

TEST_F(CircSlider, MultiTurnDialCountsTurns)
{
    ASSERT_EQ(direct(send(TURNS),
                     [&] {
                         int s = CircSliderFind(151);
                         // Counter-clockwise from 0 stays at 0; the knob goes with the finger.
                         for (double deg = 100; deg <= 150; deg += 10)
                             EXPECT_EQ(touchAt(s, deg), 0) << deg;
                         // Ten degrees a value: nine turns clockwise from there give 324, the
                         // tenth 360, and further turning stays there.
                         double deg = 150;
                         for (int step = 1; step <= 9 * 36; step++)
                             touchAt(s, deg -= 10);
                         EXPECT_NEAR(circSliders[s].value, 324, 1);
                         for (int step = 1; step <= 36 + 18; step++)
                             touchAt(s, deg -= 10);
                         EXPECT_EQ(circSliders[s].value, 360);
                         // The knob follows the finger even at the stop: 330 degrees now.
                         EXPECT_NEAR(circSliders[s].knobIX, 52, 1);
                         EXPECT_NEAR(circSliders[s].knobIY, -30, 1);
                         for (int step = 1; step <= 11 * 36; step++)
                             touchAt(s, deg += 10);
                         EXPECT_EQ(circSliders[s].value, 0);
                     }),
              0);
}

TEST_F(CircSlider, TouchesThatDoNotGrabTheKnob)
{
    ASSERT_EQ(direct(send(ARC) + send("svc 150 50"), [&] { grabs(); }), 0);
    // A dial of maxRange 0 never moves by touch.
    ASSERT_EQ(direct(send("slc 150 5 100 100 6 1 100 0 50 0 315 225 0 60 0"),
                     [&] { EXPECT_EQ(touchAt(CircSliderFind(150), 85), 50); }),
              0);
}

void CircSlider::grabs()
{
    int s = CircSliderFind(150);
    const Screen before = screen();
    struct Case {
        int32_t x, y;
        const char *why;
    };
    const Case cases[] = {
        {240, 140, "40 pixels right of the knob"},
        {212, 140, "12 pixels off: more than trunc(20 / 1.75) = 11"},
        {200, 200, "the dial's centre"},
        {-2147483647 - 1, 2147483647, "far off"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CircSliderTouched(s, c.x, c.y), 50) << c.why;
        EXPECT_EQ(screen(), before) << c.why;
    }
    // Grabbed and moved: only the old knob's square goes back to background.
    EXPECT_GT(touchAt(s, 85), 50);   // clockwise
    const CircSliderRecord &d = circSliders[s];
    for (int y = 131; y < 151; y++)
        for (int x = 190; x < 210; x++) {
            bool underNew =
                x >= d.knobX - 10 && x < d.knobX + 10 && y >= d.knobY - 10 && y < d.knobY + 10;
            EXPECT_EQ(pixel(x, y), underNew ? (uint16_t)slidercard::KNOB_BLUE
                                            : backgroundPixel(x - 100, y - 100))
                << x << "," << y;
        }
}

TEST_F(CircSlider, DialOfOneValueAndTransparentKnob)
{
    for (const char *line : {"slc 150 5 100 100 6 1 5 5 5 0 315 225 0 60 30",
                             "slc 150 5 100 100 9 2 5 5 5 36 0 0 90 60 30",
                             "slc 150 5 100 100 9 1 10 0 0 0 360 0 0 60 30"}) {
        ASSERT_EQ(direct(send(line),
                         [&] {
                             int s = CircSliderFind(150);
                             int32_t start = circSliders[s].value;
                             for (double deg = 225; deg >= -90; deg -= 5)
                                 EXPECT_EQ(touchAt(s, deg), start) << line << " " << deg;
                             EXPECT_EQ(CircSetVarsAndDraw(150, start), 1);
                             EXPECT_EQ(CircSetVarsAndDraw(150, start + 1), start == 5 ? 0 : 1);
                         }),
                  0);
    }
}

TEST_F(CircSlider, AngleHelpers)
{
    const float pi = (float)M_PI;
    struct Q {
        float a;
        int q;
    };
    for (const Q &c : std::vector<Q>{
             {0, 1}, {pi / 2, 2}, {pi, 3}, {-pi, 3}, {-pi / 2, 4}, {-0.1f, 4}, {4, 0}, {NAN, 0}})
        EXPECT_EQ(findQuadrant(c.a), c.q) << c.a;
    struct D {
        float previous, next, diff;
    };
    for (const D &c : std::vector<D>{
             {0.2f, 0.1f, 0.1f},   // clockwise is positive
             {0.1f, 0.2f, -0.1f},
             {3.0f, -3.0f, 6.0f - 2 * pi},   // over the -x axis, counter-clockwise
             {-3.0f, 3.0f, 2 * pi - 6.0f},   // and back, clockwise
             {0.5f, -2.5f, 0.0f},   // opposite quadrants
             {2.0f, -1.0f, 0.0f},
         })
        EXPECT_NEAR(angleDiff(c.previous, c.next), c.diff, 1e-5) << c.previous << " " << c.next;
    EXPECT_NEAR(Deg2atan2(225), -3 * pi / 4, 1e-5);
    EXPECT_NEAR(Deg2atan2(-405), -pi / 4, 1e-5);
    EXPECT_NEAR(Deg2atan2(720), 0, 1e-5);
    int32_t ix = 1, iy = 1;
    EXPECT_EQ(PolarToRect(0, 0, &ix, &iy), 0);
    EXPECT_EQ(PolarToRect(pi / 4, 60.9f, &ix, &iy), 1);
    EXPECT_EQ(ix, 42);   // trunc(trunc(60.9) * cos)
    float angle, radius;
    EXPECT_EQ(RectToPolar(0, 0, &angle, &radius), 0);
    EXPECT_EQ(RectToPolar(3, -4, &angle, &radius), 1);
    EXPECT_FLOAT_EQ(radius, 5);
}
