// RS-485 addressed mode from the bus side: the module set to start-of-frame
// '#' and address 3A with *rs485 on port 0, then talked to on port 1 as a bus
// master would; and binary reports and binary macro calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/core/rs485.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_card.h"
#include "tools/voxa-img/image_format.h"

namespace fs = std::filesystem;

namespace {

const std::string VERSION = "VOXA5 V1.2.0 WVGA \"VGG8048_PVLED\"\r";
// A silent command, answered ">" only: marks the end of what a case sent
// (the wait lets any later output show).
const std::string MARK = "send1 \"#3As 0 1\\r\"\nexpect1 \"#FF>\\r\"\nwait 50\n";

// A card whose image holds macro 5, which answers with the version line.
std::vector<uint8_t> macroCard()
{
    static std::vector<uint8_t> image;
    if (!image.empty())
        return image;
    voxaimg::ImageWriter w;
    w.setMacros({{5, "five", {"vers"}}});
    image = cardOfImage(w.finish());
    return image;
}

class Rs485 : public FreshModule {
protected:
    // From power-on on a fresh bench: *rs485 #3A on port 0, the settings
    // saved, then `steps`; traced into `trace` when one is named (the
    // caller closes it).
    static SimRun onBus(const std::string &steps, const std::string &trace = "")
    {
        freshBench();
        if (!trace.empty()) {
            EXPECT_EQ(sim::machine().trace.open(trace), "");
        }
        return run_script("expect \">\\r\"\n"
                          "send \"*rs485 #3A\\r\"\n"
                          "expect \"RS485 Mode SOF 0x23 (#) ADR 3A\\r\"\n"
                          "wait 1000\n" +
                          steps);
    }
};

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Port 0 after the start-up messages: the prompt, then the confirmation.
const std::string SWITCHED = ">\rRS485 Mode SOF 0x23 (#) ADR 3A\r";

// Virtual time in ms at which byte `index` of port 1's output had left.
double leftAt(const SimRun &r, size_t index)
{
    return (double)(r.times[1][index] - r.start) / 1e6;
}

}   // namespace

TEST_F(Rs485, SwitchingOnAnswersOnceOnPortZeroAndNothingMore)
{
    SimRun r = onBus(MARK);
    ASSERT_EQ(r.status, 0) << r.error << r.out[0] << "|" << r.out[1];
    // The confirmation stands for the ">"; from then on port 0 is silent.
    EXPECT_TRUE(endsWith(r.out[0], SWITCHED)) << r.out[0];
    EXPECT_EQ(r.out[1], "#FF>\r");
}

TEST_F(Rs485, FramesAddressedElsewhereOrMalformedAreIgnored)
{
    const std::string V = "#FF" + VERSION;
    struct Case {
        const char *bytes;   // script TEXT sent on port 1 before the mark
        std::string answer;   // port 1's output before the mark's "#FF>\r"
    };
    const Case cases[] = {
        {"#3Avers\\r", V},
        {"#3Bvers\\r", ""},   // another module
        {"#3avers\\r", ""},   // lower case is no address digit
        {"#3\\r", ""},   // too short for an address
        {"#\\r", ""},
        {"3Avers\\r", ""},   // no start of frame
        {"noise#3Avers\\r", V},
        {"#3Bvers#3As 0 1\\r", "#FF>\r"},   // a frame cut short by the next one's start
        {"#3A\\r", "#FF>\r"},   // an empty command
        {"#3Anosuch\\r", "#FF!\r"},
        {"#3Avers\\r\\n", V},
        {"#3Avers\\r#3Bvers\\r#3Avers\\r", V + V},
        // other modules' answers on the bus are frames for address FF
        {"#FF>\\r#FFVOXA5\\r", ""},
        // an unframed binary macro call is addressed to nobody
        {"\\x82M\\x05", ""},
        // nor is a malformed binary command: no "!" on the bus
        {"\\x83", ""},
    };
    for (const Case &c : cases) {
        SimRun r = onBus(std::string("send1 \"") + c.bytes + "\"\nwait 50\n" + MARK);
        ASSERT_EQ(r.status, 0) << c.bytes << ": " << r.error << r.out[1];
        EXPECT_EQ(r.out[1], c.answer + "#FF>\r") << c.bytes;
        EXPECT_TRUE(endsWith(r.out[0], SWITCHED)) << c.bytes << ": port 0 spoke";
    }
}

