// Bitmap buttons with the built-in images: definition and its messages, the
// touch area, momentary and toggle behaviour, disabled buttons, ssb, and the
// pictures drawn.
#include <gtest/gtest.h>

#include <string>

#include "firmware/board/board.h"
#include "firmware/touch/hotspot.h"
#include "tests/unit/sim_run.h"

namespace {

// Defines buttons through scripted serial commands, touches them in the simulator and checks three
// results: the text sent back, the entry in the hot-spot table and single pixels of the frame
// buffer. run() starts each script by waiting for the prompt, and the checks read the state the
// script leaves behind. A script that ends without a release therefore leaves the button pressed
// for the checks that follow.
uint16_t pixel(int x, int y)
{
    return board_lcd_framebuffer()[y * LCD_XSIZE + x];
}

// Waits for the first prompt with a generous limit, so the steps start only when the module
// accepts commands. Steps must not expect that prompt again.
SimRun run(const std::string &steps)
{
    return run_script("expect \">\\r\" 20000\n" + steps);
}

}   // namespace

TEST_F(FreshModule, ButtonDefinitionMessages)
{
    struct Case {
        const char *line, *answer;
    };
    // The quotes and \r are escaped once more because the text goes inside a quoted script line. A
    // negative type means a disabled button, so the most negative int is tried as a value that
    // cannot be made positive. A type with two states needs two texts and two pairs of text
    // positions; leaving out either gives the state message.
    const Case cases[] = {
        {"bd 5 100 100 1 \\\"OK\\\" 10 20", ">\\r"},
        {"bd 7 0 0 7 \\\"A\\\" 1 1", "Err: invalid <type>\\r!\\r"},
        {"bd 7 0 0 22 \\\"A\\\" 1 1", "Err: invalid <type>\\r!\\r"},
        {"bd 2 0 0 -2147483648 \\\"A\\\" 1 1", "Err: invalid <type>\\r!\\r"},
        {"bd 128 0 0 1 \\\"A\\\" 1 1", "!\\r"},
        {"bd 9 0 0 1 \\\"A\\\"", "Err: missing button arguments\\r!\\r"},
        {"bd 9 0 0 1 10 20", "Err: missing button arguments\\r!\\r"},
        {"bd 9 0 0 2 \\\"A\\\" 1 1 2 2", "Err: missing state arguments\\r!\\r"},
        {"bd 9 0 0 20 \\\"A\\\" \\\"B\\\" 1 1", "Err: missing state arguments\\r!\\r"},
        {"bd 9 0 0 20 \\\"A\\\" \\\"B\\\" 1 1 2 2", ">\\r"},
        // Bitmap numbers that name nothing fall back to the built-in images.
        {"bd 9 0 0 1 \\\"A\\\" 1 1 70 71", ">\\r"},
    };
    for (const Case &c : cases) {
        SimRun r = run(std::string("send \"") + c.line + "\\r\"\nexpect \"" + c.answer + "\"\n");
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.out[0];
    }
    // A failed definition leaves the number undefined.
    SimRun r = run("send \"bd 7 0 0 1 \\\"A\\\" 1 1\\r\"\nexpect \">\\r\"\n"
                   "send \"bd 7 0 0 7 \\\"A\\\" 1 1\\r\"\nexpect \"!\\r\"\n");
    ASSERT_EQ(r.status, 0);
    // Number 7 was defined successfully just before, so this shows that a failed definition also
    // removes the older button.
    EXPECT_EQ(TouchHotSpots[7].type, HS_UNDEFINED);
}

TEST_F(FreshModule, MomentaryButtonAreaPicturesAndReports)
{
    SimRun r = run("send \"bd 5 100 100 1 \\\"OK\\\" 10 20\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    const HotSpot &h = TouchHotSpots[5];
    EXPECT_EQ(h.type, HS_MOMENTARY);
    // The touch area is one pixel wider and taller than the 64x64 picture.
    EXPECT_EQ(h.x0, 100);
    EXPECT_EQ(h.y0, 100);
    EXPECT_EQ(h.x1, 164);
    EXPECT_EQ(h.y1, 164);
    // Column 32 and row 50 of the picture, kept to compare with the pressed image at the same
    // place.
    uint16_t upFace = pixel(132, 150);
    EXPECT_NE(upFace, 0xFFFF) << "the up image is drawn";
    EXPECT_EQ(pixel(170, 150), 0xFFFF) << "nothing right of the picture";

    r = run("send \"bd 5 100 100 1 \\\"OK\\\" 10 20\\r\"\nexpect \">\\r\"\n"
            "touch 130 150\nwait 150\nexpect \"x5\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // The script ended while the touch was still held, so the frame buffer shows the pressed
    // picture.
    EXPECT_NE(pixel(132, 150), upFace) << "the down image shows while pressed";
    // The closing vers gives the script one more prompt to wait for, so the output up to there is
    // collected before the search for a missing x5.
    r = run("send \"bd 5 100 100 4 \\\"OK\\\" 10 20\\r\"\nexpect \">\\r\"\n"
            "touch 130 150\nwait 150\nrelease\nwait 200\nsend \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out[0].find("x5\r"), std::string::npos) << "kind 4 reports only releases";
    EXPECT_NE(r.out[0].find("r5\r"), std::string::npos);
}

TEST_F(FreshModule, ToggleButtonStatesAndSsb)
{
    // ssb 6 2 is refused because a toggle has only states 0 and 1. Without the later ssb 6 1, the
    // second touch would flip 0 to 1 and report s6 1.
    SimRun r = run("send \"bd 6 0 0 21 \\\"OFF\\\" \\\"ON\\\" 5 5 5 5\\r\"\nexpect \">\\r\"\n"
                   "send \"ssb 6 2\\r\"\nexpect \"!\\r\"\n"
                   "touch 30 30\nwait 150\nrelease\nwait 200\n"
                   "send \"ssb 6 1\\r\"\nexpect \">\\r\"\n"
                   "touch 30 30\nwait 150\nrelease\nwait 200\n"
                   "send \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // Kind 21 starts in state 1; a press flips it to 0; ssb 6 1 sets 1
    // without a report; the next press gives 0 again.
    size_t first = r.out[0].find("s6 0\r");
    ASSERT_NE(first, std::string::npos) << r.out[0];
    // Searching from first + 1 demands a second, separate report; the first alone would not do.
    EXPECT_NE(r.out[0].find("s6 0\r", first + 1), std::string::npos) << r.out[0];
    EXPECT_EQ(r.out[0].find("s6 1\r"), std::string::npos) << "ssb sends no report";
}

TEST_F(FreshModule, DisabledButtonWaitsForXe)
{
    SimRun r = run("send \"bd 5 100 100 -1 \\\"OK\\\" 10 20\\r\"\nexpect \">\\r\"\n"
                   "touch 130 150\nwait 150\nrelease\nwait 200\n"
                   "send \"xe 5\\r\"\nexpect \">\\r\"\n"
                   "touch 130 150\nwait 150\nexpect \"x5\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // The script already waited for one x5, so equal first and last positions mean exactly one
    // report, the one after xe.
    EXPECT_EQ(r.out[0].find("x5\r"), r.out[0].rfind("x5\r")) << "no report while disabled";
}
