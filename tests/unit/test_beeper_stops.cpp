// Every way a sound ends leaves the beeper silent with no alarm running, and
// host times that are negative are refused instead of read as 49 days.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/sim_run.h"

namespace {

struct StopCase {
    const char *what;
    const char *steps;   // script lines after the first prompt
};

// Each ends with the sound stopped; 2 s later the tone must be off and must
// not have been switched since.
const StopCase stops[] = {
    {"beep 0 during a timed alarm", "send \"al 2 1000\\r\"\nwait 100\nsend \"beep 0\\r\"\n"},
    {"a timed alarm that ends by itself", "send \"al 2 300\\r\"\nwait 400\n"},
    {"rb 0 0 in the off phase of an alarm repeat",
     "send \"rb 100 400 2\\r\"\nwait 250\nsend \"rb 0 0\\r\"\n"},
    {"al 2 0, then rb 0 0", "send \"al 2 0\\r\"\nwait 50\nsend \"rb 0 0\\r\"\n"},
    {"al 2 0, then a refused al 9 1", "send \"al 2 0\\r\"\nwait 50\nsend \"al 9 1\\r\"\n"},
    {"al 1 0 alone", "send \"al 1 0\\r\"\n"},
    {"al 3 0 alone", "send \"al 3 0\\r\"\n"},
    {"a pulsed alarm ended by a new short beep",
     "send \"al 1 5000\\r\"\nwait 100\nsend \"beep 30\\r\"\n"},
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.what;
}

class BeeperStops : public FreshModule, public ::testing::WithParamInterface<StopCase> {};

}   // namespace

TEST_P(BeeperStops, LeaveTheToneOff)
{
    const StopCase &c = GetParam();
    SimRun r = run_script(std::string("expect \">\\r\"\n") + c.steps + "wait 2000\n");
    ASSERT_EQ(r.status, 0) << r.error;
    sim::Machine &m = sim::machine();
    EXPECT_FALSE(m.beeper.state().tone) << c.what << ": the tone is still on";
    // Nothing switched the tone during the last second.
    sim::Time quietFrom = m.now() - 1000000000;
    for (const sim::BeeperChange &ch : m.beeper.history())
        EXPECT_LT(ch.time, quietFrom) << c.what << ": the tone changed at " << ch.time / 1e6
                                      << " ms (an alarm still running)";
}

INSTANTIATE_TEST_SUITE_P(Sounds, BeeperStops, ::testing::ValuesIn(stops),
                         [](const ::testing::TestParamInfo<StopCase> &i) {
                             return "Case" + std::to_string(i.index);
                         });

TEST_F(FreshModule, NegativeWaitsAreRefused)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"w -5\\r\"\nexpect \"!\\r\" 100\n"
                          "send \"beepw -5\\r\"\nexpect \"!\\r\" 100\n"
                          "send \"w 20\\r\"\nexpect \">\\r\" 100\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
}

// The origin is added to host numbers in wide arithmetic: these lines once
// overflowed a 32-bit sum (the sanitizer build stops on that).
TEST_F(FreshModule, OriginSumsAtTheIntLimits)
{
    SimRun r = run_script(
        "expect \">\\r\"\n"
        "send \"o 2000000000 2000000000\\r\"\nexpect \">\\r\"\n"
        "send \"x 130 2000000000 2000000000 2000000000 2000000000\\r\"\nexpect \">\\r\"\n"
        "send \"o 0 0\\r\"\nexpect \">\\r\"\n"
        "send \"x 131 -2147483648 -2147483648 2147483647 2147483647\\r\"\nexpect \">\\r\"\n"
        "touch 400 240\nwait 200\nrelease\nexpect \"x131\\r\" 500\n"
        "send \"o 2147483000 0\\r\"\nexpect \">\\r\"\n"
        "send \"*tcTimeout 1\\r\"\nexpect \">\\r\" 2000\n"
        "send \"tc\\r\"\nexpect \">\\r\" 20000\n"
        "send \"vers\\r\"\nexpect \"VOXA5\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // The whole-screen hot spot 131 reports presses at the touch.
    EXPECT_NE(r.out[0].find("x131\r"), std::string::npos);
}

// The tick counts a beep down while the main loop starts one. With the tick
// taken between any two board calls (strict interrupts), a tick that ended a
// 1 ms beep between setting its countdown and switching its tone on would
// leave the tone on for good, were the start not made with the tick masked.
TEST_F(FreshModule, ShortBeepsNeverLeaveATone)
{
    sim::Machine &m = sim::machine();
    m.set_strict_irq(true);
    // Beeps 7 ms apart meet the 0.983 ms tick at every phase.
    std::string script = "expect \">\\r\"\n";
    for (int i = 0; i < 5000; i++)
        script += "send \"beep 1\\r\"\nwait 7\n";
    SimRun r = run_script(script);
    m.set_strict_irq(false);
    ASSERT_EQ(r.status, 0) << r.error;
    // A 1 ms beep sounds for one or two ticks, never longer.
    sim::Time on = 0;
    bool sounding = false;
    for (const sim::BeeperChange &ch : m.beeper.history()) {
        if (ch.time < r.start)
            continue;   // earlier tests' sounds
        if (ch.tone && !sounding) {
            on = ch.time;
        } else if (!ch.tone && sounding) {
            EXPECT_LT(ch.time - on, 3000000) << "a beep sounded for " << (ch.time - on) / 1e6
                                             << " ms from " << on / 1e6 << " ms";
        }
        sounding = ch.tone;
    }
    EXPECT_FALSE(sounding) << "a beep's tone outlived its countdown";
}

// The touch trace is shown while the sampler in the tick keeps adding to it
// (sending waits for the port, so the tick runs meanwhile): every record
// comes out once, in order, none lost between two showings. With a steady
// finger each sample run gives its start record, then the published one.
TEST_F(FreshModule, TouchTraceLosesNothingWhileShown)
{
    // Short runs with no hold-off between them: records come faster than
    // they can be sent.
    std::string script = "expect \">\\r\"\nsend \"*tsamp 2\\r\"\nexpect \">\\r\" 3000\n"
                         "send \"*debounce 0\\r\"\nexpect \">\\r\" 3000\n"
                         "send \"*tt\\r\"\nexpect \">\\r\"\ntouch 400 240\n";
    for (int i = 0; i < 30; i++)
        script += "wait 5\nsend \"*tt\\r\"\nexpect \">\\r\"\n";
    SimRun r = run_script(script);
    ASSERT_EQ(r.status, 0) << r.error;
    std::vector<int> codes;
    for (size_t p = 0; (p = r.out[0].find("t ", p)) != std::string::npos; p++) {
        if (p > 0 && r.out[0][p - 1] != '\r')
            continue;
        int x = 0, y = 0, code = 0;
        if (sscanf(r.out[0].c_str() + p, "t %d %d %d", &x, &y, &code) == 3)
            codes.push_back(code);
    }
    ASSERT_GT(codes.size(), 20u) << r.out[0];
    for (size_t i = 1; i < codes.size(); i++)
        EXPECT_NE(codes[i], codes[i - 1])
            << "records " << i - 1 << " and " << i << ": a record between them was lost";
}