TEST_F(Rs485, AnOverflowedRingIsNotAnswered)
{
    std::string flood(600, 'x');
    SimRun r = onBus("send1 \"" + flood + "\\r\"\nwait 100\n" + MARK);
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(r.out[1], "#FF>\r");
}

TEST_F(Rs485, AddressedModeSurvivesARestartWithoutPrompt)
{
    SimRun r = onBus("reset\nwait 3000\nsend1 \"#3Avers\\r\"\nexpect1 \"" +
                     std::string("#FFVOXA5 V1.2.0") + "\"\nwait 50\n" + MARK);
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    // After the start-up messages, which go out as they come, the frame's
    // answer; no prompt on either port.
    EXPECT_TRUE(endsWith(r.out[1], "\r#FF" + VERSION + "#FF>\r")) << r.out[1];
    EXPECT_EQ(r.out[1].find("#FF>\r"), r.out[1].size() - 5) << r.out[1];
    EXPECT_TRUE(endsWith(r.out[0], SWITCHED)) << r.out[0];
}

TEST_F(Rs485, OffGoesBackToPlainRepliesOnTheBusPort)
{
    SimRun r = onBus("send1 \"#3A*rs485 off\\r\"\nexpect1 \"#FFRS485 OFF ADR 3A\\r>\\r\"\n"
                     "send1 \"vers\\r\"\nexpect1 \">\\r\"\nwait 20\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(r.out[1], "#FFRS485 OFF ADR 3A\r>\r" + VERSION + ">\r");
}

TEST_F(Rs485, BadAddressDigitChangesNothing)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*rs485 #3a\\r\"\nexpect \"!\\r\"\n"
                          "send \"*rs485 #G0\\r\"\nexpect \"!\\r\"\n"
                          "send \"Q\\r\"\nexpect \"!\\r\"\n"   // Q exists only on the bus
                          "send \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_TRUE(endsWith(r.out[0], ">\r!\r!\r!\r" + VERSION + ">\r")) << r.out[0];
    EXPECT_EQ(r.out[1], "");
}

TEST_F(Rs485, ReportsWaitForTheMastersPoll)
{
    SimRun r = onBus("send1 \"#3Axs 200 0 0 100 100\\r\"\nexpect1 \"#FF>\\r\"\n"
                     "send1 \"#3Axset 200 r\\r\"\nexpect1 \"#FF>\\r\"\n"
                     "touch 50 50\nwait 200\nrelease\nwait 200\n"
                     // nothing went out by itself; Q collects both, without ">"
                     "send1 \"#3AQ\\r\"\nexpect1 \"#FFx200\\r#FFr200\\r\"\nwait 50\n"
                     // nothing held: Q is answered ">"
                     "send1 \"#3AQ\\r\"\nexpect1 \"#FF>\\r\"\n"
                     // a report held before a command goes out ahead of its answer
                     "touch 50 50\nwait 200\n"
                     "send1 \"#3Avers\\r\"\nexpect1 \"VGG8048_PVLED\\\"\\r\"\nwait 50\n"
                     // and held reports stand for the ">" of a silent command
                     "release\nwait 200\n"
                     "send1 \"#3As 0 1\\r\"\nexpect1 \"#FFr200\\r\"\nwait 50\n" +
                     MARK);
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(r.out[1], "#FF>\r#FF>\r"
                        "#FFx200\r#FFr200\r"
                        "#FF>\r"
                        "#FFx200\r#FF" +
                            VERSION + "#FFr200\r#FF>\r");
}

