// The macro engine, driven from the host port with an image of macros on the
// card: labels, arguments, substitution, variables, nesting, :repeat, the
// touch queue with its notifications, and the listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/content/macro.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_card.h"
#include "tools/voxa-img/image_format.h"

namespace {

// The tests refer to these by number and by text, so changing a line here changes the expected
// echoes below. Macro 4 calls itself to reach the depth limit, macro 8 holds seventeen copies of
// argument 0 to overrun a line, and macro 10 sets i5 to 0 before its wait and to 1 after it, so i5
// tells how far a run got. Macro 9 has no name and is reached by number only.
std::vector<voxaimg::Macro> macros()
{
    return {
        {1, "labels", {"s 0 1", ":a", "t \"A\" 0 0", ":b", "t \"B\" 0 20"}},
        {2, "args", {"t \"`0`\" `1` `2`"}},
        {3, "vars", {"t \"<`i3`|`s1`|`R1:6`|`M`|``>\" 0 0"}},
        {4, "nest", {"m 4"}},
        {5, "fails", {"s 0 1", "nosuchcommand", "s 1 0"}},
        {6, "loop", {"set i1 1", ":repeat"}},
        {7, "touched", {"set i2 7"}},
        {8, "long", {"set s2 \"`0``0``0``0``0``0``0``0``0``0``0``0``0``0``0``0``0`\""}},
        {9, "", {"// a comment line", "set i4 9"}},
        {10, "slow", {"set i5 0", "w 5000", "set i5 1"}},
    };
}

// A card holding VOXA1.BIN with the macros above.
std::vector<uint8_t> card()
{
    static std::vector<uint8_t> image;
    // The image is built on the first call and kept for later tests; an empty vector means it has
    // not been built yet. Callers get a copy, so a test cannot alter the shared one.
    if (!image.empty())
        return image;
    voxaimg::ImageWriter w;
    w.setMacros(macros());
    image = cardOfImage(w.finish());
    return image;
}

class Macros : public FreshModule {
protected:
    SimRun run(const std::string &steps)
    {
        // The card has to be in before the script starts, because the first thing the script does
        // is wait for the prompt. An empty string from insert_image means success.
        EXPECT_EQ(sim::machine().card.insert_image(card()), "");
        return run_script("expect \">\\r\" 20000\n" + steps);
    }
};

}   // namespace

// Lines ahead of the first label run whichever label is asked for; then only the named section
// runs, up to the next label. So "m 1:a" echoes "s 0 1" and the A line but not the B line. An
// unknown label still runs the leading lines, and the command ends with the normal prompt.
TEST_F(Macros, LabelsPickTheirSection)
{
    struct Case {
        const char *call, *lines;
    };
    const Case cases[] = {
        {"m 1", "s 0 1\r"},
        {"m 1:a", "s 0 1\rt \"A\" 0 0\r"},
        {"m labels:b", "s 0 1\rt \"B\" 0 20\r"},
        {"m 1:c", "s 0 1\r:label not found\r"},
    };
    for (const Case &c : cases) {
        SimRun r = run(std::string("send \"*macdebug 2\\r\"\nexpect \">\\r\"\nsend \"") + c.call +
                       "\\r\"\nexpect \">\\r\" 2000\n");
        ASSERT_EQ(r.status, 0) << c.call << ": " << r.error << r.out[0];
        // From here to the end of the loop body this local hides the fixture's run(), so the
        // script has to be run before it. The header searched for is 30 characters long including
        // its CR, which is the 30 skipped below.
        size_t run = r.out[0].find(":Running Macro 1 (labels)... \r");
        ASSERT_NE(run, std::string::npos) << c.call;
        std::string echoed = r.out[0].substr(run + 30);
        // Cutting at the last prompt leaves just the echoed macro lines.
        EXPECT_EQ(echoed.substr(0, echoed.rfind(">\r")), c.lines) << c.call;
    }
}

