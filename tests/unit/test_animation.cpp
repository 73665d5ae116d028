// Animations, driven from the host port: steps at their yield times in
// virtual time (also while other animations start), run-once and stopping
// scripts, positioning, the store's rules and limits, the listings, the
// host's graphics state kept across passes, and scripts that try to change
// the store under the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/sim_run.h"

namespace {

// Script lines print a marker by moving the origin and asking for it
// ("o N N", then "o" answers "N N").
std::string marker(int n)
{
    return std::to_string(n) + " " + std::to_string(n) + "\r";
}

std::vector<double> timesOf(const SimRun &r, const std::string &text)
{
    std::vector<double> t;
    for (size_t at = r.out[0].find(text); at != std::string::npos; at = r.out[0].find(text, at + 1))
        t.push_back(ms_at(r, text, at));
    return t;
}

int countOf(const SimRun &r, const std::string &text)
{
    return (int)timesOf(r, text).size();
}

// A line to the module and the reply to wait for, as script TEXT: the
// line's quotes are escaped, its backslashes are script escapes.
std::string send(const std::string &line, const std::string &reply = ">\\r")
{
    std::string escaped;
    for (char c : line) {
        if (c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "send \"" + escaped + "\\r\"\nexpect \"" + reply + "\"\n";
}

// An animation that shows marker m, waits `ms`, shows marker m + 1, waits.
std::string twoFrames(int n, int m, int ms)
{
    std::string s;
    for (int k : {m, m + 1}) {
        s += send("ani " + std::to_string(n) + " o " + std::to_string(k) + " " + std::to_string(k));
        s += send("ani " + std::to_string(n) + " o");
        s += send("ani " + std::to_string(n) + " y " + std::to_string(ms));
    }
    return s;
}

constexpr double TICK_MS = 16384 / 16666.666;   // the tick the firmware counts as 1 ms

class Animations : public FreshModule {
protected:
    SimRun run(const std::string &steps)
    {
        SimRun r = run_script("expect \">\\r\" 20000\n" + steps);
        EXPECT_EQ(r.status, 0) << r.error << r.out[0];
        return r;
    }

    // The gaps between successive times, each expected to be `ticks` ticks.
    static void expectGaps(const std::vector<double> &t, int ticks, const char *what)
    {
        ASSERT_GE(t.size(), 3u) << what;
        for (size_t i = 1; i < t.size(); i++)
            EXPECT_NEAR(t[i] - t[i - 1], ticks * TICK_MS, 1.0) << what << " frame " << i;
    }
};

}   // namespace

// Two animations of different periods keep their own yield times, also when
// a text flash starts between their frames.
TEST_F(Animations, StepsComeAtTheirYieldTimes)
{
    SimRun r = run(twoFrames(0, 10, 100) + twoFrames(1, 20, 150) + send("anie 0") + send("anie 1") +
                   "wait 1030\n" + send("tf 2 700 \"x\" 700 0") + "wait 1500\n");
    std::vector<double> a = timesOf(r, marker(10)), b = timesOf(r, marker(20));
    std::vector<double> a1 = timesOf(r, marker(11));
    expectGaps(a, 200, "animation 0");
    expectGaps(a1, 200, "animation 0, second frame");
    expectGaps(b, 300, "animation 1");
    ASSERT_FALSE(a1.empty());
    EXPECT_NEAR(a1[0] - a[0], 100 * TICK_MS, 1.0);
}

TEST_F(Animations, ScriptWithoutYieldRunsOnceMoreThenStops)
{
    SimRun r = run(send("ani 0 o 3 3") + send("ani 0 o") + send("anie 0") + "wait 500\n");
    EXPECT_EQ(countOf(r, marker(3)), 2) << r.out[0];
}

TEST_F(Animations, StopYieldHoldsUntilStartedAgain)
{
    std::string script = send("ani 0 o 4 4") + send("ani 0 o") + send("ani 0 y 20") +
                         send("ani 0 o 5 5") + send("ani 0 o") + send("ani 0 y s");
    SimRun r = run(script + send("anie 0") + "wait 300\n");
    EXPECT_EQ(countOf(r, marker(4)), 1) << r.out[0];
    EXPECT_EQ(countOf(r, marker(5)), 1) << r.out[0];
    r = run(script + send("anie 0") + "wait 300\n" + send("anie 0") + "wait 300\n");
    EXPECT_EQ(countOf(r, marker(4)), 2) << r.out[0];
    EXPECT_EQ(countOf(r, marker(5)), 2) << r.out[0];
}

// anid: step k begins after the k-th mark (a yield line or a 0x80 byte) and
// must end with one; the animation waits there until started.
TEST_F(Animations, AnidPositionsAtAStep)
{
    std::string script = send("ani 0 o 1 1") + send("ani 0 o") + send("ani 0 y 10") +
                         send("ani 0 o 2 2") + send("ani 0 o") + send("ani 0 \\x80") +
                         send("ani 0 o 3 3") + send("ani 0 o") + send("ani 0 y s");
    SimRun r = run(script + send("anid 0 2") + "wait 100\n" + send("anie 0") + "wait 100\n");
    ASSERT_GE(countOf(r, marker(3)), 1) << r.out[0];
    EXPECT_EQ(countOf(r, marker(1)), 0) << r.out[0];
    EXPECT_EQ(countOf(r, marker(2)), 0) << r.out[0];
    // A step that no mark ends is not found: the position stays at the start.
    r = run(script + send("tfd 0 3") + send("anie 0") + "wait 100\n");
    EXPECT_EQ(countOf(r, marker(1)), 1) << r.out[0];
    EXPECT_EQ(countOf(r, marker(2)), 1) << r.out[0];
    // A running animation stops where anid puts it.
    r = run(twoFrames(0, 1, 20) + send("anie 0") + "wait 100\n" + send("anid 0 0") + "wait 200\n");
    size_t stopAt = r.out[0].rfind(">\r");
    EXPECT_EQ(r.out[0].find(marker(1), stopAt), std::string::npos) << r.out[0];
}

TEST_F(Animations, StoreGrowsOnlyAtItsEndAndCloses)
{
    SimRun r = run(send("ani 0 o 6 6") + send("ani 0 o") + send("ani 1 o 7 7") +
                   send("ani 0 y 10", "!\\r") + send("tf", "Free: 2034\\r>\\r") + send("ani 1 o") +
                   send("ani 1 y 30") + send("anie 1") + "wait 100\n" + send("anix 0") +
                   send("tf", "Free: 2035\\r>\\r") + send("ani?", "o 7 7\\ro\\ry 30\\r>\\r") +
                   send("anix 0", "!\\r") + "wait 100\n");
    // Animation 1 ran on from where it was, its script now at the store's start.
    EXPECT_GE(countOf(r, marker(7)), 5) << r.out[0];
}

TEST_F(Animations, TextFlashScriptAndListing)
{
    SimRun r =
        run(send("f 16") + send("S F00 0F0") + send("sc 10 20") + send("tf 3 250 \"Hi\" 5 6") +
            send("tf?", "tm N\\rf 16\\rS ff0000 00ff00\\rta LT\\ro 0 0\\rsc 10 20\\r"
                        "T \\\"Hi\\\" 5 6\\ry 250\\rf 16\\rS 00ff00 00ff00\\rta LT\\r"
                        "o 0 0\\rsc 10 20\\rtm N\\rT \\\"Hi\\\" 5 6\\ry 250\\r\\r>\\r") +
            send("tf 3 100 \"again\"", "!\\r") + send("tf 4 100 no quote", "!\\r") +
            send("tf 10 \"x\"", "!\\r") + send("ani 5 a\\x01z") +
            send("ani?", "y 250\\r\\ra\\\\x01z\\r>\\r") + send("tfx 3") +
            send("tf", "Free: 2044\\r>\\r") + send("tfz", "!\\r"));
}

// Text drawn by the flash after one period, wiped in the background colour
// after the next: the dark pixels of row 106 under the text, read with *FB
// (which takes about 350 ms to send) before, between and after.
TEST_F(Animations, TextFlashShowsAndWipes)
{
    SimRun r = run(send("z") + send("tf 0 1000 \"WWWW\" 100 100") + "wait 500\n" + send("*FB 106") +
                   "wait 500\n" + send("*FB 106") + "wait 800\n" + send("*FB 106"));
    // Each row is 800 values of 4 digits, 799 commas, then the reply.
    const size_t ROW = 800 * 5 - 1;
    std::vector<int> dark;
    for (size_t end = r.out[0].find(">\r"); end != std::string::npos;
         end = r.out[0].find(">\r", end + 1)) {
        if (end < ROW || r.out[0][end - ROW + 4] != ',')
            continue;
        std::string row = r.out[0].substr(end - ROW, ROW);
        int n = 0;
        for (int x = 100; x < 170; x++)
            n += row.substr(5 * x, 4) != "FFFF";
        dark.push_back(n);
    }
    ASSERT_EQ(dark.size(), 3u) << r.out[0];
    EXPECT_EQ(dark[0], 0);
    EXPECT_GT(dark[1], 5);
    EXPECT_EQ(dark[2], 0);
}

TEST_F(Animations, HostGraphicsStateSurvivesPasses)
{
    std::string script = send("ani 0 s 5 2") + send("ani 0 o 300 200") + send("ani 0 p 7") +
                         send("ani 0 f 24") + send("ani 0 ta CB") + send("ani 0 tm X") +
                         send("ani 0 d x") + send("ani 0 t \"z\" 1 1") + send("ani 0 ss") +
                         send("ani 0 y 30");
    SimRun r = run(send("f 16") + send("S 123 456") + send("o 10 20") + send("sc 5 5") +
                   send("ss") + send("*STATE", "\\r>\\r") + script + send("anie 0") + "wait 200\n" +
                   send("*STATE", "\\r>\\r") + send("sr") + send("*STATE", "\\r>\\r") +
                   send("f", "16\\r>\\r"));
    size_t a = r.out[0].find("*STATE:");
    ASSERT_NE(a, std::string::npos);
    std::string before = r.out[0].substr(a, r.out[0].find('\r', a) - a);
    size_t b = r.out[0].find("*STATE:", a + 1), c = r.out[0].find("*STATE:", b + 1);
    ASSERT_NE(c, std::string::npos);
    EXPECT_EQ(r.out[0].substr(b, before.size()), before);
    EXPECT_EQ(r.out[0].substr(c, before.size()), before);   // the script's ss kept out
}

// Lines that would change the store while the engine walks it are refused;
// a script that clears the screen (z) deletes every animation, itself too.
TEST_F(Animations, ScriptsCannotPullTheStoreAway)
{
    SimRun r =
        run(send("ani 1 o 9 9") + send("ani 0 ani 1 o") + send("ani 0 tf 2 \"q\"") +
            send("ani 0 anix 1") + send("ani 0 y 20") + send("anie 0") + "wait 100\n" +
            send("tf", "Free: 2013\\r>\\r") + send("ani 0 z") + send("anie 0") + "wait 100\n" +
            send("tf", "Free: 2048\\r>\\r") + send("anie 0", "!\\r") + send("vers", "VOXA5"));
    (void)r;
}

// Long waits are kept whole and waits below 1 stop; the engine does not
// run early or keep running on its own.
TEST_F(Animations, WaitsOfAnyLength)
{
    SimRun r =
        run(send("ani 0 o 8 8") + send("ani 0 o") + send("ani 0 y 40000") + send("ani 1 o 9 9") +
            send("ani 1 o") + send("ani 1 y 0") + send("anie 0") + send("anie 1") + "wait 39000\n");
    EXPECT_EQ(countOf(r, marker(8)), 1) << r.out[0];
    EXPECT_EQ(countOf(r, marker(9)), 1) << r.out[0];
    r = run(send("ani 0 o 8 8") + send("ani 0 o") + send("ani 0 y 99999999999") + send("anie 0") +
            "wait 5000\n" + send("anis") + "wait 5000\n");
    EXPECT_EQ(countOf(r, marker(8)), 1) << r.out[0];
}

// The store holds 2048 bytes: a line that fits exactly is taken, one byte
// more is refused and changes nothing.
TEST_F(Animations, StoreFillsToItsLastByte)
{
    std::string steps;
    int used = 0;
    const std::string text(110, 'a');
    while (2048 - used > 111 + 111) {
        steps += send("ani 0 " + text);
        used += 111;
    }
    int left = 2048 - used;   // two lines' worth or less
    std::string first(left - 111 - 1, 'b');
    steps += send("ani 0 " + first);
    steps += send("ani 0 " + text + "c", "!\\r");
    steps += send("tf", "Free: 111\\r>\\r");
    steps += send("ani 0 " + text);
    steps += send("tf", "Free: 0\\r>\\r");
    steps += send("ani 1 x", "!\\r") + send("ani 0", "!\\r") + send("tf 1 \"x\"", "!\\r");
    steps += send("anic") + send("tf", "Free: 2048\\r>\\r");
    run(steps);
}
