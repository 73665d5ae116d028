// Meters on faces from a card image: where the needle points across the
// span, what a new value takes away, the band arc, the replies of md, mdb and
// mv, and hostile definitions that must neither fault nor draw where they
// should not.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_card.h"
#include "tests/unit/test_screen.h"
#include "tools/voxa-img/image_format.h"

namespace {

using namespace screentest;

constexpr uint16_t FACE = 0x07E0, KEY = 0xF81F, BLACK = 0x0000, RED = 0xF800;

// Bitmap 1: a plain 100x100 face; 2: the same compressed; 3: a 100x100
// transparent face whose left half is the key colour.
std::vector<uint8_t> card()
{
    static std::vector<uint8_t> image;
    if (!image.empty())
        return image;
    voxaimg::ImageWriter w;
    voxaimg::Bitmap face{100, 100, std::vector<uint16_t>(100 * 100, FACE)};
    w.addBitmap(voxaimg::kUncompressed, face);
    w.addBitmap(voxaimg::kCompressed, face);
    voxaimg::Bitmap keyed = face;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 50; x++)
            keyed.pixels[y * 100 + x] = KEY;
    w.addBitmap(voxaimg::kTransparent, keyed, KEY);
    image = cardOfImage(w.finish());
    return image;
}

std::string send(const std::string &line, const std::string &reply = ">\\r")
{
    return "send \"" + line + "\\r\"\nexpect \"" + reply + "\"\n";
}

// A needle 40 pixels long pointing down from its pivot, which the angles
// 45 and 315 turn from the lower left (the minimum) clockwise over the top
// to the lower right (the maximum): a 270-degree gauge.
const std::string NEEDLE = "50 50 -5 0 5 0 0 40";

// A point `r` pixels from the pivot (150, 150) at arc angle `deg` (0 at 3
// o'clock, counter-clockwise).
int px(double deg, double r)
{
    return (int)std::lround(150 + r * std::cos(deg * M_PI / 180));
}
int py(double deg, double r)
{
    return (int)std::lround(150 - r * std::sin(deg * M_PI / 180));
}

class Meters : public FreshModule {
protected:
    SimRun run(const std::string &steps)
    {
        EXPECT_EQ(sim::machine().card.insert_image(card()), "");
        SimRun r = run_script("expect \">\\r\" 20000\n" + send("s 0 1") + send("z") + steps);
        EXPECT_EQ(r.status, 0) << r.error << r.out[0];
        return r;
    }
};

}   // namespace

// The needle at the minimum, the middle and the maximum; each new value
// takes the old needle away, on plain, compressed and transparent faces.
TEST_F(Meters, NeedleTurnsClockwiseOverTheSpan)
{
    struct Case {
        int32_t value;
        double deg;   // arc angle of the needle
    };
    const Case cases[] = {{0, 225}, {50, 90}, {100, -45}, {25, 157.5}};
    for (int bitmap : {1, 2, 3}) {
        std::string steps =
            send("md 0 " + std::to_string(bitmap) + " 100 100 0 0 100 0 45 315 " + NEEDLE);
        SimRun r = run(steps);
        Screen before = screen();
        for (size_t i = 0; i < std::size(cases); i++) {
            if (i > 0) {
                steps += send("mv 0 " + std::to_string(cases[i].value));
                r = run(steps);
            }
            const Screen now = screen();
            for (size_t j = 0; j < std::size(cases); j++) {
                uint16_t want = j == i ? BLACK : FACE;
                int x = px(cases[j].deg, 14), y = py(cases[j].deg, 14);
                if (bitmap == 3 && x < 150 && j != i)
                    continue;   // a transparent face cannot take a needle off its key pixels
                EXPECT_EQ(now[y * W + x], want)
                    << "bitmap " << bitmap << " value " << cases[i].value << " at " << cases[j].deg;
            }
            // Nothing beside the face changes.
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    if (x < 100 || x >= 200 || y < 100 || y >= 200) {
                        ASSERT_EQ(now[y * W + x], before[y * W + x]) << x << "," << y;
                    }
                }
        }
    }
}

// The same value again draws nothing; the table outlives a screen clear.
TEST_F(Meters, SameValueDrawsNothingAndClearsKeepMeters)
{
    SimRun r = run(send("md 3 1 100 100 0 0 100 50 45 315 " + NEEDLE) + send("pwx 150 130 FF0000") +
                   send("mv 3 50") + send("pr 150 130", "F800\\r>\\r") + send("z") +
                   send("mv 3 0") + send("pr 150 130", "07E0\\r>\\r"));
    EXPECT_EQ(pixel(px(225, 30), py(225, 30)), BLACK);
}