TEST_F(Macros, ArgumentsAreCutToEightCharacters)
{
    // Debug level 2 echoes each line after substitution, which is how these tests see what a macro
    // really executed.
    SimRun r = run("send \"*macdebug 2\\r\"\nexpect \">\\r\"\n"
                   "send \"m 2 \\\"ABCDEFGH\\\" 10 20\\r\"\nexpect \">\\r\"\n"
                   "send \"m args \\\"ABCDEFGHIJK\\\" 30 40\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // The quotes around the first argument are not part of its value: the ones in the echoed line
    // come from the macro's own text.
    EXPECT_NE(r.out[0].find("( Args: \"ABCDEFGH\" \"10\" \"20\" )\rt \"ABCDEFGH\" 10 20\r"),
              std::string::npos)
        << r.out[0];
    EXPECT_NE(r.out[0].find("t \"ABCDEFGH\" 30 40\r"), std::string::npos) << r.out[0];
}

TEST_F(Macros, VariablesAndTokens)
{
    // mpush 1 appends to s1 and mpop 1 2 drops two characters: "abc" becomes "abcdef", then
    // "abcd". Without an index, mpush fills the string that `M` reads. The refused "set i10 1"
    // shows that an index of 10 is out of range.
    SimRun r = run("send \"set i3 42\\r\"\nexpect \">\\r\"\n"
                   "send \"set s1 \\\"abc\\\"\\r\"\nexpect \">\\r\"\n"
                   "send \"mpush 1 \\\"def\\\"\\r\"\nexpect \">\\r\"\n"
                   "send \"mpop 1 2\\r\"\nexpect \">\\r\"\n"
                   "send \"mpush \\\"xy\\\"\\r\"\nexpect \">\\r\"\n"
                   "send \"set i10 1\\r\"\nexpect \"!\\r\"\n"
                   "send \"*macdebug 2\\r\"\nexpect \">\\r\"\n"
                   "send \"m 3\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    size_t at = r.out[0].find("t \"<42|abcd|");
    ASSERT_NE(at, std::string::npos) << r.out[0];
    // The matched text is 12 characters long, so the single digit from `R1:6` sits at offset 12
    // and the rest starts at 13. There the doubled backquote has come out as one.
    char die = r.out[0][at + 12];
    EXPECT_TRUE(die >= '1' && die <= '6') << die;
    EXPECT_EQ(r.out[0].substr(at + 13, 10), "|xy|`>\" 0 ");
}

// Macro 4's only line calls macro 4 again. The fifth start is refused, and that failure travels
// back through the four open runs to the host as "!".
TEST_F(Macros, NestingStopsAtFourLevels)
{
    SimRun r = run("send \"*macdebug 1\\r\"\nexpect \">\\r\"\n"
                   "send \"m 4\\r\"\nexpect \"!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_NE(r.out[0].find(":maximum macro depth of 4 exceeded\r"), std::string::npos);
    // Four runs started, each echoed once.
    size_t runs = 0;
    // Stepping p past each match keeps find from returning the same one forever.
    for (size_t p = 0; (p = r.out[0].find(":Running Macro 4", p)) != std::string::npos; p++)
        runs++;
    EXPECT_EQ(runs, 4u);
}

// Macro 5 fails because of its unknown second line. Index 11 is one past the ten macros on the
// card. Macro 9 shows that a comment line does no harm when run, yet is stored and listed.
TEST_F(Macros, FailuresAndNames)
{
    SimRun r = run("send \"m 5\\r\"\nexpect \"!\\r\"\n"
                   "send \"m 99\\r\"\nexpect \"!\\r\"\n"
                   "send \"m nosuch\\r\"\nexpect \":Macro name not found\\r!\\r\"\n"
                   "send \"m 1:9\\r\"\nexpect \":label cannot begin with a digit\\r!\\r\"\n"
                   "send \"m 9\\r\"\nexpect \">\\r\"\n"
                   "send \"lsmac 11\\r\"\nexpect \":index outside valid range\\r!\\r\"\n"
                   "send \"lsmac 9\\r\"\n"
                   "expect \"    Macro Definition\\r    #9:\\r    '// a comment line'\\r"
                   "    'set i4 9'\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
}

// This calls run_script directly because the fixture's run() would insert the card.
TEST_F(Macros, NoImageNoNames)
{
    // No card: names cannot be looked up, lsmac has no image to list.
    SimRun r = run_script(
        "expect \">\\r\" 20000\n"
        "send \"m title\\r\"\nexpect \":Macro external memory record not found\\r!\\r\"\n"
        "send \"lsmac\\r\"\nexpect \"external memory invalid (found FFFF, expected "
        "FEEB).\\r!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
}

// An image whose meta-table marker is spoilt keeps its macros but has lost
// their names: the verbose run header asks for the name as lsmac does, so
// both send the complaint (no line end of its own) and go on without a name.
TEST_F(Macros, LostNamesAreReportedByTheRunHeaderAsByTheListing)
{
    voxaimg::ImageWriter w;
    w.setMacros(macros());
    std::vector<uint8_t> bin = w.finish();
    auto rd32 = [&bin](size_t at) {
        return (uint32_t)bin[at] | bin[at + 1] << 8 | bin[at + 2] << 16 | (uint32_t)bin[at + 3] << 24;
    };
    // Record 0 is the macro table: its offset and macro count, the marker
    // after the count's 8-byte entries.
    ASSERT_EQ(bin[8], 3);
    size_t marker = rd32(12) + 8 * (size_t)rd32(16);
    ASSERT_EQ(bin[marker] | bin[marker + 1] << 8, voxaimg::kMetaMarker);
    bin[marker] = 0x5A;
    ASSERT_EQ(sim::machine().card.insert_image(cardOfImage(bin)), "");
    SimRun r = run_script(
        "expect \">\\r\" 20000\n"
        "send \"*macdebug 2\\r\"\nexpect \">\\r\"\n"
        "send \"m 1\\r\"\n"
        "expect \":Macro meta table not loaded\\r:Running Macro 1... \\rs 0 1\\r>\\r\"\n"
        "send \"lsmac 1\\r\"\n"
        "expect \":Macro meta table not loaded    #1:\\r    's 0 1'\\r\"\n");
    EXPECT_EQ(r.status, 0) << r.error << r.out[0];
}

TEST_F(Macros, OverlongSubstitutionIsLeftOut)
{
    // Seventeen copies of an 8-character argument do not fit a 128-character
    // line: the copies that would overflow are left out whole, and so is the
    // closing quote, so the line fails.
    SimRun r = run("send \"*macdebug 2\\r\"\nexpect \">\\r\"\n"
                   "send \"m 8 ABCDEFGH\\r\"\nexpect \"!\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    size_t at = r.out[0].find("set s2 \"");
    ASSERT_NE(at, std::string::npos);
    std::string line = r.out[0].substr(at, r.out[0].find('\r', at) - at);
    // The opening "set s2 " and its quote take 8 characters, and 15 copies add 120, which makes
    // exactly 128; a sixteenth would need 136.
    EXPECT_EQ(line.size(), 8u + 15 * 8) << line;   // 15 whole copies fill the line
}

// The macro never ends by itself, so the prompt after ESC CR proves the loop was broken, and the
// vers reply that the host port takes commands again.
TEST_F(Macros, RepeatRunsUntilEscape)
{
    SimRun r = run("send \"m 6\\r\"\nwait 300\nsend \"\\x1b\\r\"\nexpect \">\\r\" 2000\n"
                   "send \"vers\\r\"\nexpect \"VOXA5\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
}

TEST_F(Macros, TouchQueuesAMacroWithNotifications)
{
    SimRun r = run("send \"*macnote 3\\r\"\nexpect \"both\\r>\\r\"\n"
                   "send \"x 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                   "send \"xa 130 p 7 hello there\\r\"\nexpect \">\\r\"\n"
                   "touch 100 100\nwait 300\nrelease\nexpect \"e7\\r\" 1000\n"
                   "send \"lsmac\\r\"\nexpect \"    130 -> press: 7 (hello there)\\r>\\r\"\n"
                   "send \"xaq 130 p /\\r\"\nexpect \">\\r\"\n"
                   "send \"xm 130 0\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // The order matters: the touch report first, then the macro's start and its end.
    EXPECT_NE(r.out[0].find("x130\rm7\re7\r"), std::string::npos) << r.out[0];
}

TEST_F(Macros, EscapeEndsAWaitInsideAMacro)
{
    // ESC CR ends the wait; the macro goes on with its next line.
    SimRun r = run("send \"m 10\\r\"\nwait 200\nsend \"\\x1b\\r\"\nexpect \">\\r\" 1000\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // The macro's reply comes long before its 5 s wait would have ended.
    EXPECT_LT(ms_at(r, ">\r", r.out[0].rfind(">\r")), 2000);
    // Macro 10 clears i5 first, so a 1 can only come from the line after the wait.
    EXPECT_EQ(iMem[5], 1);
}

// Unlike ESC, which lets the macro carry on, a queued release macro ends the run. The current line
// may still last its full 5 s, hence the long 8000 limit on the prompt.
TEST_F(Macros, AReleaseMacroQueuedDuringARunEndsItAndRunsNext)
{
    // A release on hot spot 130 queues macro 7 while macro 10 waits: the run
    // ends after its current line (its last line never runs), then 7 runs.
    SimRun r = run("send \"x 130 0 0 799 479\\r\"\nexpect \">\\r\"\n"
                   "send \"xa 130 r 7\\r\"\nexpect \">\\r\"\n"
                   "send \"set i2 0\\r\"\nexpect \">\\r\"\n"
                   "send \"m 10\\r\"\nwait 300\ntouch 50 50\nwait 150\nrelease\n"
                   "expect \">\\r\" 8000\nwait 200\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // i2 was set to 0 before the run, so the 7 is macro 7's work.
    EXPECT_EQ(iMem[2], 7) << "the release macro ran";
    EXPECT_EQ(iMem[5], 0) << "the interrupted run stopped before its last line";
}

TEST_F(Macros, AButtonSlidOffShowsItsUpImageAgain)
{
    SimRun r = run("send \"bd 5 100 100 5 \\\"OK\\\" 10 20\\r\"\nexpect \">\\r\"\n"
                   "screenshot /dev/null\n");
    ASSERT_EQ(r.status, 0);
    // The framebuffer is indexed row by row, so this is the pixel at x 132, y 150, close to the
    // later touch at 130,150. Its colour with the button up is the reference for the second run.
    uint16_t up = board_lcd_framebuffer()[150 * LCD_XSIZE + 132];
    r = run("send \"bd 5 100 100 5 \\\"OK\\\" 10 20\\r\"\nexpect \">\\r\"\n"
            "touch 130 150\nwait 150\nexpect \"x5\\r\"\nmove 400 400\nwait 200\nrelease\n"
            "wait 200\nsend \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    EXPECT_EQ(board_lcd_framebuffer()[150 * LCD_XSIZE + 132], up) << "the button is up again";
    EXPECT_NE(r.out[0].find("r5\r"), std::string::npos) << "sliding off releases it";
}