TEST_F(Rs485, DiscoveryIsAnsweredInTheAddressSlot)
{
    struct Case {
        const char *adr;
        const char *frame;
        const char *answer;   // "" for silence
        double slotMs;   // (115200 / 115200) ms per step of the low nibble
    };
    const Case cases[] = {
        {"3A", "#?3\\r", "#FFSOF23ADR3A\r", 10},
        {"30", "#?3\\r", "#FFSOF23ADR30\r", 0},
        {"3F", "#?3\\r", "#FFSOF23ADR3F\r", 15},
        {"4A", "#?3\\r", "", 0},
        {"3A", "#?4\\r", "", 0},
        {"3A", "#?3 and more\\r", "#FFSOF23ADR3A\r", 10},
    };
    const double BYTE_MS = 10.0 / 115200 * 1000;
    for (const Case &c : cases) {
        freshBench();
        std::string confirm = std::string("RS485 Mode SOF 0x23 (#) ADR ") + c.adr + "\r";
        SimRun r = run_script(std::string("expect \">\\r\"\nsend \"*rs485 #") + c.adr +
                              "\\r\"\nexpect \"" + sim::printable(confirm) + "\"\nwait 1000\n" +
                              "send1 \"" + c.frame + "\"\nwait 100\n");
        ASSERT_EQ(r.status, 0) << c.adr << ": " << r.error;
        ASSERT_EQ(r.out[1], c.answer) << c.adr << " " << c.frame;
        if (r.out[1].empty())
            continue;
        // The frame went out 1000 ms after the confirmation had; its CR was in
        // after the frame's bytes. The tick counts the wait in steps of
        // 0.983 ms, its first step partial.
        size_t frameBytes = std::string(c.frame).size() - 1;   // its "\\r" is one byte
        double frameIn = ms_at(r, confirm) + 1000 + (double)frameBytes * BYTE_MS;
        double firstOut = leftAt(r, 0) - BYTE_MS;
        double delay = firstOut - frameIn;
        EXPECT_GE(delay, c.slotMs * 0.983 - 1.0) << c.adr;
        EXPECT_LT(delay, c.slotMs + 1.0) << c.adr;
        // The answer goes out back to back.
        EXPECT_NEAR(leftAt(r, r.out[1].size() - 1) - leftAt(r, 0), 13 * BYTE_MS, 0.01) << c.adr;
    }
}

TEST(Rs485Slot, MillisecondsPerStepFollowPortZerosRate)
{
    struct Case {
        uint8_t adr;
        uint32_t baud;
        uint32_t ms;
    };
    const Case cases[] = {
        {0x3A, 115200, 10}, {0x3A, 9600, 120},
        {0x0F, 1200, 1440}, {0x31, 230400, 0},   // faster than 115200: every slot at once
        {0x30, 9600, 0},    {0x3A, 0, 0},   // no rate: no division by it
    };
    for (const Case &c : cases)
        EXPECT_EQ(rs485SlotDelay(c.adr, c.baud), c.ms) << (int)c.adr << " at " << c.baud;
}

