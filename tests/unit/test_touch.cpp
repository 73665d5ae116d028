// Touch: the simulated controller and sensor, the firmware's mapping and
// pressure arithmetic at their edges, and the sampler's and handler's rules
// seen from the host (timing, rejections, modes, beeps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/touch/hotspot.h"
#include "firmware/touch/touch.h"
#include "ports/sim/machine.h"
#include "ports/sim/touch_chip.h"
#include "tests/unit/sim_run.h"

namespace {

const std::string BOOT = "expect \">\\r\"\n";
// The tick counts 16384 peripheral clocks as its millisecond.
const double TICK_MS = 16384.0 * 1000 / 16666666.0;

// Restores the default sensor when a test that changed it ends.
struct SensorGuard {
    explicit SensorGuard(const sim::TouchSensor &s)
    {
        sim::machine().touch.configure(s);
    }
    ~SensorGuard()
    {
        sim::machine().touch.configure(sim::TouchSensor{});
    }
};

// One conversion as the firmware clocks it: control byte, two bytes back.
uint32_t convert(sim::TouchChip &chip, uint8_t control, const sim::Finger &f)
{
    chip.select(true);
    chip.exchange(control, f);
    uint32_t b1 = chip.exchange(0, f);
    uint32_t b2 = chip.exchange(0, f);
    chip.select(false);
    return (b1 << 5) + (b2 >> 3);
}

uint32_t ten(uint32_t v)
{
    return (v + 2) >> 2;
}

// The result codes of the touch trace's records: the lines that begin "t ".
std::vector<std::string> traceCodes(const std::string &out)
{
    std::vector<std::string> codes;
    size_t at = 0;
    while ((at = out.find("t ", at)) != std::string::npos) {
        if (at > 0 && out[at - 1] != '\r') {
            at++;
            continue;
        }
        size_t end = out.find('\r', at);
        std::string rec = out.substr(at, end - at);
        codes.push_back(rec.substr(rec.rfind(' ') + 1));
        at = end;
    }
    return codes;
}

using TouchSensor = FreshModule;
using TouchMapping = FreshModule;
using TouchSampler = FreshModule;
using TouchHandler = FreshModule;

}   // namespace

TEST(TouchChip, ClocksConversionsOutInTwelveAndEightBits)
{
    sim::TouchChip chip;
    chip.power_on();
    sim::Finger f{true, 400, 240};
    // 12 bits: the whole conversion; 8 bits: its top 8 bits, scaled as 12.
    EXPECT_EQ(convert(chip, 0xD2, f), chip.convert(5, f));
    EXPECT_EQ(convert(chip, 0x92, f), chip.convert(1, f));
    uint32_t z1 = convert(chip, 0xBA, f);
    EXPECT_EQ(z1 & 0xF, 0u);
    EXPECT_EQ(z1, chip.convert(3, f) & 0xFF0);
    // A control byte overlapping the last result byte starts the next
    // conversion, whose result the last two bytes carry.
    chip.select(true);
    uint32_t b[5];
    const uint8_t seq[5] = {0xD3, 0, 0x92, 0, 0};
    for (int i = 0; i < 5; i++)
        b[i] = chip.exchange(seq[i], f);
    chip.select(false);
    EXPECT_EQ((b[3] << 5) + (b[4] >> 3), chip.convert(1, f));
    // Deselected, the data line floats.
    EXPECT_EQ(chip.exchange(0xD2, f), 0xFF);
}

TEST(TouchChip, PenLineFollowsFingerAndPenInterruptMode)
{
    sim::TouchChip chip;
    chip.power_on();
    sim::Finger up{}, down{true, 10, 10};
    EXPECT_EQ(chip.pen_line(up), 1);
    EXPECT_EQ(chip.pen_line(down), 0);
    convert(chip, 0xD3, down);   // kept powered: pen interrupt off
    EXPECT_EQ(chip.pen_line(down), 1);
    convert(chip, 0xD2, down);
    EXPECT_EQ(chip.pen_line(down), 0);
}

