// The host link end to end on the simulated board: timing, flow control
// thresholds, the aux escape and restarts.
#include <gtest/gtest.h>

#include "ports/sim/control.h"
#include "tests/unit/sim_run.h"

namespace {

using HostLink = FreshModule;
using Machine = FreshModule;
using Script = FreshModule;
using StartScreen = FreshModule;

const std::string PROMPT = "Flash.\r>\r";

TEST_F(HostLink, EmptyLineAnsweredAfterTenMilliseconds)
{
    SimRun r = run_script("expect \">\\r\"\nwait 5\nsend \"\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    double prompt = ms_at(r, PROMPT);
    double reply = ms_at(r, ">\r", r.out[0].find(PROMPT) + PROMPT.size());
    // The CR takes 0.087 ms at 115200 baud and the ">\r" 0.174 ms; the 10 ms
    // are ten ticks of 0.983 ms, the first of them partly gone already.
    double since = reply - prompt - 5;
    ASSERT_GT(prompt, 0) << r.out[0];
    ASSERT_GT(reply, 0) << r.out[0];
    EXPECT_GT(since, 0.26 + 9 * 0.983);
    EXPECT_LT(since, 0.27 + 10 * 0.983);
}

TEST_F(HostLink, HostXoffDelaysReplyByAHundredMilliseconds)
{
    // XOFF and no XON: the reply waits 20 x 5 ms, then goes anyway.
    SimRun held = run_script("expect \">\\r\"\nsend \"\\x13vers\\r\"\nexpect \">\\r\"\n");
    SimRun free = run_script("expect \">\\r\"\nsend \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(held.status, 0);
    ASSERT_EQ(free.status, 0);
    double late = ms_at(held, "VOXA5") - ms_at(held, PROMPT);
    double prompt_free = ms_at(free, "VOXA5") - ms_at(free, PROMPT);
    EXPECT_GT(late - prompt_free, 95);
    EXPECT_LT(late - prompt_free, 100.5);
}

TEST_F(HostLink, RepliesAtLineRate)
{
    // Each byte takes 10 bit times: 86.8 us at 115200 baud, back to back.
    SimRun r = run_script("expect \">\\r\"\nsend \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    size_t v = r.out[0].find("VOXA5");
    ASSERT_NE(v, std::string::npos);
    for (size_t i = v + 1; i < v + 10; i++)
        EXPECT_EQ(r.times[0][i] - r.times[0][i - 1], 86806u);
}

// A comment line of `bytes` bytes, its CR included; answered ">".
std::string commentLine(size_t bytes)
{
    return "//" + std::string(bytes - 3, 'c') + "\\r";
}

// XOFF goes out with the byte that finds more than 384 bytes waiting: the
// 386th of a line still without its CR, not the 385th.
TEST_F(HostLink, XoffWhenMoreThan384BytesWait)
{
    for (size_t n : {385, 386}) {
        SimRun r = run_script("expect \">\\r\"\nsend \"" + std::string(n, 'a') + "\"\nwait 100\n");
        ASSERT_EQ(r.status, 0) << r.error;
        size_t after = r.out[0].find(PROMPT) + PROMPT.size();
        EXPECT_EQ(r.out[0].substr(after), n > 385 ? "\x13" : "") << n << " bytes";
    }
}

// XON at the first look for a line that finds at most 128 bytes waiting, the
// line about to be taken counted. While "w" holds the main loop, two 129-byte lines, a
// padding line and a 6-byte "*IERR" line arrive: 128 or 129 bytes after the
// first two, so 386 or 387 in all, and XOFF goes out on the way. The third
// look then finds 128 or 129 waiting: XON before the padding line's reply,
// or only before the last one's.
TEST_F(HostLink, XonWhenALineIsFoundWith128OrFewerWaiting)
{
    const struct {
        size_t rest;   // bytes of the padding line and "*IERR"
        const char *want;   // all the module sends after the w line
    } cases[] = {
        {128, "\x13>\r>\r>\r\x11>\r#\r"},
        {129, "\x13>\r>\r>\r>\r\x11#\r"},
    };
    for (const auto &c : cases) {
        std::string lines =
            commentLine(129) + commentLine(129) + commentLine(c.rest - 6) + "*IERR\\r";
        SimRun r = run_script("expect \">\\r\"\nsend \"w 300\\r\"\nwait 20\nsend \"" + lines +
                              "\"\nexpect \"#\\r\" 3000\n");
        ASSERT_EQ(r.status, 0) << r.error << r.out[0];
        size_t after = r.out[0].find(PROMPT) + PROMPT.size();
        EXPECT_EQ(r.out[0].substr(after), c.want) << c.rest << " bytes after the long lines";
    }
}

// The aux port becomes the host port when the aux escape character (CR by
// default) arrives three times in a row on it; any other byte in between
// starts the count again. Afterwards port 1 answers and port 0 is the aux
// port.
TEST_F(HostLink, ThreeAuxEscapesInARowSwapThePorts)
{
    const struct {
        const char *aux;
        bool swapped;
    } cases[] = {
        {"\\r\\r", false},     {"\\r\\r\\r", true},   {"x\\r\\r\\r", true},
        {"\\rx\\r\\r", false}, {"\\r\\rx\\r", false},
    };
    for (const auto &c : cases) {
        SimRun r = run_script(std::string("expect \">\\r\"\nsend1 \"") + c.aux +
                              "\"\nwait 20\nsend1 \"vers\\r\"\nsend \"vers\\r\"\nwait 200\n");
        ASSERT_EQ(r.status, 0) << r.error;
        size_t after = r.out[0].find(PROMPT) + PROMPT.size();
        std::string host0 = r.out[0].substr(after), host1 = r.out[1];
        EXPECT_EQ(host1.find("VOXA5 V1.2.0") != std::string::npos, c.swapped) << c.aux << host1;
        EXPECT_EQ(host0.find("VOXA5 V1.2.0") != std::string::npos, !c.swapped) << c.aux << host0;
    }
}

TEST_F(Machine, PowerCycleRestartsFromPowerOn)
{
    SimRun r = run_script(
        "expect \">\\r\"\nsend \"vers\\r\"\nexpect \">\\r\"\nreset\nexpect \"Flash.\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0);
    size_t first = r.out[0].find(PROMPT);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out[0].find(PROMPT, first + 1), std::string::npos);
}

TEST_F(Machine, SameScriptSameBytesAtSameTimes)
{
    const char *script =
        "expect \">\\r\"\nsend \"vers\\r\\rbogus\\r~E9B7vers\\r\"\nexpect \">\\r\"\n"
        "wait 50\nreset\nexpect \">\\r\"\nsend \"vers\\r\"\nexpect \">\\r\"\n";
    SimRun a = run_script(script);
    SimRun b = run_script(script);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.out[0], b.out[0]);
    ASSERT_EQ(a.times[0].size(), b.times[0].size());
    for (size_t i = 0; i < a.times[0].size(); i++)
        EXPECT_EQ(a.times[0][i] - a.start, b.times[0][i] - b.start) << "byte " << i;
}

TEST_F(Script, ExpectTimesOutInVirtualTime)
{
    SimRun plain = run_script("expect \">\\r\"\n");
    SimRun r = run_script("expect \"never\" 300\n");
    EXPECT_EQ(r.status, 1);
    // Nothing but the start-up output, and all of it.
    EXPECT_EQ(r.out[0], plain.out[0]);
}

// A plain expect looks past what it does not want; expect-exact takes
// nothing but its text, and expect-none nothing at all.
TEST_F(Script, ExactAndSilentExpectsFailOnAnyOtherByte)
{
    const std::string boot = "expect \">\\r\"\n";
    // Answered "!": an extra reply before the prompt the last line gets.
    const std::string extra = "send \"x 127 0 0 10 10\\r\"\nsend \"o 0 0\\r\"\n";
    struct Case {
        std::string steps;
        int status;
    } cases[] = {
        {extra + "expect \">\\r\"\n", 0},
        {extra + "expect-exact \">\\r\"\n", 1},
        {extra + "expect-exact \"!\\r>\\r\"\n", 0},
        {extra + "expect-exact \"!\\r>\\r\"\nexpect-none 500\n", 0},
        {extra + "expect-exact \"!\\r\"\nexpect-none 500\n", 1},
        {"send \"o 0 0\\r\"\nexpect-none 500\n", 1},
        // What came after the last match counts, even before the step.
        {"send \"o 0 0\\r\"\nwait 100\nexpect-none 0\n", 1},
        {"expect-none 1000\nexpect1-none 1000\n", 0},
        {"send1 \"x\"\nexpect1-exact \"\" 10\n", -1},   // no empty text
    };
    for (const Case &c : cases) {
        SimRun r = run_script(boot + c.steps);
        if (c.status < 0) {
            EXPECT_NE(r.error.find("needs a non-empty text"), std::string::npos) << c.steps;
            continue;
        }
        EXPECT_EQ(r.status, c.status) << c.steps;
    }
}

TEST_F(Script, ExactExpectFailsAtTheWrongByteAndSilenceLastsItsTime)
{
    sim::Machine &m = sim::machine();
    SimRun r = run_script("expect \">\\r\"\nsend \"x 127 0 0 10 10\\r\"\nexpect-exact "
                          "\">\\r\" 60000\n");
    EXPECT_EQ(r.status, 1);
    // At the "!", not after the minute of its time-out.
    EXPECT_LT((double)(m.now() - r.start) / 1e6, 1000.0);

    SimRun q = run_script("expect \">\\r\"\nexpect-none 300\nsend \"o\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(q.status, 0);
    double prompt = ms_at(q, ">\r"), answer = ms_at(q, ">\r", q.out[0].find(">\r") + 2);
    EXPECT_GE(answer - prompt, 300.0);
}

// The control socket takes the steps that act on the board; the ones that
// wait for or check the module's answers are a script's.
TEST_F(Script, TheControlSocketRefusesWaitsAndExpects)
{
    struct Case {
        const char *line;
        const char *answer;   // the answer starts with it
    } cases[] = {
        {"send \"vers\\r\"", "error: send, wait and expect belong to scripts"},
        {"wait 5", "error: send, wait and expect belong to scripts"},
        {"expect-none 10", "error: send, wait and expect belong to scripts"},
        {"expect1-exact \">\\r\"", "error: send, wait and expect belong to scripts"},
        {"touch 10 10", "ok"},
        {"release", "ok"},
        {"fly away", "error: unknown step 'fly'"},
    };
    for (const Case &c : cases) {
        bool acted = false;
        std::string a = sim::ControlServer::answer(c.line, sim::machine(), 0, acted);
        EXPECT_EQ(a.rfind(c.answer, 0), 0u) << c.line << ": " << a;
        // A refusal names the steps the socket takes, and no step it refuses.
        if (a.rfind("error:", 0) == 0) {
            for (const char *word : {"touch", "card", "trace on|off"})
                EXPECT_NE(a.find(word), std::string::npos) << c.line << ": " << a;
        }
        if (a.rfind("error: unknown", 0) == 0) {
            for (const char *word : {"send", "wait", "expect"})
                EXPECT_EQ(a.find(word), std::string::npos) << c.line << ": " << a;
        }
    }
}

TEST_F(Script, BadLinesAreNamed)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"send vers\n", "test:1: expected a double-quoted text"},
        {"\n# note\nwait\n", "test:3: expected milliseconds"},
        {"send \"\\q\"\n", "test:1: unknown escape \\q"},
        {"send \"abc\n", "test:1: the text has no closing double quote"},
        {"touch 800 10\n", "test:1: the point is off the 800x480 screen"},
        {"jump 3\n", "test:1: unknown step 'jump'"},
        {"expect \">\" 10 20\n", "test:1: unexpected text after the step"},
    };
    for (const Case &c : cases) {
        SimRun r = run_script(c.text);
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << " gave " << r.error;
    }
}

}   // namespace

