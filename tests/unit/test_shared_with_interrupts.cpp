// State the main loop shares with an interrupt handler: a flag the handler
// sets and the main loop clears is taken in one masked step, flow control on
// the bus stays off for a download too, and the countdowns the main loop
// keeps against the tick's millisecond counter read as the tick's own
// countdowns did. Runs in both interrupt modes where the module runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "firmware/core/tick.h"
#include "tests/unit/sim_run.h"

namespace {

class SharedWithInterrupts : public FreshModule {
protected:
    // `body` on a fresh bench in each interrupt mode: interrupts taken only
    // at waits, and at every board call.
    template <class Body> static void inBothModes(Body body)
    {
        for (bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "strict interrupts" : "interrupts at waits");
            freshBench();
            sim::machine().set_strict_irq(strict);
            body();
        }
    }
};

// A press the sampler sees while *ever is still sending "touched" for an
// earlier one is the next *ever's: the host holds the answer back with XOFF
// and touches the screen meanwhile.
TEST_F(SharedWithInterrupts, PressDuringEverAnswerIsKept)
{
    inBothModes([] {
        SimRun r = run_script("expect \">\\r\"\n"
                              "touch 400 240\nwait 60\nrelease\nwait 200\n"
                              "send \"\\x13*ever\\r\"\nwait 30\n"
                              "touch 400 240\nwait 20\nrelease\n"
                              "expect \"touched\\r>\\r\" 500\nwait 200\n"
                              "send \"*ever\\r\"\nexpect \">\\r\" 500\n");
        ASSERT_EQ(r.status, 0) << r.error << r.out[0];
        const std::string &out = r.out[0];
        size_t first = out.find("touched\r>\r");
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.substr(first), "touched\r>\rtouched\r>\r") << "the second press was lost";
    });
}

// On the bus no flow-control byte goes out: not when a download opens, not
// as it paces the host, and not afterwards when the ring fills up.
TEST_F(SharedWithInterrupts, DownloadOnTheBusSendsNoFlowControl)
{
    inBothModes([] {
        // 300 bytes of every kind, XON and XOFF among them; the first 16 as
        // the module lists them back, each piece of the listing prefixed.
        std::string data, listed;
        for (int i = 0; i < 300; i++) {
            char hex[8];
            unsigned b = (unsigned)(i * 37 + 0x11) & 0xFF;
            snprintf(hex, sizeof hex, "\\x%02X", b);
            data += hex;
            if (i < 16) {
                snprintf(hex, sizeof hex, "#FF %02X", b);
                listed += hex;
            }
        }
        // A line no module takes, long enough for an XOFF off the bus.
        const std::string flood(450, 'q');
        std::string steps = "expect \">\\r\"\n"
                            "send \"*rs485 #3A\\r\"\n"
                            "expect \"RS485 Mode SOF 0x23 (#) ADR 3A\\r\"\nwait 1000\n"
                            "send1 \"#3Abdld 4 1000 300 500\\r\"\nexpect1 \"#FF>\\r\" 500\n";
        steps += "wait 20\nsend1 \"" + data + "\"\nwait 500\n";
        steps += "send1 \"#3A*frd 0x1000\\r\"\nexpect1 \"" + listed + "#FF\\r\" 500\n";
        steps += "send1 \"" + flood + "\"\nwait 200\n";
        steps += "send1 \"\\r#3As 0 1\\r\"\nexpect1 \"#FF>\\r\" 500\nwait 50\n";
        SimRun r = run_script(steps);
        ASSERT_EQ(r.status, 0) << r.error << r.out[1];
        const std::string &bus = r.out[1];
        EXPECT_EQ(bus.find('\x11'), std::string::npos) << "XON on the bus: " << bus;
        EXPECT_EQ(bus.find('\x13'), std::string::npos) << "XOFF on the bus: " << bus;
        EXPECT_NE(bus.find("bytes at 0x00001000:" + listed + "#FF\r"), std::string::npos)
            << "the data as sent: " << bus;
    });
}

}   // namespace

// A countdown kept against the millisecond counter goes down by one a tick
// to 0 and, once read there, stays there: also when the counter comes
// round again to where the countdown was set.
TEST(Countdown, RunsDownAndStaysRunOutAcrossTheWrap)
{
    const uint32_t saved = msTicks;
    for (uint32_t start : {0u, 0xFFFFFFF0u}) {
        for (uint32_t ms : {0u, 1u, 30u}) {
            SCOPED_TRACE("counter " + std::to_string(start) + ", " + std::to_string(ms) + " ms");
            msTicks = start;
            Deadline d = deadlineIn(ms);
            for (uint32_t k = 0; k <= 40; k++) {
                ASSERT_EQ(countdownLeft(d), k < ms ? ms - k : 0u) << "after " << k << " ticks";
                msTicks = msTicks + 1;
            }
            // A whole turn of the counter later: still run out.
            msTicks = start + 1;
            EXPECT_EQ(countdownLeft(d), 0u);
            msTicks = start;
            EXPECT_EQ(countdownLeft(d), 0u);
        }
    }
    msTicks = saved;
}