TEST_F(Rs485, DriverIsOnOnlyWhilePortOneSends)
{
    std::string path =
        (fs::temp_directory_path() / ("voxa-rs485-trace-" + std::to_string(getpid()))).string();
    SimRun r = onBus("send1 \"#3Avers\\r\"\nexpect1 \"PVLED\"\nwait 20\n"
                     "send1 \"#3A*binr 1\\r\"\nexpect1 \"on\\r\"\nwait 20\n"
                     "send1 \"#3Axxy 200 0 0 100 100\\r\"\nexpect1 \"#FF>\\r\"\n"
                     "touch 10 10\nwait 200\n"
                     "send1 \"#3AQ\\r\"\nwait 50\n" +   // a binary report: polled out
                     MARK,
                     path);
    sim::machine().trace.close();
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];

    // The driver's on and off times, and when each byte port 1 sent had left
    // (ms in the trace).
    std::vector<std::pair<double, double>> on;
    std::vector<double> bytes;
    std::ifstream f(path);
    std::string line;
    double since = -1;
    while (std::getline(f, line)) {
        double t = 0;
        char dev[32] = {0};
        char what[64] = {0};
        if (sscanf(line.c_str(), "%lf %31s %63[^\n]", &t, dev, what) != 3)
            continue;
        std::string d = dev, w = what;
        if (d == "gpio" && w == "rs485-driver 1") {
            since = t;
        } else if (d == "gpio" && w == "rs485-driver 0") {
            if (since >= 0)
                on.push_back({since, t});
            since = -1;
        } else if (d == "port1" && w.rfind("out ", 0) == 0) {
            bytes.push_back(t);
        }
    }
    std::remove(path.c_str());
    EXPECT_LT(since, 0) << "the driver is left on";
    ASSERT_EQ(bytes.size(), r.out[1].size());

    // Each byte is on the wire inside one on-interval; each interval holds a
    // transmission, starts right before its first byte and ends right after
    // its last stop bit.
    const double BYTE_MS = 10.0 / 115200 * 1000;
    const double SLACK = 0.002;   // the trace's microsecond steps
    size_t next = 0;
    for (auto [from, to] : on) {
        size_t first = next;
        while (next < bytes.size() && bytes[next] <= to + SLACK)
            next++;
        ASSERT_GT(next, first) << "driver on at " << from << " ms with nothing sent";
        EXPECT_GE(bytes[first] - BYTE_MS, from - SLACK);
        EXPECT_LT(bytes[first] - BYTE_MS - from, BYTE_MS);
        EXPECT_GE(to, bytes[next - 1] - SLACK);
        EXPECT_LT(to - bytes[next - 1], BYTE_MS) << "released late";
    }
    EXPECT_EQ(next, bytes.size()) << "bytes sent with the driver off";
}