namespace {

// Drives the module like a script, but pulls the watchdog once the first
// prompt is out.
class WatchdogAfterPrompt : public sim::Frontend {
public:
    explicit WatchdogAfterPrompt(sim::Machine &m) : m_(m) {}
    sim::Time next_event() const override
    {
        return sim::NEVER;
    }
    void advance(sim::Time) override
    {
        if (out.find(">\r") != std::string::npos && !pulled) {
            pulled = true;
            m_.watchdog_restart();
        }
        if (pulled && out.rfind(">\r") != out.find(">\r"))
            m_.request_stop(0);
    }
    void port_output(int, uint8_t b) override
    {
        out += (char)b;
    }
    std::string out;
    bool pulled = false;

private:
    sim::Machine &m_;
};

TEST_F(Machine, WatchdogRestartRunsTheFirmwareAgain)
{
    SimRun plain = run_script("expect \">\\r\"\n");
    sim::Machine &m = sim::machine();
    WatchdogAfterPrompt f(m);
    uint64_t before = m.restarts();
    EXPECT_EQ(m.run(f), 0);
    EXPECT_EQ(m.restarts(), before + 1);
    // The start-up output up to the prompt, twice.
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(f.out, plain.out[0] + plain.out[0]);
}

TEST_F(StartScreen, VersionScreenIsDrawn)
{
    SimRun r = run_script("expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    const uint16_t *fb = sim::machine().lcd.framebuffer();
    // Dark ink on the first text lines, near the top left; white below them.
    int dark = 0, notWhite = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 400; x++)
            dark += fb[y * 800 + x] < 0x4000;
    for (int y = 200; y < 480; y++)
        for (int x = 0; x < 800; x++)
            notWhite += fb[y * 800 + x] != 0xFFFF;
    EXPECT_GT(dark, 500);
    EXPECT_EQ(notWhite, 0);
}

}   // namespace