// With the default calibration a fresh module puts every touch within a
// pixel of the finger, and the mounting options move it as they say.
TEST_F(TouchSensor, DefaultSensorMatchesDefaultCalibration)
{
    ASSERT_EQ(ZN_Touch_Calibrate_Default(), 1);
    struct Case {
        const char *name;
        sim::TouchSensor s;
        bool mirrorX, mirrorY;
    } cases[] = {
        {"default", {}, false, false},
        {"mirror h", {.mirror_h = true}, true, false},
        {"mirror hv", {.mirror_h = true, .mirror_v = true}, true, true},
    };
    for (const Case &c : cases) {
        sim::TouchChip chip;
        chip.configure(c.s);
        int worst = 0;
        for (int x = 0; x < 800; x += 7) {
            for (int y = 0; y < 480; y += 5) {
                sim::Finger f{true, x, y};
                // Y plate along the horizontal axis (touchSwap 0).
                int32_t sx = ADC2X((int32_t)ten(convert(chip, 0x92, f)));
                int32_t sy = ADC2Y((int32_t)ten(convert(chip, 0xD2, f)));
                int wx = c.mirrorX ? 799 - x : x, wy = c.mirrorY ? 479 - y : y;
                worst = std::max({worst, std::abs(sx - wx), std::abs(sy - wy)});
            }
        }
        EXPECT_LE(worst, 1) << c.name;
    }
    // Swapped plates, offset and scale act on the raw readings.
    sim::TouchChip plain, moved;
    plain.configure({});
    moved.configure({.offset_h = 40, .scale_v = 0.5, .swap = true});
    sim::Finger f{true, 300, 200};
    EXPECT_EQ(ten(convert(moved, 0xD2, f)), ten(convert(plain, 0x92, f)) + 40);
    EXPECT_NEAR(ten(convert(moved, 0x92, f)), ten(convert(plain, 0xD2, f)) * 0.5, 1);
}