TEST_F(Rs485, BinaryReportsAndTheirSwitch)
{
    // *binr answers "on" only for 1, yet any non-zero number turns binary on.
    SimRun r = run_script("expect \">\\r\"\n"
                          "send \"xxy 200 0 0 100 100\\r\"\nexpect \">\\r\"\n"
                          "send \"*binr 2\\r\"\nexpect \"off\\r>\\r\"\n"
                          "touch 10 10\nwait 200\nrelease\nwait 200\n"
                          "send \"*binr 0\\r\"\nexpect \"off\\r>\\r\"\n"
                          "touch 10 10\nwait 200\nrelease\nwait 200\n"
                          "send \"*binr 1\\r\"\nexpect \"on\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // The press with its position in binary (16-bit values low byte first),
    // then the same touch as text.
    std::string out = r.out[0];
    size_t at = out.find("off\r>\r");
    ASSERT_NE(at, std::string::npos);
    std::string bin = out.substr(at + 6, 6);
    ASSERT_EQ(bin.size(), 6u) << sim::printable(out);
    EXPECT_EQ(bin.substr(0, 2), "X\xC8");
    int x = (uint8_t)bin[2] | (uint8_t)bin[3] << 8;
    int y = (uint8_t)bin[4] | (uint8_t)bin[5] << 8;
    char text[48];
    snprintf(text, sizeof text, "off\r>\rx200 %d %d\ron\r>\r", x, y);
    EXPECT_EQ(out.substr(at + 12), text) << sim::printable(out);
}

TEST_F(Rs485, BinaryReportsWaitOnTheBusWithTheirZeroBytes)
{
    SimRun r = onBus("send1 \"#3A*binr 1\\r\"\nexpect1 \"#FFon\\r\"\n"
                     "send1 \"#3Axxy 200 0 0 100 100\\r\"\nexpect1 \"#FF>\\r\"\n"
                     "touch 10 10\nwait 200\nrelease\nwait 200\n"
                     "touch 20 20\nwait 200\nrelease\nwait 200\n"
                     "send1 \"#3AQ\\r\"\nwait 50\n" +
                     MARK);
    ASSERT_EQ(r.status, 0) << r.error << sim::printable(r.out[1]);
    // Positions below 256: the high bytes are 0, and go out with the rest.
    const std::string out = r.out[1];
    const std::string before = "#FFon\r#FF>\r";
    ASSERT_EQ(out.size(), before.size() + 9 + 9 + 5) << sim::printable(out);
    EXPECT_EQ(out.substr(0, before.size()), before);
    for (size_t at = before.size(); at < before.size() + 18; at += 9) {
        std::string held = out.substr(at, 9);
        EXPECT_EQ(held.substr(0, 5), "#FFX\xC8") << sim::printable(out);
        EXPECT_EQ(held[6], 0);
        EXPECT_EQ(held[8], 0);
    }
    EXPECT_TRUE(endsWith(out, "#FF>\r"));
}

TEST_F(Rs485, BinaryMacroCallInEveryMode)
{
    EXPECT_EQ(sim::machine().card.insert_image(macroCard()), "");
    // Point to point: the macro's answer, then its reply.
    SimRun r = run_script("expect \">\\r\" 20000\nsend \"\\x82M\\x05\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_TRUE(endsWith(r.out[0], ">\r" + VERSION + ">\r")) << r.out[0];

    // On the bus, inside a frame: the ">" goes out before the macro runs, and
    // the macro's own answer follows with no second ">".
    freshBench();
    EXPECT_EQ(sim::machine().card.insert_image(macroCard()), "");
    r = run_script("expect \">\\r\" 20000\nsend \"*rs485 #3A\\r\"\nexpect \"ADR 3A\\r\"\n"
                   "wait 1000\nsend1 \"#3A\\x82M\\x05\\r\"\nexpect1 \"PVLED\\\"\\r\"\nwait 50\n" +
                   MARK);
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(r.out[1], "#FF>\r#FF" + VERSION + "#FF>\r");
}

TEST_F(Rs485, FailingMacroCallStillGetsItsBang)
{
    // No image: macro 7 does not exist. The early ">" went out, and "!" follows.
    SimRun r = onBus("send1 \"#3Am7\\r\"\nexpect1 \"#FF!\\r\"\nwait 20\n" + MARK);
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(r.out[1], "#FF>\r#FF!\r#FF>\r");
}

TEST_F(Rs485, HighStartOfFrameIsNoBinaryCommand)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*rs485 \\x85\\x30\\x31\\r\"\n"
                          "expect \"ADR 01\\r\"\nwait 1000\n"
                          "send1 \"\\x85\\x30\\x31vers\\r\"\nexpect1 \"PVLED\\\"\\r\"\nwait 20\n"
                          "send1 \"\\x85\\x30\\x32vers\\r\"\nwait 50\n"
                          "send1 \"\\x85\\x30\\x31s 0 1\\r\"\nexpect1 \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << sim::printable(r.out[1]);
    EXPECT_EQ(r.out[1], "\x85"
                        "FF" +
                            VERSION +
                            "\x85"
                            "FF>\r")
        << sim::printable(r.out[1]);
}

// An XOFF on the bus (another module's binary report, the garbage of a
// collision) must not hold this module's answers back: on the bus flow
// control bytes are ignored.
TEST_F(Rs485, FlowControlBytesOnTheBusHoldNothingBack)
{
    auto answerAt = [](const char *before) {
        SimRun r = onBus(std::string("send1 \"") + before + "\"\nwait 5\nsend1 \"#3Avers\\r\"\n" +
                         "expect1 \"" + sim::printable("#FF" + VERSION) + "\" 200\n");
        EXPECT_EQ(r.status, 0) << r.error << r.out[1];
        return r.times[1].empty() ? 0.0 : leftAt(r, 0);
    };
    // As soon after the frame as with a harmless byte before it: no 100 ms
    // wait for an XON that never comes.
    double plain = answerAt("x");
    EXPECT_NEAR(answerAt("\\x13"), plain, 0.01);
}
