// System commands that are about time or arithmetic: temp's conversion and
// formatting, and w.
#include <gtest/gtest.h>

#include "firmware/touch/temperature.h"
#include "tests/unit/sim_run.h"

namespace {

// The last text before the first command is sent; searching from its end finds the reply to w
// instead of the start-up prompt.
const std::string PROMPT = "Flash.\r>\r";

TEST(Temperature, ReadingsToTenthsAndText)
{
    struct Case {
        uint32_t r0, r1;
        int32_t tenths;
        const char *text;
    };
    // With r1 below r0 the difference must be taken as signed: 180 counts either side of -2730
    // give 95 and -5555, the same 2825 apart, so the result rounds toward zero.
    const Case cases[] = {
        {0, 180, 95, "  9.5\r"},      {1000, 1160, -219, "-21.9\r"},
        {0, 0, -2730, "-273.0\r"},    {180, 0, -5555, "-555.5\r"},   // flooring would give -5557
        {0, 4095, 61595, "6159.5\r"},
    };
    for (const Case &c : cases) {
        int32_t t = ZN_Temp_Tenths(c.r0, c.r1);
        EXPECT_EQ(t, c.tenths) << c.r0 << " " << c.r1;
        char buf[24];
        ZN_Temp_Format(buf, sizeof buf, t);
        EXPECT_STREQ(buf, c.text) << c.r0 << " " << c.r1;
    }
}

TEST(Temperature, SignStandsBeforeTheWholeDegrees)
{
    struct Case {
        int32_t tenths;
        const char *text;
    };
    // -5 / 10 is 0 in integer division, which drops the sign, so -0.5 needs it written separately.
    // Padding goes before the sign, to five characters.
    const Case cases[] = {
        {-5, " -0.5\r"}, {5, "  0.5\r"}, {0, "  0.0\r"}, {-10, " -1.0\r"}, {-999, "-99.9\r"},
    };
    for (const Case &c : cases) {
        char buf[24];
        ZN_Temp_Format(buf, sizeof buf, c.tenths);
        EXPECT_STREQ(buf, c.text) << c.tenths;
    }
}

using Wait = FreshModule;

TEST_F(Wait, RepliesAfterOneSecond)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"w 1000\\r\"\nexpect \">\\r\" 3000\n");
    ASSERT_EQ(r.status, 0);
    double wait = ms_at(r, ">\r", r.out[0].find(PROMPT) + PROMPT.size()) - ms_at(r, PROMPT);
    // 1000 ticks of 0.983 ms, after the line's 7 bytes at 115200 baud; the
    // first tick may come at once (the count starts between two ticks).
    EXPECT_GT(wait, 999 * 0.983);
    // The line takes 7 * 10 / 115200 s, about 0.6 ms, which leaves some 1.4 ms for the reply.
    EXPECT_LT(wait, 1000 * 0.983 + 2);
}

TEST_F(Wait, EndsEarlyOnAnEscapeLine)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"w 5000\\r\"\nwait 100\nsend \"\\x1b\\r\"\n"
                          "expect \">\\r!\\r\"\n");
    ASSERT_EQ(r.status, 0);
    size_t after = r.out[0].find(PROMPT) + PROMPT.size();
    // Comparing through to the end of the output also rules out a second prompt.
    EXPECT_EQ(r.out[0].substr(after), ">\r!\r");
    double wait = ms_at(r, ">\r", after) - ms_at(r, PROMPT);
    // Run to its end, the wait would take about 4915 ms.
    EXPECT_GT(wait, 100);
    EXPECT_LT(wait, 103);
}

TEST_F(Wait, OtherLinesDoNotEndIt)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"w 300\\r\"\nwait 50\nsend \"vers\\r\"\n"
                          "expect \"VOXA5\"\n");
    ASSERT_EQ(r.status, 0);
    double wait = ms_at(r, ">\r", r.out[0].find(PROMPT) + PROMPT.size()) - ms_at(r, PROMPT);
    // Had vers ended the wait, the prompt would come near 50 ms, not after 293.9. The script's
    // last expect shows that the line is still answered.
    EXPECT_GT(wait, 299 * 0.983);
}

}   // namespace