namespace {

// Live input as the window or the control socket gives it while the
// simulator runs behind the wall clock: the finger goes down between two
// events, and no event says so. The tick's sampler finds it; the idle main
// loop must then wake and report the press, whatever it had said about the
// ticks ahead being quiet.
class SilentFinger : public sim::Frontend {
public:
    explicit SilentFinger(sim::Machine &m) : m_(m) {}
    sim::Time next_event() const override
    {
        return sim::NEVER;
    }
    void advance(sim::Time now) override
    {
        if (!defined_ && out.find(">\r") != std::string::npos) {
            defined_ = true;
            static const char line[] = "xs 200 100 100 300 300\r";
            m_.uart(0).line_send((const uint8_t *)line, sizeof line - 1, now);
            mark_ = out.size();
        }
        if (defined_ && !down_at_ && out.find(">\r", mark_) != std::string::npos &&
            now > pressed_after_) {
            if (pressed_after_ == 0) {
                pressed_after_ = now + 300000000ull;   // a while of nothing first
            } else {
                down_at_ = now;
                m_.finger = sim::Finger{true, 150, 150};
            }
        }
        if (down_at_ && (out.find("x200\r", mark_) != std::string::npos ||
                         now - down_at_ > 2000000000ull))
            m_.request_stop(0);
    }
    void port_output(int, uint8_t b) override
    {
        out += (char)b;
    }
    std::string out;
    sim::Time down_at_ = 0;

private:
    sim::Machine &m_;
    bool defined_ = false;
    size_t mark_ = 0;
    sim::Time pressed_after_ = 0;
};

TEST_F(Machine, FingerThatNoEventAnnouncesIsReported)
{
    sim::Machine &m = sim::machine();
    SilentFinger f(m);
    EXPECT_EQ(m.run(f), 0);
    ASSERT_NE(f.down_at_, 0u) << f.out;
    EXPECT_NE(f.out.find("x200\r"), std::string::npos) << f.out;
}

}   // namespace