TEST_F(TouchSensor, PressureReadingsGiveTheAskedFigure)
{
    // The sensor's Z1 and Z2 are the plates' voltage dividers: the figure
    // measures the contact, plus the eighth of the Y-plate reading that the
    // formula adds; an 8-bit Z1 of a few counts near the X- edge costs up to
    // an eighth of the figure.
    for (double want : {260.0, 400.0, 650.0}) {
        sim::TouchChip chip;
        chip.configure({.pressure = want});
        for (int x = 100; x < 800; x += 150) {
            for (int y = 100; y < 480; y += 100) {
                sim::Finger f{true, x, y};
                uint32_t xp = ten(convert(chip, 0xD2, f)), yp = ten(convert(chip, 0x92, f));
                uint32_t z1 = ten(convert(chip, 0xBA, f)), z2 = ten(convert(chip, 0xCA, f));
                EXPECT_NEAR((double)ZN_Touch_Pressure(xp, yp, z1, z2),
                            want + (double)((yp * 130) >> 10), want / 8)
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(TouchMapping, EdgeCasesOfTheArithmetic)
{
    // z2 below z1, and z1 = 0, give figures far above any pressure window.
    EXPECT_GT(ZN_Touch_Pressure(200, 300, 400, 300), 65535u);
    EXPECT_GT(ZN_Touch_Pressure(200, 300, 0, 300), 65535u);
    EXPECT_EQ(ZN_Touch_Pressure(0, 300, 0, 0), (300u * 130) >> 10);

    // The default points give the documented edge readings.
    ASSERT_EQ(ZN_Touch_Calibrate_Default(), 1);
    EXPECT_EQ(xyPhysMinMax[0], 9);
    EXPECT_EQ(xyPhysMinMax[1], 603);
    EXPECT_EQ(xyPhysMinMax[2], 5);
    EXPECT_EQ(xyPhysMinMax[3], 497);
    // Refused calibrations leave the table alone.
    EXPECT_EQ(ZN_Touch_Calibrate(0, 15, 304, 100, 119), 0);
    EXPECT_EQ(ZN_Touch_Calibrate(1, 15, 34, 100, 300), 0);
    EXPECT_EQ(xyPhysMinMax[0], 9);
    EXPECT_EQ(xyPhysMinMax[3], 497);

    int32_t sx = 0, sy = 0;
    ZN_Touch_Set_State(1, 603, 5);
    ZN_GetLocation(&sx, &sy);
    EXPECT_EQ(sx, 799);
    EXPECT_EQ(sy, 0);
    ZN_Touch_Set_State(1, 604, 100);   // outside the calibrated area
    ZN_GetLocation(&sx, &sy);
    EXPECT_EQ(sx, -1);
    EXPECT_EQ(sy, -1);
    ZN_Touch_Set_State(1, -1, -1);   // what tsamp 0 publishes
    ZN_GetLocation(&sx, &sy);
    EXPECT_EQ(sx, -1);

    // A reversed axis maps the right way round; a degenerate one locates
    // nothing and does not fault.
    xyPhysMinMax[0] = 603;
    xyPhysMinMax[1] = 9;
    EXPECT_EQ(ADC2X(603), 0);
    EXPECT_EQ(ADC2X(9), 799);
    xyPhysMinMax[0] = xyPhysMinMax[1] = 300;
    EXPECT_EQ(ADC2X(300), -1);
    ZN_Touch_Set_State(1, 300, 100);
    ZN_GetLocation(&sx, &sy);
    EXPECT_EQ(sx, -1);
    EXPECT_EQ(sy, -1);
    ZN_Touch_Set_State(0, -1, -1);
    ZN_Touch_Calibrate_Default();
}

// A touch shorter than tsamp + 1 ms publishes nothing; a longer one reports.
TEST_F(TouchSampler, ShortTouchesPublishNothing)
{
    struct Case {
        int ms;
        bool reported;
    } cases[] = {{3, false}, {7, false}, {11, true}, {40, true}};
    for (const Case &c : cases) {
        SimRun r = run_script(BOOT +
                              "send \"xs 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                              "touch 400 240\nwait " +
                              std::to_string(c.ms) +
                              "\nrelease\nwait 200\nsend \"*ever\\r\"\nexpect \">\\r\"\n");
        ASSERT_EQ(r.status, 0) << r.error;
        EXPECT_EQ(r.out[0].find("x130\r") != std::string::npos, c.reported) << c.ms << " ms";
        EXPECT_NE(r.out[0].find("touched\r"), std::string::npos) << c.ms << " ms";
    }
}

// A steady hold publishes again every debounce + tsamp + 2 ticks: a finger
// moved during the hold-off is seen at the next publication. A finger that
// moves during a run aborts it on the spread.
TEST_F(TouchSampler, PublishesAtTheDebounceRate)
{
    const std::string spots = BOOT + "send \"xs 130 0 0 399 479\\r\"\nexpect \">\\r\"\n"
                                     "send \"xs 131 400 0 799 479\\r\"\nexpect \">\\r\"\n";
    SimRun r = run_script(spots + "touch 100 240\nwait 20\nmove 600 240\nwait 300\nrelease\n"
                                  "wait 200\n");
    ASSERT_EQ(r.status, 0) << r.error;
    double first = ms_at(r, "x130\r"), second = ms_at(r, "x131\r");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NEAR((second - first) / TICK_MS, 110, 1.5);

    r = run_script(spots + "send \"tclr\\r\"\nexpect \">\\r\"\n"
                           "touch 100 240\nwait 3\nmove 600 240\nwait 50\nrelease\nwait 200\n"
                           "send \"*tt\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.out[0].find("x130"), std::string::npos);
    EXPECT_NE(r.out[0].find("x131"), std::string::npos);
    std::vector<std::string> codes = traceCodes(r.out[0]);
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[0], "9999");
    EXPECT_EQ(codes[1], "9996");
    EXPECT_EQ(codes[2], "9999");
    EXPECT_EQ(codes[3], "88888");
}

TEST_F(TouchSampler, NoiseAndPressureWindowRejectRuns)
{
    const std::string script = BOOT + "send \"xs 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                                      "send \"tclr\\r\"\nexpect \">\\r\"\n"
                                      "touch 400 240\nwait 60\nrelease\nwait 200\n"
                                      "send \"*tt\\r\"\nexpect \">\\r\"\n";
    {
        // Readings scattered far beyond tspan: pair mismatches and spread
        // aborts only, never a position.
        SensorGuard g({.noise = 40, .seed = 7});
        SimRun r = run_script(script);
        ASSERT_EQ(r.status, 0) << r.error;
        EXPECT_EQ(r.out[0].find("x130"), std::string::npos);
        std::vector<std::string> codes = traceCodes(r.out[0]);
        ASSERT_FALSE(codes.empty());
        for (const std::string &c : codes)
            EXPECT_TRUE(c == "9999" || c == "9996") << c;
    }
    {
        // Slight noise: the pressure figure wobbles past a zero pressure
        // spread limit, while the positions stay within tspan.
        SensorGuard g({.noise = 3, .seed = 3});
        SimRun r = run_script(BOOT + "send \"*tpDeltaLim 0\\r\"\nexpect \">\\r\"\n" +
                              script.substr(BOOT.size()) +
                              "send \"*tpDeltaLim 10\\r\"\nexpect \">\\r\"\n");
        ASSERT_EQ(r.status, 0) << r.error;
        std::vector<std::string> codes = traceCodes(r.out[0]);
        EXPECT_NE(std::find(codes.begin(), codes.end(), "9995"), codes.end());
        EXPECT_EQ(std::find(codes.begin(), codes.end(), "9996"), codes.end());
    }
    {
        // Pressure below the window in mode P: rejected without a record;
        // inside it the touch reports.
        SensorGuard g({.pressure = 200});
        SimRun r = run_script(BOOT + "send \"*touchMode P\\r\"\nexpect \">\\r\"\n" +
                              script.substr(BOOT.size()));
        ASSERT_EQ(r.status, 0) << r.error;
        EXPECT_EQ(r.out[0].find("x130"), std::string::npos);
        for (const std::string &c : traceCodes(r.out[0]))
            EXPECT_EQ(c, "9999");
        sim::machine().touch.configure({.pressure = 400});
        r = run_script(script + "send \"*touchMode 0\\r\"\nexpect \">\\r\"\n");
        ASSERT_EQ(r.status, 0) << r.error;
        EXPECT_NE(r.out[0].find("x130"), std::string::npos);
    }
}

TEST_F(TouchSampler, TsampZeroLocatesNothing)
{
    SimRun r = run_script(BOOT + "send \"*tsamp 0\\r\"\nexpect \">\\r\"\n"
                                 "send \"xs 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                                 "touch 400 240\nwait 300\nrelease\nwait 200\n"
                                 "send \"*tsamp 8\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.out[0].find("x130"), std::string::npos);
}

// L+W: wandering more than 30 counts publishes a release while the finger is
// down, and coming back does not press again until the finger lifts.
TEST_F(TouchSampler, ModeLWReleasesAWanderingFinger)
{
    SimRun r = run_script(BOOT + "send \"*touchMode 5\\r\"\nexpect \">\\r\"\n"
                                 "send \"xs 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                                 "send \"xset 130 r\\r\"\nexpect \">\\r\"\n"
                                 "touch 300 240\nwait 300\nmove 360 240\nwait 300\n"
                                 "move 300 240\nwait 300\nrelease\nwait 200\n"
                                 "send \"*ever\\r\"\nexpect \">\\r\"\n"
                                 "touch 300 240\nwait 300\nrelease\nwait 200\n"
                                 "send \"*touchMode 0\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_NE(r.out[0].find("x130\rr130\rtouched\r>\rx130\rr130\r"), std::string::npos) << r.out[0];
}

TEST_F(TouchHandler, AutoRepeatTiming)
{
    SimRun r = run_script(BOOT + "send \"typematic 75 20\\r\"\nexpect \">\\r\"\n"
                                 "send \"xt 140 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                                 "send \"xset 140 r\\r\"\nexpect \">\\r\"\n"
                                 "touch 400 240\nwait 1200\nrelease\nwait 300\n");
    ASSERT_EQ(r.status, 0) << r.error;
    size_t at = r.out[0].find("x140\r");
    ASSERT_NE(at, std::string::npos) << r.out[0];
    EXPECT_EQ(r.out[0].substr(at), "x140\rr140\rx140\rr140\rx140\rr140\rx140\rr140\r");
    double t0 = ms_at(r, "x140\r", at);
    double t1 = ms_at(r, "x140\r", at + 1);
    double t2 = ms_at(r, "x140\r", r.out[0].find("x140\r", at + 1) + 1);
    EXPECT_NEAR((t1 - t0) / TICK_MS, 750, 2);
    EXPECT_NEAR((t2 - t1) / TICK_MS, 200, 2);
}

// Presses beep for beepMS unless the hot spot's beep is off; the beep option
// outlives xsnb and xc but x turns it on again.
TEST_F(TouchHandler, PressBeeps)
{
    auto beeps = [](const std::string &define) {
        SimRun r = run_script(BOOT + define +
                              "send \"*ever\\r\"\nexpect \">\\r\"\n"
                              "touch 400 240\nwait 300\nrelease\nwait 300\n");
        EXPECT_EQ(r.status, 0) << r.error;
        sim::Time from = r.times[0].back();
        for (size_t i = r.out[0].size(); i-- > 0;)
            if (r.out[0].compare(i, 2, ">\r") == 0) {
                from = r.times[0][i + 1];
                break;
            }
        int n = 0;
        bool on = false;
        for (const sim::BeeperChange &c : sim::machine().beeper.history()) {
            if (c.time < from)
                continue;
            if (c.tone && c.duty > 0 && !on)
                n++;
            on = c.tone && c.duty > 0;
        }
        return n;
    };
    const std::string x = "send \"x 130 0 0 799 479\\r\"\nexpect \">\\r\"\n";
    const std::string quiet = "send \"xset 130 -b\\r\"\nexpect \">\\r\"\n";
    EXPECT_EQ(beeps(x), 1);
    EXPECT_EQ(beeps(x + quiet), 0);
    EXPECT_EQ(beeps(x + quiet + "send \"xsnb 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"), 0);
    EXPECT_EQ(beeps(x + quiet + x), 1);
}

TEST_F(TouchHandler, TableCommandsKeepTheirBounds)
{
    SimRun r = run_script(BOOT);
    ASSERT_EQ(r.status, 0) << r.error;
    auto run = [](const char *line) {
        char buf[130];
        strcpy(buf, line);
        return parse_command(buf);
    };
    EXPECT_EQ(run("xe 140"), CMD_OK);
    EXPECT_EQ(TouchHotSpots[140].type, HS_UNDEFINED);
    EXPECT_EQ(run("xset 140 +5"), CMD_OK);
    EXPECT_EQ(run("xe 140"), CMD_OK);   // 5 counts as disabled; enabled it is 0
    EXPECT_EQ(TouchHotSpots[140].type, 0);
    EXPECT_EQ(run("xset -1 p"), CMD_FAIL);
    EXPECT_EQ(run("xd -1"), CMD_FAIL);
    EXPECT_EQ(run("xe 256"), CMD_FAIL);
    EXPECT_EQ(ZN_Touch_HotSpot_Unset(-1), 0);
    EXPECT_EQ(ZN_Touch_HotSpot_Unset(256), 0);
    // Unset keeps only the beep and quiet-repeat options.
    EXPECT_EQ(run("xt 150 1 2 3 4"), CMD_OK);
    EXPECT_EQ(run("xset 150 r"), CMD_OK);
    EXPECT_EQ(run("xset 150 T"), CMD_OK);
    EXPECT_EQ(run("xc 150"), CMD_OK);
    EXPECT_EQ(TouchHotSpots[150].type, HS_UNDEFINED);
    EXPECT_EQ(TouchHotSpots[150].options, HSO_BEEP | HSO_QUIET_REPEAT);
    EXPECT_EQ(TouchHotSpots[150].status, 0);
    EXPECT_EQ(ZN_SearchHotSpot(-1, -1), -1);
}

// An inverting hot spot shows inverted while pressed and plain again after
// the release.
TEST_F(TouchHandler, InvertsWhilePressed)
{
    const std::string define = BOOT + "send \"z\\r\"\nexpect \">\\r\"\n"
                                      "send \"x 130 300 200 500 300\\r\"\nexpect \">\\r\"\n"
                                      "touch 400 250\nwait 50\n";
    auto inside = [] { return board_lcd_framebuffer()[250 * LCD_XSIZE + 400]; };
    auto outside = [] { return board_lcd_framebuffer()[100 * LCD_XSIZE + 100]; };
    SimRun r = run_script(define);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(inside(), (uint16_t)~outside());
    EXPECT_EQ(board_lcd_framebuffer()[200 * LCD_XSIZE + 300], inside());   // corners inclusive
    EXPECT_EQ(board_lcd_framebuffer()[301 * LCD_XSIZE + 400], outside());
    r = run_script(define + "release\nwait 200\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(inside(), outside());
}
