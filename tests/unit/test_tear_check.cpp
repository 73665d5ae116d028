// The tear check: which frames showed part of a drawing and not the rest.
// First against the bare LCD controller, with the frame buffer written at
// chosen points of the scan, as the firmware would write it between two
// steps of the clock; then with the firmware drawing through its commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/sim/tear_check.h"
#include "tests/scenarios/slider_card.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_card.h"

namespace {

constexpr int W = sim::Lcd::XSIZE, H = sim::Lcd::YSIZE;
constexpr uint16_t OLD = 0x1234, NEW = 0xF800, NEWER = 0x07E0;

// The controller with its default timing, watched from its first frame; the
// clock moves only through step(), as the machine moves it. One per case.
struct Bench {
    sim::Trace trace;
    sim::Lcd lcd{trace};
    sim::TearCheck check{trace};
    sim::Time now = 0;

    explicit Bench(bool start = true)
    {
        std::fill(lcd.framebuffer(), lcd.framebuffer() + W * H, OLD);
        if (!start)
            return;
        check.attach(lcd, 0);
        lcd.setup(32, 2, 32, 8, 2, 20, 0);
        step(frame(2));   // a few frames of the old picture first
    }

    void step(sim::Time t)
    {
        EXPECT_GE(t, now);
        now = t;
        lcd.advance(t);
    }
    // Start of the k-th frame after the controller was set up at 0.
    static sim::Time frame(int k)
    {
        return sim::periodic_time(0, (uint64_t)k, 866ull * 510, sim::Lcd::PIXEL_CLOCK_HZ);
    }
    // The instant the scan has sent lines 0..line-1 of the frame from `f`
    // (line 0: the frame start; H: the front porch after the last line).
    sim::Time at_line(sim::Time f, int line) const
    {
        return line == 0 ? f : lcd.line_done(line - 1, f);
    }
    void fill(int first, int last, uint16_t c)
    {
        std::fill(lcd.framebuffer() + first * W, lcd.framebuffer() + (last + 1) * W, c);
    }
    std::vector<uint16_t> glass() const
    {
        return lcd.glass(sim::Lcd::Signals{});
    }
};

}   // namespace

