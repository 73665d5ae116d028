// The line CRC, and the host link's flow control met over the simulated line.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/core/crc16.h"
#include "firmware/core/host_link.h"
#include "sim_run.h"

TEST(CalcCRC, ModbusCheckValues)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CalcCRC(digits, 0), 0xFFFF);
    EXPECT_EQ(CalcCRC(digits, sizeof digits), 0x4B37);
    const uint8_t cr[] = {'\r'};
    // A bitwise CRC-16/MODBUS of a lone CR, worked by hand from the polynomial.
    uint16_t crc = 0xFFFF;
    crc ^= '\r';
    for (int i = 0; i < 8; i++)
        crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    EXPECT_EQ(CalcCRC(cr, 1), crc);
}

// ---------------------------------------------------------------------------
// Flow control over the simulated line. A script's `send` ignores the
// module's XOFF, so a host that stopped is played by sending nothing more.

namespace {

class HostLinkFlow : public FreshModule {};

// A text line of `len` characters before its CR that the module answers
// with ">" alone: text drawn at the origin.
std::string textLine(size_t len, char fill)
{
    std::string head = "t \"";
    std::string tail = "\" 10 10\r";
    return head + std::string(len - head.size() - tail.size() + 1, fill) + tail;
}

std::string quoted(const std::string &bytes)
{
    std::string q;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F) {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            q += hex;
        } else {
            q += (char)c;
        }
    }
    return "\"" + q + "\"";
}

}   // namespace

// Lines pile up behind a wait until XOFF; then the module answers every
// complete one and holds a partial line. A host that honours XOFF sends
// nothing more, so the module must say XON once it has drained, or neither
// side ever moves again.
TEST_F(HostLinkFlow, XonOnceDrainedWhileAPartialLineIsHeld)
{
    std::string lines = "w 100\r";
    for (int i = 0; i < 5; i++)
        lines += textLine(80, (char)('a' + i));
    const std::string partial(69, 'z');
    ASSERT_GT(lines.size() + partial.size(), (size_t)RX_XOFF_LEVEL);
    SimRun r = run_script("expect \">\\r\"\n"
                          "send " + quoted(lines + "t \"" + partial) + "\n"
                          "expect \"\\x13\"\n"
                          "expect \"\\x11\" 1000\n"
                          "send " + quoted("\" 10 10\r") + "\n"
                          "expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    // After the first prompt: XOFF, the six answers, XON, then the seventh.
    size_t first = r.out[0].find(">\r") + 2;
    std::string replies;
    for (int i = 0; i < 6; i++)
        replies += ">\r";
    EXPECT_EQ(r.out[0].substr(first), "\x13" + replies + "\x11>\r")
        << "as sent: " << r.out[0].substr(first);
}

// The host's XOFF holds each reply up to 100 ms; once the module has given
// up on it, it holds nothing more until the host sends XOFF again, and an
// XON lets the reply go at once.
TEST_F(HostLinkFlow, HostXoffHoldsUntilXonOrGivenUp)
{
    const struct {
        const char *before1, *before2;   // sent ahead of the first and second vers
        bool held1, held2;
    } cases[] = {
        {"", "", false, false},
        {"\\x13", "", true, false},
        {"\\x13", "\\x13", true, true},
        {"\\x13\\x11", "", false, false},
        {"", "\\x13\\x11\\x13", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("first after \"") + c.before1 + "\", second after \"" +
                     c.before2 + "\"");
        freshBench();
        SimRun r = run_script(std::string("expect \">\\r\"\n") + "send \"" + c.before1 +
                              "vers\\r\"\nexpect \"\\r>\\r\"\n" + "send \"" + c.before2 +
                              "vers\\r\"\nexpect \"\\r>\\r\"\n");
        ASSERT_EQ(r.status, 0) << r.out[0];
        // From the reply before a vers to its answer: the line's 5 to 8 bytes
        // at 87 us each and the command, or 100 ms more when held.
        size_t first = r.out[0].find("VOXA5");
        size_t second = r.out[0].find("VOXA5", first + 1);
        double gap1 = ms_at(r, "VOXA5", first) - ms_at(r, ">\r");
        double gap2 = ms_at(r, "VOXA5", second) - ms_at(r, ">\r", first);
        EXPECT_EQ(gap1 > 50, c.held1) << gap1 << " ms";
        EXPECT_EQ(gap2 > 50, c.held2) << gap2 << " ms";
        EXPECT_LT(gap1, 105);
        EXPECT_LT(gap2, 105);
    }
}