TEST_F(Meters, DefinitionAndValueReplies)
{
    struct Case {
        std::string line, reply;
    };
    const Case cases[] = {
        {"md 0 1 100 100 0 0 100 0 45 315 50 50 -3 0 3", ": < 18 arguments!\\r"},
        {"md 8 1 100 100 0 0 100 0 45 315 " + NEEDLE, ": index 8 > max 8\\r!\\r"},
        {"md -1 1 100 100 0 0 100 0 45 315 " + NEEDLE, ": index -1 > max 8\\r!\\r"},
        {"md 0 4 100 100 0 0 100 0 45 315 " + NEEDLE, ": bitmap 4 invalid\\r!\\r"},
        {"md 0 0 100 100 0 0 100 0 45 315 " + NEEDLE, ": bitmap 0 invalid\\r!\\r"},
        {"md 0 1 100 100 0 0 100 101 45 315 " + NEEDLE, ":Initial value out of range!\\r"},
        {"md 0 1 100 100 0 100 0 50 45 315 " + NEEDLE, ":Initial value out of range!\\r"},
        {"md 0 1 100 100 0 -50 50 0 45 315 " + NEEDLE, ">\\r"},
        {"mdb 0 1 100 100 0 0 100 0 45 315 70 100 45 3 F00 0F0 50 50 -3 0 3",
         ": < 24 arguments!\\r"},
        {"mdx 0 1 100 100 0 0 100 0 45 315 " + NEEDLE, ": < 24 arguments!\\r"},
        {"md", ": < 24 arguments!\\r"},
        {"mdb 0 1 100 100 0 0 100 0 45 315 70 100 45 0 F00 0F0 " + NEEDLE,
         ": pen width out of range!\\r"},
        {"mdb 0 1 100 100 0 0 100 0 45 315 70 100 45 481 F00 0F0 " + NEEDLE,
         ": pen width out of range!\\r"},
        {"mdb 0 1 100 100 0 0 100 0 45 315 70 100 45 480 F00 0F0 " + NEEDLE, ">\\r"},
        {"mv 1 0", "!\\r"},   // never defined: no face
        {"mv 8 0", "!\\r"},
        {"mv -1 0", "!\\r"},
    };
    for (const Case &c : cases) {
        SimRun r = run(send(c.line, c.reply));
        EXPECT_EQ(r.status, 0) << c.line;
    }
    // 32 numbers make a needle of ten corners; a value past either end fails.
    run(send("md 2 1 100 100 0 -50 50 0 45 315 50 50 -3 0 -2 10 -1 20 0 40 1 20 2 10 3 0 2 -5 0 "
             "-8 -2 -5") +
        send("mv 2 50") + send("mv 2 51", "!\\r") + send("mv 2 -51", "!\\r") + send("mv 2 -50"));
}

// The band arc runs from the band's start value to its end value along the
// needle's path, in its colour, at its radius.
TEST_F(Meters, BandArcFollowsTheNeedlesPath)
{
    run(send("mdb 0 1 100 100 0 0 100 0 45 315 70 100 45 3 F00 0F0 " + NEEDLE));
    for (double deg : {-40.0, 0.0, 30.0})
        EXPECT_EQ(pixel(px(deg, 45), py(deg, 45)), RED) << deg;
    for (double deg : {60.0, 90.0, 180.0, 270.0})
        EXPECT_EQ(pixel(px(deg, 45), py(deg, 45)), FACE) << deg;
    // A failed width leaves the face drawn but no needle.
    run(send("mdb 1 1 100 100 0 0 100 0 45 315 70 100 45 0 F00 0F0 " + NEEDLE,
             ": pen width out of range!\\r"));
    EXPECT_EQ(pixel(px(225, 30), py(225, 30)), FACE);
}

// Definitions at the limits: pivots and corners far off the screen, a
// single-value range, equal angles, extreme band values and radii, faces
// partly off the screen. Each answers as it should and the module goes on.
TEST_F(Meters, HostileDefinitionsStayInBounds)
{
    const std::string big = std::to_string(INT_MAX), small = std::to_string(INT_MIN);
    struct Case {
        std::string define, values;
    };
    const Case cases[] = {
        {"md 0 1 100 100 0 5 5 5 45 315 " + NEEDLE, "mv 0 5"},
        {"md 0 1 100 100 0 " + small + " " + big + " 0 10 10 " + NEEDLE,
         "mv 0 " + big + "\\r\"\nexpect \">\\r\"\nsend \"mv 0 " + small},
        {"md 0 1 100 100 0 0 100 0 " + small + " " + big + " " + NEEDLE, "mv 0 77"},
        {"md 0 1 100 100 0 0 100 0 45 315 100000 -100000 -3 0 3 0 0 40", "mv 0 60"},
        {"md 0 1 100 100 0 0 100 0 45 315 50 50 -99999 0 99999 0 0 99999", "mv 0 60"},
        {"md 0 1 " + big + " " + small + " 0 0 100 0 45 315 " + NEEDLE, "mv 0 60"},
        {"md 0 3 -60 -60 0 0 100 0 45 315 " + NEEDLE, "mv 0 60"},
        {"md 0 3 760 440 0 0 100 0 45 315 " + NEEDLE, "mv 0 60"},
        {"mdb 0 1 100 100 0 0 100 0 45 315 " + small + " " + big + " " + big + " 480 F00 0F0 " +
             NEEDLE,
         "mv 0 60"},
        {"mdb 0 1 100 100 0 0 100 0 45 315 0 100 -5 3 F00 0F0 " + NEEDLE, "mv 0 60"},
        {"mdb 0 3 700 400 0 7 7 7 0 0 7 7 45 300 FFF 0F0 " + NEEDLE, "mv 0 7"},
    };
    for (const Case &c : cases) {
        SimRun r =
            run(send(c.define) + send(c.values) + send("mv 0 60", "\\r") + send("vers", "VOXA5"));
        EXPECT_EQ(r.status, 0) << c.define;
    }
}