// One drawing at one instant: it tears when the scan is inside the lines it
// changes, and the border is the scan's line.
TEST(TearCheck, ADrawingTearsWhenTheScanIsInsideIt)
{
    struct Case {
        int scan;   // lines already sent when the firmware draws
        int first, last;
        bool tears;
        int late;   // lines that show the change a frame late
    } cases[] = {
        {200, 0, 479, true, 200}, {200, 150, 250, true, 50}, {200, 300, 479, false, 0},
        {200, 0, 150, false, 0},  {0, 0, 479, false, 0},     {H, 0, 479, false, 0},
        {479, 0, 479, true, 479}, {1, 0, 0, false, 0},       {1, 0, 1, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("scan " + std::to_string(c.scan) + ", lines " + std::to_string(c.first) + "-" +
                     std::to_string(c.last));
        Bench b;
        uint64_t before = b.check.frames();
        b.step(b.at_line(Bench::frame(2), c.scan));
        b.fill(c.first, c.last, NEW);
        b.step(Bench::frame(4) + 1);
        EXPECT_EQ(b.check.frames() - before, 2u);
        ASSERT_EQ(b.check.torn_frames(), c.tears ? 1u : 0u);
        if (c.tears) {
            const sim::Tear &t = b.check.tears().at(0);
            EXPECT_EQ(t.frame, Bench::frame(2));
            EXPECT_EQ(t.first, c.first);
            EXPECT_EQ(t.last, c.last);
            EXPECT_EQ(t.line, c.scan);
            EXPECT_EQ(t.late, c.late);
            EXPECT_FALSE(t.start_up);
        }
        EXPECT_EQ(b.glass()[(size_t)c.last * W], NEW) << "two frames later the glass has it all";
    }
}

// Drawing that takes its time, a few lines per line time of the scan:
// drawing up the screen meets the scan coming down; drawing down is
// overtaken by the scan unless it keeps ahead.
TEST(TearCheck, DrawingThatTakesTimeTearsWhereTheScanCrossesIt)
{
    struct Case {
        const char *what;
        int start;   // the line drawn while the scan is at line 0 of the frame
        int per_line;   // lines drawn per line time (negative: upwards)
        int count;
        bool tears;
        int border;
    } cases[] = {
        {"upwards from the bottom", 479, -1, 300, true, 240},
        {"downwards, twice as fast as the scan", 0, 2, 240, false, 0},
        {"downwards at the scan's pace, ahead of it", 10, 1, 400, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        int line = c.start;
        for (int s = 0, drawn = 0; drawn < c.count; s++) {
            b.step(b.at_line(Bench::frame(2), s));
            for (int k = 0; k < std::abs(c.per_line) && drawn < c.count; k++, drawn++) {
                b.fill(line, line, NEW);
                line += c.per_line > 0 ? 1 : -1;
            }
        }
        b.step(Bench::frame(4) + 1);
        ASSERT_EQ(b.check.torn_frames(), c.tears ? 1u : 0u);
        if (c.tears) {
            EXPECT_EQ(b.check.tears()[0].line, c.border);
        }
    }
    // Half the scan's pace from line 200 on: the scan catches up at line 400.
    Bench b;
    for (int s = 0; s < H; s += 2) {
        b.step(b.at_line(Bench::frame(2), s));
        b.fill(200 + s / 2, 200 + s / 2, NEW);
    }
    b.step(Bench::frame(4) + 1);
    ASSERT_EQ(b.check.torn_frames(), 1u);
    EXPECT_EQ(b.check.tears()[0].first, 200);
    EXPECT_EQ(b.check.tears()[0].last, 439);
    EXPECT_EQ(b.check.tears()[0].line, 401);
    EXPECT_EQ(b.check.tears()[0].late, 39);
}

// What is not a tear: drawings apart from each other on either side of the
// scan, a drawing repeated behind the scan after it showed, writes that
// change nothing.
TEST(TearCheck, SeparateRepeatedOrEmptyDrawingsDoNotTear)
{
    Bench b;
    b.step(b.at_line(Bench::frame(2), 5));
    b.fill(10, 20, NEW);   // ahead of the scan: shows in this frame
    b.step(b.at_line(Bench::frame(2), 450));
    b.fill(400, 410, NEW);   // behind it: a frame late, but whole
    b.step(b.at_line(Bench::frame(3), 50));
    b.fill(100, 200, NEW);
    b.step(b.at_line(Bench::frame(3), 300));
    b.fill(100, 200, NEWER);   // all of it again, after the scan showed the first
    b.step(b.at_line(Bench::frame(4), 240));
    std::vector<uint16_t> same(b.lcd.pixels());
    b.fill(0, 479, NEW);
    std::copy(same.begin(), same.end(), b.lcd.framebuffer());   // back within the instant
    b.step(Bench::frame(6) + 1);
    EXPECT_EQ(b.check.torn_frames(), 0u);
    EXPECT_EQ(b.check.frames(), 6u);
    EXPECT_TRUE(b.check.tears().empty());
}

// Two drawings in one frame, the first with the scan above it, the second
// after the scan passed part or all of it (a knob moved twice within a
// frame). What the glass showed in that frame decides: it is one whole
// picture (the buffer before, between or after the drawings) unless one of
// the drawings had the scan inside it, and the check reports exactly those.
TEST(TearCheck, TwoDrawingsInAFrameTearOnlyWhereOneOfThemHadTheScanInside)
{
    struct Drawing {
        int scan, first, last;
    };
    struct Case {
        const char *what;
        Drawing one, two;
        int border;   // the line of the tear, -1 for none
    } cases[] = {
        {"moved down, the second behind the scan", {10, 200, 260}, {300, 220, 280}, -1},
        {"moved up, the second behind the scan", {10, 200, 260}, {300, 180, 240}, -1},
        {"the same lines twice", {10, 100, 200}, {300, 100, 200}, -1},
        {"side by side, ahead and then behind", {8, 223, 227}, {306, 228, 234}, -1},
        {"both ahead of the scan", {10, 100, 200}, {50, 150, 250}, -1},
        {"the second with the scan inside", {10, 100, 150}, {300, 250, 350}, 300},
        {"the first with the scan inside", {150, 100, 200}, {300, 250, 260}, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        const sim::Time f = Bench::frame(2);
        std::vector<std::vector<uint16_t>> pictures{b.lcd.pixels()};
        for (const Drawing &d : {c.one, c.two}) {
            b.step(b.at_line(f, d.scan));
            b.fill(d.first, d.last, pictures.size() == 1 ? NEW : NEWER);
            pictures.push_back(b.lcd.pixels());
        }
        b.step(b.at_line(f, H));   // the frame's last line is out
        const std::vector<uint16_t> shown = b.glass();
        bool whole = std::find(pictures.begin(), pictures.end(), shown) != pictures.end();
        EXPECT_EQ(whole, c.border < 0) << "the glass itself";
        b.step(Bench::frame(4) + 1);
        ASSERT_EQ(b.check.torn_frames(), c.border < 0 ? 0u : 1u);
        if (c.border >= 0) {
            ASSERT_EQ(b.check.tears().size(), 1u);
            EXPECT_EQ(b.check.tears()[0].line, c.border);
        }
        EXPECT_EQ(b.glass(), pictures.back()) << "the frames after show the last picture";
    }
}

// The glass holds each line as the scan last sent it: a screenshot in the
// middle of a torn frame shows the new picture only where the scan has been
// since the drawing.
TEST(TearCheck, GlassShowsWhatTheScanHasSent)
{
    Bench b;
    b.step(b.at_line(Bench::frame(2), 200));
    b.fill(0, 479, NEW);
    b.step(b.at_line(Bench::frame(2), 300));
    std::vector<uint16_t> g = b.glass();
    EXPECT_EQ(g[199 * W], OLD) << "sent before the drawing";
    EXPECT_EQ(g[200 * W + 799], NEW) << "sent since";
    EXPECT_EQ(g[299 * W], NEW);
    EXPECT_EQ(g[300 * W], OLD) << "not sent yet in this frame";
    b.step(b.at_line(Bench::frame(3), 100));
    g = b.glass();
    EXPECT_EQ(g[99 * W], NEW) << "sent again";
    EXPECT_EQ(g[150 * W], OLD) << "changed behind the scan: not sent since";
    EXPECT_EQ(g[479 * W], NEW);
    // Without the check the glass is the frame buffer at once.
    b.fill(0, 479, NEWER);
    b.check.detach();
    EXPECT_EQ(b.glass()[150 * W], NEWER);
}

// A clock step over many frames (the firmware waited with nothing due):
// the frame drawn in is judged once, the still ones after it count as
// frames, and the glass has caught up.
TEST(TearCheck, AClockStepOverManyFrames)
{
    Bench b;
    b.step(b.at_line(Bench::frame(2), 100));
    b.fill(0, 479, NEW);
    b.step(b.at_line(Bench::frame(9), 10));
    EXPECT_EQ(b.check.torn_frames(), 1u);
    EXPECT_EQ(b.check.frames(), 9u);
    EXPECT_EQ(b.glass()[50 * W], NEW);
}

// A new timing cuts the frame short; that frame is not judged, and the next
// starts from the picture as it is.
TEST(TearCheck, ANewTimingStartsAFreshFrame)
{
    Bench b;
    b.step(b.at_line(Bench::frame(2), 200));
    b.fill(0, 479, NEW);
    b.lcd.set_vtiming(8, 2, 20, b.now);
    EXPECT_EQ(b.glass()[0], NEW);
    uint64_t frames = b.check.frames();
    b.step(b.now + 3 * b.lcd.frame_period() + 1000);
    EXPECT_EQ(b.check.torn_frames(), 0u);
    EXPECT_EQ(b.check.frames() - frames, 3u);
}

// The start-up screen: frames that begin before the firmware takes a command
// line after the controller was off are traced but not counted.
TEST(TearCheck, StartUpIsNotCounted)
{
    Bench b(false);
    uint64_t lines = 0;
    b.check.attach(b.lcd, 0, [&] { return lines; });
    b.step(1000);   // the controller off: starting
    b.lcd.setup(32, 2, 32, 8, 2, 20, b.now);
    sim::Time f = b.now;
    b.step(b.at_line(f, 100));
    b.fill(0, 479, NEW);
    b.step(f + 2 * b.lcd.frame_period() + 1000);
    EXPECT_EQ(b.check.torn_frames(), 0u);
    ASSERT_EQ(b.check.tears().size(), 1u);
    EXPECT_TRUE(b.check.tears()[0].start_up);
    EXPECT_EQ(b.check.frames(), 0u);
    EXPECT_NE(b.check.summary().find("no frame tore"), std::string::npos) << b.check.summary();
    lines = 1;   // the first command line: frames that begin from now on count
    b.step(b.lcd.frame_start(b.now) + b.lcd.frame_period() + 1000);
    EXPECT_EQ(b.check.frames(), 0u) << "the frame it came in began in start-up";
    f = b.lcd.frame_start(b.now);
    b.step(b.at_line(f, 100));
    b.fill(0, 479, OLD);
    b.step(f + 2 * b.lcd.frame_period() + 1000);
    EXPECT_EQ(b.check.torn_frames(), 1u);
    EXPECT_FALSE(b.check.tears().back().start_up);
    EXPECT_NE(b.check.summary().find("1 of 2 frames tore"), std::string::npos) << b.check.summary();
    EXPECT_EQ(b.check.end_of_run(0), sim::TearCheck::TORN_STATUS);
    EXPECT_EQ(b.check.end_of_run(1), 1) << "a failing run keeps its own status";
    // Off again (a restart): the next start-up screen is not counted.
    b.lcd.power_on(false);
    b.step(b.now + 1000);
    b.lcd.setup(32, 2, 32, 8, 2, 20, b.now);
    f = b.now;
    b.step(b.at_line(f, 100));
    b.fill(0, 479, NEW);
    b.step(f + 2 * b.lcd.frame_period() + 1000);
    EXPECT_EQ(b.check.torn_frames(), 1u);
    EXPECT_TRUE(b.check.tears().back().start_up);
}

// ---------------------------------------------------------------------------
// With the firmware drawing

namespace {

class TearCheckModule : public FreshModule {
protected:
    sim::TearCheck check{sim::machine().trace};

    void SetUp() override
    {
        FreshModule::SetUp();
        sim::Machine &m = sim::machine();
        check.attach(m.lcd, m.now(),
                     [&m] { return m.uart0.line_ends_read() + m.uart1.line_ends_read(); });
    }
    void TearDown() override
    {
        check.detach();
        FreshModule::TearDown();
    }
};

const std::string BOOT = "expect \">\\r\" 20000\n";

// Each drawing in a frame of its own, at a phase of the scan that moves on
// by 7 ms each time.
std::string atPhases(const std::string &lines, const std::string &replies)
{
    std::string steps = BOOT;
    for (int i = 0; i < 27; i++) {
        std::string colour = i % 2 ? "F00" : "00F";
        std::string send = lines;
        for (size_t at; (at = send.find("COLOUR")) != std::string::npos;)
            send.replace(at, 6, colour);
        steps += "wait " + std::to_string(30 + i * 7 % 27) + "\nsend \"" + send + "\"\nexpect \"" +
                 replies + "\"\n";
    }
    return steps + "wait 100\n";
}

// A second pair of eyes on the glass, beside the check it is: the lines the
// scan sent in each frame, each as the frame buffer held it when the line
// went out, against every picture the buffer held during that frame. A
// frame whose lines are none of those pictures showed parts of two. Frames
// that begin before the firmware took a command line after a start, and a
// frame cut short by a new timing, are left out as the check leaves them.
class Witness : public sim::TearCheck {
public:
    Witness(sim::Trace &trace, std::function<uint64_t()> host_lines)
        : sim::TearCheck(trace), host_lines_(std::move(host_lines))
    {}
    uint64_t frames = 0, mixed = 0;

    void scan_to(const sim::Lcd &lcd, sim::Time now) override
    {
        sim::TearCheck::scan_to(lcd, now);
        if (!lcd.on()) {
            frame_ = sim::NEVER;
            lines_at_off_ = host_lines_();
            return;
        }
        const std::vector<uint16_t> &fb = lcd.pixels();
        if (frame_ == sim::NEVER)
            begin(lcd.frame_start(now), fb);
        if (fb != pictures_.back())
            pictures_.push_back(fb);   // drawn while the clock stood
        for (;;) {
            bool ended = lcd.frame_start(now) != frame_;
            for (; sent_ < H && (ended || lcd.line_done(sent_, frame_) <= now); sent_++)
                std::copy_n(fb.begin() + sent_ * W, W, shown_.begin() + sent_ * W);
            if (!ended)
                return;
            if (counted_) {
                frames++;
                mixed += std::find(pictures_.begin(), pictures_.end(), shown_) == pictures_.end();
            }
            begin(lcd.frame_start(frame_ + lcd.frame_period() + 1), fb);
        }
    }
    void restarted(const sim::Lcd &lcd, sim::Time now) override
    {
        sim::TearCheck::restarted(lcd, now);
        begin(now, lcd.pixels());
    }

private:
    void begin(sim::Time frame, const std::vector<uint16_t> &fb)
    {
        frame_ = frame;
        sent_ = 0;
        shown_.assign(fb.size(), 0);
        pictures_.assign(1, fb);
        counted_ = host_lines_() != lines_at_off_;
    }

    std::function<uint64_t()> host_lines_;
    uint64_t lines_at_off_ = 0;
    sim::Time frame_ = sim::NEVER;
    int sent_ = 0;
    bool counted_ = false;
    std::vector<uint16_t> shown_;
    std::vector<std::vector<uint16_t>> pictures_;
};

}   // namespace

// The scan wait before drawing the bottom fifth of the screen: whatever the
// phase of the scan when the command comes, the drawing never tears. The
// same fill without the wait tears in nearly every frame it lands in.
TEST_F(TearCheckModule, DrawingAfterTheScanWaitDoesNotTearWithoutItDoes)
{
    SimRun r = run_script(atPhases("wvr 479\\rr 0 380 799 479 1 COLOUR\\r", ">\\r>\\r"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(check.torn_frames(), 0u) << check.summary();
    EXPECT_GT(check.frames(), 27u);
    EXPECT_EQ(sim::machine().lcd.pixels()[479 * W], 0x001F) << "the last fill (blue) was drawn";

    uint64_t frames = check.frames();
    r = run_script(atPhases("r 0 380 799 479 1 COLOUR\\r", ">\\r"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_GT(check.frames(), frames + 27);
    // The bottom fifth is 100 of the 510 lines of a frame.
    EXPECT_GE(check.torn_frames(), 2u) << check.summary();
    uint64_t torn = check.torn_frames();
    r = run_script(atPhases("r 0 0 799 479 1 COLOUR\\r", ">\\r"));
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_GE(check.torn_frames() - torn, 24u) << check.summary();
}

// A fill sent without the wait, caught by a screenshot a few milliseconds
// later: the glass shows the new colour only in the lines scanned since.
TEST_F(TearCheckModule, ScreenshotOfATornFrame)
{
    const double byteNs = 10 * 1e9 / 115200;
    SimRun r = run_script(BOOT + "send \"r 0 0 799 479 1 F00\\r\"\nexpect \">\\r\"\nwait 100\n" +
                          "send \"r 0 0 799 479 1 00F\\r\"\nexpect \">\\r\"\nwait 4\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    sim::Machine &m = sim::machine();
    // The reply leaves one byte time after the fill.
    sim::Time filled = r.times[0][r.out[0].rfind(">\r")] - (sim::Time)byteNs;
    int border = m.lcd.scan_line(filled), now = m.lcd.scan_line(m.now());
    ASSERT_GT(border, 0) << "the fill came in the picture";
    ASSERT_GT(now, border + 10) << "in the same frame, the scan gone on";
    const uint16_t red = 0xF800, blue = 0x001F;
    std::vector<uint16_t> g = m.lcd.glass(sim::panel_signals(m.gpio, m.contrast));
    EXPECT_EQ(g[(size_t)(border - 1) * W], red) << "scanned before the fill";
    EXPECT_EQ(g[(size_t)(border + 1) * W], blue) << "scanned since";
    EXPECT_EQ(g[(size_t)(now - 1) * W], blue);
    EXPECT_EQ(g[(size_t)(now + 1) * W], red) << "not scanned yet in this frame";
    EXPECT_EQ(m.lcd.pixels()[0], blue) << "the frame buffer has it all";
}

// Widgets redrawn more than once within a frame, each redraw after the scan
// wait: a vertical slider dragged, a dial turned, a meter set twice in a
// row. Each redraw lands whole on one side of the scan, so the glass shows
// one whole picture in every frame, however many redraws a frame holds, and
// the check reports none. A fill sent with no wait lands across the scan:
// the glass shows parts of two pictures, and the check reports it.
TEST_F(TearCheckModule, RedrawsInOneFrameTearOnlyWhereTheGlassShowsTwoPictures)
{
    auto dial = [](double deg) {   // the dial knob's centre at an angle
        return std::to_string((int)std::lround(200 + 60 * std::cos(deg * M_PI / 180))) + " " +
               std::to_string((int)std::lround(200 - 60 * std::sin(deg * M_PI / 180)));
    };
    std::string slider = "send \"sl 200 3 100 100 4 0 0 0 0 10 0\\r\"\nexpect \">\\r\"\n"
                         "touch 120 112\nwait 30\n";
    std::string turn = "send \"slc 150 5 100 100 6 1 100 0 0 0 315 225 0 60 30\\r\"\n"
                       "expect \">\\r\"\ntouch " +
                       dial(225) + "\nwait 30\n";
    std::string meter = "send \"md 0 5 100 100 0 0 100 0 45 315 100 100 -5 0 5 0 0 60\\r\"\n"
                        "expect \">\\r\"\n";
    for (int i = 1; i <= 60; i++) {
        slider += "move 120 " + std::to_string(112 + 3 * i) + "\nwait 5\n";
        turn += "move " + dial(225 - 4 * i) + "\nwait 5\n";
    }
    for (int i = 0; i < 12; i++)
        meter += "send \"mv 0 " + std::to_string(8 * i) + "\\rmv 0 " + std::to_string(8 * i + 4) +
                 "\\r\"\nexpect \">\\r>\\r\"\nwait " + std::to_string(7 + 3 * i) + "\n";
    std::string fills;
    for (int i = 0; i < 8; i++)
        fills += "send \"r 0 200 799 479 1 " + std::string(i % 2 ? "F00" : "00F") +
                 "\\r\"\nexpect \">\\r\"\nwait " + std::to_string(30 + 7 * i) + "\n";
    struct Case {
        const char *what;
        std::string steps, last;   // what the run ends with on port 0
        bool tears;
    } cases[] = {
        {"a vertical slider dragged", slider + "release\n", "l200:9", false},
        {"a dial turned", turn + "release\n", "l150:", false},
        {"a meter set twice in a row", meter, ">\r>\r", false},
        {"a fill with no scan wait", fills, ">\r", true},
    };
    sim::Machine &m = sim::machine();
    check.detach();
    auto lines = [&m] { return m.uart0.line_ends_read() + m.uart1.line_ends_read(); };
    Witness w(m.trace, lines);
    w.attach(m.lcd, m.now(), lines);
    // Each from a few phases of the scan.
    for (const Case &c : cases)
        for (int pause = 100; pause < 127; pause += 9) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(pause) + " ms");
            ASSERT_EQ(m.card.insert_image(cardOfImage(slidercard::image())), "");
            uint64_t frames = w.frames, mixed = w.mixed, torn = w.torn_frames();
            SimRun r =
                run_script(BOOT + "wait " + std::to_string(pause) + "\n" + c.steps + "wait 100\n");
            ASSERT_EQ(r.status, 0) << r.error << r.out[0];
            EXPECT_NE(r.out[0].find(c.last), std::string::npos) << r.out[0];
            EXPECT_GT(w.frames, frames + 10);
            EXPECT_EQ(w.mixed > mixed, c.tears) << "the glass itself";
            EXPECT_EQ(w.torn_frames() - torn, w.mixed - mixed) << w.summary();
            m.card.discard();
        }
    w.detach();
}
