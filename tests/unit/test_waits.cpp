// Waits that run inside other waits: each keeps its own end, so a knob
// redraw's scan wait during `w` or a download does not cut either short.
// Run in both interrupt modes: the ordinary one and interrupts taken at every
// board call.
#include <gtest/gtest.h>

#include <string>

#include "firmware/board/board.h"
#include "firmware/core/tick.h"
#include "tests/unit/test_slider.h"

namespace {

// The firmware's millisecond is one tick of timer 1.
const double TICK_MS = (double)TICK_COMPARE * 1000.0 / (double)PERIPHERAL_CLOCK_HZ;

class NestedWaits : public SliderModule {};

TEST_F(NestedWaits, WaitLastsItsTimeWhileAKnobIsDragged)
{
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict interrupts" : "interrupts at waits");
        freshBench();
        sim::machine().set_strict_irq(strict);
        // Slider 200 over x 100..320 at y 100..139; every move redraws the knob
        // after a scan wait.
        std::string steps = send("sl 200 1 100 100 2 0 1 0 0 100 0") +
                            "send \"w 1000\\r\"\ntouch 110 120\nwait 30\n";
        for (int x = 120; x <= 300; x += 20)
            steps += "move " + std::to_string(x) + " 120\nwait 30\n";
        steps += "release\nexpect \">\\r\" 3000\n";
        SimRun r = run(steps);
        ASSERT_EQ(r.status, 0) << r.out[0];
        const std::string out = r.out[0];
        size_t slReply = out.find("\r>\r", out.find("\r>\r") + 1);   // after the first prompt
        ASSERT_NE(slReply, std::string::npos) << out;
        ASSERT_FALSE(reports(out.substr(slReply), 200).empty()) << "the knob moved: " << out;
        double sent = ms_at(r, ">\r", slReply);
        double answered = ms_at(r, ">\r", out.find(">\r", slReply + 3));
        // The wait starts between two ticks: 999 to 1000 tick periods.
        EXPECT_GE(answered - sent, 999 * TICK_MS) << out;
        EXPECT_LT(answered - sent, 1001 * TICK_MS) << out;
    }
}

}   // namespace

// A deadline counts the ticks since it was set, whatever the counter read
// then: across its wrap and for the longest wait a host can ask for.
TEST(Deadline, CountsTicksAcrossTheCountersWrap)
{
    const uint32_t saved = msTicks;
    for (uint32_t start : {0u, 0xFFFFFFF0u, 0x7FFFFFFFu}) {
        for (uint32_t ms : {0u, 1u, 40u, 0xFFFFFFFFu}) {
            SCOPED_TRACE("counter " + std::to_string(start) + ", " + std::to_string(ms) + " ms");
            msTicks = start;
            Deadline d = deadlineIn(ms);
            for (uint32_t k = 0; k <= 64; k++) {
                ASSERT_EQ(deadlineLeft(d), k < ms ? ms - k : 0u) << "after " << k << " ticks";
                ASSERT_EQ(deadlinePassed(d), k >= ms);
                msTicks = msTicks + 1;
            }
        }
    }
    msTicks = saved;
}
