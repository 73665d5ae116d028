// Touch calibration: the range arithmetic at its edges, and the interactive
// procedure's timing, beeps and saved points seen from outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "firmware/settings/eeprom.h"
#include "firmware/touch/touch.h"
#include "ports/sim/machine.h"
#include "tests/unit/sim_run.h"

namespace {

const std::string BOOT = "expect \">\\r\"\n";
const double TICK_MS = 16384.0 * 1000 / 16666666.0;

std::string touchAt(int x, int y)
{
    return "touch " + std::to_string(x) + " " + std::to_string(y) +
           "\nwait 300\nrelease\nwait 300\n";
}

// Both targets, then the four circles, where the screens put them.
const std::string FULL_RUN = touchAt(20, 459) + touchAt(779, 20) + touchAt(20, 459) +
                             touchAt(20, 20) + touchAt(779, 20) + touchAt(779, 459);

// Sounds started at or after `from` and how long each lasted, in ticks.
std::vector<double> beepsSince(sim::Time from)
{
    std::vector<double> lengths;
    sim::Time on = 0;
    bool sounding = false;
    for (const sim::BeeperChange &c : sim::machine().beeper.history()) {
        if (c.time < from)
            continue;
        bool now = c.tone && c.duty > 0;
        if (now && !sounding)
            on = c.time;
        if (!now && sounding)
            lengths.push_back((double)(c.time - on) / 1e6 / TICK_MS);
        sounding = now;
    }
    return lengths;
}

using CalibrationMapping = FreshModule;
using Calibration = FreshModule;

}   // namespace

TEST_F(CalibrationMapping, Log2Phys)
{
    struct Case {
        int32_t v, l0, l1, p0, p1, want;
    } cases[] = {
        {0, 15, 304, 20, 235, 9},   // the defaults' left edge
        {799, 15, 304, 20, 235, 603}, {0, 20, 779, 24, 589, 10},   // -14.88 truncates toward zero
        {479, 459, 20, 477, 26, 497},   // both runs reversed
        {0, 459, 20, 400, 10, -7},   // off the sensor: negative
        {4, 0, 8, 0, 1 << 30, 0},   // the product wraps in 32 bits
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZN_Touch_Log2Phys(c.v, c.l0, c.l1, c.p0, c.p1), c.want)
            << c.v << " " << c.l0 << " " << c.l1 << " " << c.p0 << " " << c.p1;
}

TEST_F(CalibrationMapping, CalibrateRefusesClosePoints)
{
    struct Case {
        int axis;
        int32_t l0, l1, p0, p1;
        int ok;
        uint16_t lo, hi;   // the axis's table entries afterwards
    } cases[] = {
        {0, 15, 304, 20, 235, 1, 9, 603},
        {1, 224, 15, 235, 20, 1, 5, 497},
        {0, 15, 304, 100, 119, 0, 9, 603},   // physical 19 apart
        {0, 15, 304, 119, 100, 0, 9, 603},
        {0, 15, 304, 100, 120, 1, 99, 154},   // exactly 20 is enough
        {1, 100, 119, 20, 235, 0, 5, 497},   // logical 19 apart
        {1, 200, 200, 300, 300, 0, 5, 497},   // both equal: physical named first
        {1, 459, 20, 400, 10, 1, 65529, 417},   // below 0 wraps into 16 bits
    };
    for (const Case &c : cases) {
        ZN_Touch_Calibrate_Default();
        EXPECT_EQ(ZN_Touch_Calibrate(c.axis, c.l0, c.l1, c.p0, c.p1), c.ok) << c.p0 << " " << c.p1;
        EXPECT_EQ(xyPhysMinMax[2 * c.axis], c.lo) << c.p0 << " " << c.p1;
        EXPECT_EQ(xyPhysMinMax[2 * c.axis + 1], c.hi) << c.p0 << " " << c.p1;
    }
}

// Nobody touching: the procedure gives up tcTimeout seconds after the first
// target appears, and tc answers then.
TEST_F(Calibration, TimesOutAfterTcTimeout)
{
    for (int seconds : {10, 3}) {
        SimRun r = run_script(BOOT + "send \"*tcTimeout " + std::to_string(seconds) +
                              "\\r\"\nexpect \">\\r\"\nsend \"tc\\r\"\nexpect \">\\r\" 12000\n");
        ASSERT_EQ(r.status, 0) << r.error;
        size_t set = r.out[0].find(">\r") + 2;
        double start = ms_at(r, ">\r", set);
        double end = ms_at(r, ">\r", r.out[0].find(">\r", set) + 2);
        // the tick's 0.983 ms millisecond, and up to one 100 ms poll late
        EXPECT_GE((end - start) / TICK_MS, seconds * 1000.0 - 2);
        EXPECT_LE((end - start) / TICK_MS, seconds * 1000.0 + 110);
    }
}

// A completed run beeps 100 ms at each target and circle, and saves the
// screen points with the readings measured there.
TEST_F(Calibration, CompletedRunBeepsAndSaves)
{
    sim::Time from = sim::machine().now();
    SimRun r =
        run_script(BOOT + "send \"tc\\r\"\nwait 300\n" + FULL_RUN + "expect \">\\r\" 5000\n");
    ASSERT_EQ(r.status, 0) << r.error;
    std::vector<double> beeps = beepsSince(from);
    ASSERT_EQ(beeps.size(), 6u);
    for (double ms : beeps)
        EXPECT_NEAR(ms, 100, 2);
    const int32_t wantX[4] = {20, 779, 24, 589}, wantY[4] = {459, 20, 477, 26};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(eepromData.calX[i], wantX[i]) << i;
        EXPECT_EQ(eepromData.calY[i], wantY[i]) << i;
    }
}

// With the power-up setting on, a finger on the screen at start-up delays the
// prompt by the calibration (here timing out); without it, or without the
// finger, the prompt comes at once.
TEST_F(Calibration, PowerUpTrigger)
{
    auto promptDelay = [](const std::string &setting, bool finger) {
        std::string s = BOOT + "send \"*autoCal " + setting + "\\r\"\nexpect \">\\r\"\n" +
                        (finger ? "touch 400 240\nwait 300\n" : "") + "reset\n" +
                        (finger ? "wait 3000\nrelease\n" : "") + "expect \">\\r\" 20000\n";
        SimRun r = run_script(s);
        EXPECT_EQ(r.status, 0) << r.error;
        size_t reply = r.out[0].find(">\r") + 2;
        size_t boot2 = r.out[0].find("Flash.", reply);
        return ms_at(r, ">\r", boot2) - ms_at(r, "Flash.", reply);
    };
    EXPECT_LT(promptDelay("0", true), 50);
    EXPECT_LT(promptDelay("1", false), 100);
    // 2 s notice, the finger lifted 3 s after the reset, 10 s for target A
    double d = promptDelay("1", true);
    EXPECT_GT(d, 12500);
    EXPECT_LT(d, 13500);
}
