// Beeper, backlight and LEDs on the simulated board: the beeper's timing as
// the tone timer and volume PWM show it, the brightness duty and the pins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/indicators/indicators.h"
#include "tests/unit/sim_run.h"

namespace {

const std::string PROMPT = "Flash.\r>\r";
// One firmware millisecond: 16384 counts of the 16,666,666 Hz clock.
const double TICK_NS = 16384.0 * 1e9 / 16666666.0;

double hz_for(uint32_t f)
{
    return 16666666.0 / (2.0 * (double)(16666666 / (2 * f)));
}

// The beeper's changes during the last run, from the prompt on, in ticks
// since the prompt's last byte left.
struct Step {
    double tick;
    double hz;
    uint32_t duty;
};

std::vector<Step> beeper_steps(const SimRun &r)
{
    size_t at = r.out[0].find(PROMPT);
    sim::Time prompt = r.times[0].at(at + PROMPT.size() - 1);
    std::vector<Step> steps;
    for (const sim::BeeperChange &c : sim::machine().beeper.history())
        if (c.time >= prompt)
            steps.push_back({(double)(c.time - prompt) / TICK_NS, c.hz(), c.duty});
    return steps;
}

double ticks_between(const Step &a, const Step &b)
{
    return b.tick - a.tick;
}

using Indicators = FreshModule;

TEST_F(Indicators, BeepRepliesAtOnceAndSoundsTwoHundredTicks)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"beep 200\\r\"\nexpect \">\\r\"\nwait 300\n");
    ASSERT_EQ(r.status, 0);
    std::vector<Step> s = beeper_steps(r);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0].hz, hz_for(2600), 1e-6);
    EXPECT_NEAR(s[0].hz, 2600.10, 0.01);
    EXPECT_EQ(s[1].hz, 0);
    // Started between two ticks, ended by the 200th.
    double length = ticks_between(s[0], s[1]);
    EXPECT_GT(length, 199);
    EXPECT_LE(length, 200);
    // The reply left long before the tone stopped.
    double reply = ms_at(r, ">\r", r.out[0].find(PROMPT) + PROMPT.size()) - ms_at(r, PROMPT);
    EXPECT_LT(reply, 5);
}

TEST_F(Indicators, BeepwRepliesWhenTheToneEnds)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"beepw 200\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    std::vector<Step> s = beeper_steps(r);
    ASSERT_EQ(s.size(), 2u);
    double length = ticks_between(s[0], s[1]);
    EXPECT_GT(length, 199);
    EXPECT_LE(length, 200);
    size_t prompt_end = r.out[0].find(PROMPT) + PROMPT.size();
    size_t reply_end = r.out[0].find(">\r", prompt_end) + 1;
    double after_off_ns = (double)r.times[0][reply_end] - (double)(s[1].tick * TICK_NS) -
                          (double)r.times[0][prompt_end - 1];
    // The two reply bytes take 0.174 ms at 115200 baud.
    EXPECT_GT(after_off_ns, 0.17e6);
    EXPECT_LT(after_off_ns, 0.3e6);
}

TEST_F(Indicators, BeepZeroSilencesALongBeep)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"beep 5000\\r\"\nwait 50\nsend \"beep 0\\r\"\n"
                          "expect \">\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0);
    std::vector<Step> s = beeper_steps(r);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].hz, 0);
    EXPECT_LT(ticks_between(s[0], s[1]), 60);
}

TEST_F(Indicators, WarbleAlternatesEveryFourTicksForASecond)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"al 2 1000\\r\"\nexpect \">\\r\"\nwait 1100\n"
                          "send \"beep 20\\r\"\nexpect \">\\r\"\nwait 50\n");
    ASSERT_EQ(r.status, 0);
    std::vector<Step> s = beeper_steps(r);
    // On at beepFreq, 250 changes, off; then the plain beep, on and off.
    ASSERT_EQ(s.size(), 1u + 250u + 1u + 2u);
    EXPECT_NEAR(s[0].hz, hz_for(2600), 1e-6);
    for (size_t i = 1; i <= 250; i++) {
        EXPECT_NEAR(s[i].hz, hz_for(i % 2 ? 3100 : 2600), 1e-6) << "change " << i;
        if (i > 1) {
            EXPECT_NEAR(ticks_between(s[i - 1], s[i]), 4, 1e-3) << "change " << i;
        }
    }
    EXPECT_EQ(s[251].hz, 0);
    double length = ticks_between(s[0], s[251]);
    EXPECT_GT(length, 999);
    EXPECT_LE(length, 1000);
    // The alarm ended with its beep: the next beep is one plain tone.
    EXPECT_NEAR(s[252].hz, hz_for(2600), 1e-6);
    EXPECT_EQ(s[253].hz, 0);
}

TEST_F(Indicators, AlarmTypesStepAtTheirPace)
{
    struct Case {
        const char *cmd;
        double first_hz;   // the first alarm step
        double second_hz;   // 0: the step switches the tone off
        double step_ticks;
    };
    const Case cases[] = {
        {"al 1 200", hz_for(3350), 0, 16},
        {"al 3 1000", hz_for(2986), hz_for(2600), 251},
    };
    for (const Case &c : cases) {
        freshBench();   // each case on a fresh bench
        SimRun r = run_script(std::string("expect \">\\r\"\nsend \"") + c.cmd +
                              "\\r\"\nexpect \">\\r\"\nwait 1100\n");
        ASSERT_EQ(r.status, 0) << c.cmd;
        std::vector<Step> s = beeper_steps(r);
        ASSERT_GE(s.size(), 4u) << c.cmd;
        EXPECT_NEAR(s[1].hz, c.first_hz, 1e-6) << c.cmd;
        EXPECT_NEAR(s[2].hz, c.second_hz, 1e-6) << c.cmd;
        EXPECT_NEAR(ticks_between(s[1], s[2]), c.step_ticks, 1e-3) << c.cmd;
        EXPECT_EQ(s.back().hz, 0) << c.cmd;
    }
}

TEST_F(Indicators, RepeatingBeepCyclesOneTickLongerThanAsked)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"rb 100 400\\r\"\nexpect \">\\r\"\nwait 1600\n"
                          "send \"rb 0 0\\r\"\nexpect \">\\r\"\nwait 1000\n");
    ASSERT_EQ(r.status, 0);
    std::vector<Step> s = beeper_steps(r);
    // Three full cycles and a half, then silence for good.
    ASSERT_GE(s.size(), 6u);
    for (size_t i = 1; i + 1 < s.size(); i++) {
        bool off_phase = s[i].hz == 0;
        if (i > 1) {
            EXPECT_NEAR(ticks_between(s[i], s[i + 1]), off_phase ? 401 : 101, 1e-3) << i;
        }
    }
    EXPECT_EQ(s.back().hz, 0);
    EXPECT_LT(s.back().tick, 1700);
}

TEST_F(Indicators, FrequencyWithZeroLowBitsBeepsInSilence)
{
    SimRun r =
        run_script("expect \">\\r\"\nsend \"bfs 65536\\r\"\nexpect \">\\r\"\n"
                   "send \"beepw 100\\r\"\nexpect \">\\r\"\nsend \"bfs 65537\\rbeep 10\\r\"\n"
                   "expect \">\\r>\\r\"\nwait 20\n");
    ASSERT_EQ(r.status, 0);
    std::vector<Step> s = beeper_steps(r);
    // Only the 1 Hz tone of 65537 sounds; beepw still waited its 100 ms.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0].hz, 1.0, 1e-6);
    size_t first = r.out[0].find(">\r", r.out[0].find(PROMPT) + PROMPT.size());
    size_t second = r.out[0].find(">\r", first + 2);
    double wait_ms = (double)(r.times[0][second] - r.times[0][first]) / 1e6;
    EXPECT_GT(wait_ms, 97);
    EXPECT_LT(wait_ms, 100);
}

TEST_F(Indicators, VolumeDutyFollowsVolumeAndCeiling)
{
    struct Case {
        const char *cmds;
        uint32_t duty;
    };
    const Case cases[] = {
        {"", 80},   // default 200 of 255: 80 of 102
        {"bvs 10\\r", 4},
        {"bvs +300\\r", 102},
        {"bvs -300\\r", 0},
        {"bMaX 128\\rbvs 200\\r", 40},   // 128 x 200 / 255 = 100 -> 40 of 102
        {"bMaX 384\\rbvs 255\\r", 51},   // the ceiling takes the low 8 bits
    };
    for (const Case &c : cases) {
        freshBench();   // each case on a fresh bench
        SimRun r = run_script(std::string("expect \">\\r\"\nsend \"") + c.cmds +
                              "bv\\r\"\nexpect \"\\r>\\r\" 3000\nwait 5\n");
        ASSERT_EQ(r.status, 0) << c.cmds;
        EXPECT_EQ(sim::machine().beeper.state().duty, c.duty) << c.cmds;
        EXPECT_EQ(sim::machine().beeper.state().period, 102u) << c.cmds;
    }
}

TEST(Brightness, DutyBetweenTheOffCounts)
{
    struct Case {
        uint32_t brite, maxBrite, minBrite, duty;
    };
    const Case cases[] = {
        {255, 0, 242, 255}, {128, 0, 242, 135}, {0, 0, 242, 13},     {0, 0, 255, 0},
        {255, 200, 10, 55}, {0, 200, 10, 245},  {128, 200, 10, 150}, {7, 9, 9, 246},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZN_Brite_Duty(c.brite, c.maxBrite, c.minBrite), c.duty)
            << c.brite << " " << c.maxBrite << " " << c.minBrite;
}

TEST_F(Indicators, XbbDrivesTheContrastPwm)
{
    struct Case {
        const char *cmds;
        uint8_t duty;
        bool on;
        sim::ContrastPwm::Clock clock;
    };
    const Case cases[] = {
        {"", 255, true, sim::ContrastPwm::LINE_PULSE},
        {"xbbs 0\\r", 13, true, sim::ContrastPwm::LINE_PULSE},
        {"xbbs 128\\rxbl of\\r", 135, false, sim::ContrastPwm::LINE_PULSE},
        {"*pwmIsEnable 0\\rxbbs 0\\rxbl of\\r", 13, true, sim::ContrastPwm::PIXEL},
    };
    for (const Case &c : cases) {
        freshBench();   // each case on a fresh bench
        SimRun r = run_script(std::string("expect \">\\r\"\nsend \"") + c.cmds +
                              "xbb\\r\"\nexpect \"\\r>\\r\" 3000\n");
        ASSERT_EQ(r.status, 0) << c.cmds;
        const sim::ContrastPwm &pwm = sim::machine().contrast;
        EXPECT_EQ(pwm.duty(), c.duty) << c.cmds;
        EXPECT_EQ(pwm.enabled(), c.on) << c.cmds;
        EXPECT_EQ(pwm.clock(), c.clock) << c.cmds;
    }
}

TEST_F(Indicators, PolaritiesOfPanelBacklightAndLeds)
{
    enum { PANEL, DATA, INVERTER, LED };
    struct Case {
        const char *cmds;
        int levels[4];
    };
    const Case cases[] = {
        {"", {0, 0, 1, 1}},   // powered, lit, LED dark
        {"v of\\r", {1, 1, 0, 1}},
        {"v of\\rv on\\r", {0, 0, 1, 1}},
        {"xbl of\\r", {0, 0, 0, 1}},
        {"*invEnaHiTrue 1\\r", {0, 0, 0, 1}},   // on, now at the low level
        {"*invEnaHiTrue 1\\rxbl of\\r", {0, 0, 1, 1}},
        {"led on\\rbv\\r", {0, 0, 1, 0}},   // stays lit through commands
        {"led on\\rled sys\\r", {0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        freshBench();   // each case on a fresh bench
        SimRun r = run_script(std::string("expect \">\\r\"\nsend \"") + c.cmds + "\"\nwait 1500\n");
        ASSERT_EQ(r.status, 0) << c.cmds;
        const sim::Gpio &g = sim::machine().gpio;
        EXPECT_EQ(g.get(OUT_PANEL_POWER), c.levels[PANEL]) << c.cmds;
        EXPECT_EQ(g.get(OUT_LCD_DATA_ENABLE), c.levels[DATA]) << c.cmds;
        EXPECT_EQ(g.get(OUT_INVERTER_ENABLE), c.levels[INVERTER]) << c.cmds;
        EXPECT_EQ(g.get(OUT_STATUS_LED), c.levels[LED]) << c.cmds;
    }
}

}   // namespace
