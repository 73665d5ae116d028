// The telnet side of the remote serial port: what a client sends is split
// into data and commands, each command answered with the setting that holds.
#include <gtest/gtest.h>

#include <string>

#include "ports/sim/com_port_telnet.h"

namespace {

using T = sim::ComPortTelnet;

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back((char)c);
    return s;
}

// IAC SB COM-PORT-OPTION cmd value... IAC SE
std::string sub(int cmd, std::initializer_list<int> value)
{
    std::string s = bytes({T::IAC, T::SB, T::OPT_COM_PORT, cmd});
    s += bytes(value);
    return s + bytes({T::IAC, T::SE});
}

const std::string AGREE = bytes({T::IAC, T::WILL, T::OPT_COM_PORT});

struct Fed {
    std::string data, reply;
};

// Feeds `in` one byte at a time (a command split over reads must still be
// understood).
Fed feed(T &t, const std::string &in)
{
    Fed f;
    for (char c : in) {
        uint8_t b = (uint8_t)c, d[1];
        size_t n = t.take(&b, 1, d, f.reply);
        f.data.append((const char *)d, n);
    }
    return f;
}

TEST(ComPortTelnet, CommandsAreAnsweredWithTheSettingThatHolds)
{
    struct Case {
        const char *what;
        std::string in;
        std::string data;   // what goes to the module
        std::string reply;   // what the client gets back
        uint32_t rate;
        bool xon_xoff;
    } cases[] = {
        {"data with a doubled IAC", "ab" + bytes({255, 255}) + "c",
         "ab\xff"
         "c",
         "", 115200, false},
        {"the com port option agreed", AGREE, "", bytes({T::IAC, T::DO, T::OPT_COM_PORT}), 115200,
         false},
        {"an unknown option refused", bytes({T::IAC, T::DO, 1}), "", bytes({T::IAC, T::WONT, 1}),
         115200, false},
        {"a rate set", AGREE + sub(1, {0, 0, 0x25, 0x80}), "",
         bytes({T::IAC, T::DO, 44}) + sub(101, {0, 0, 0x25, 0x80}), 9600, false},
        {"a rate out of range (5000000) keeps the one that holds",
         AGREE + sub(1, {0, 0x4c, 0x4b, 0x40}), "",
         bytes({T::IAC, T::DO, 44}) + sub(101, {0, 1, 0xc2, 0}), 115200, false},
        {"a rate with IAC bytes, doubled both ways", AGREE + sub(1, {0, 0, 255, 255, 255, 255}), "",
         bytes({T::IAC, T::DO, 44}) + sub(101, {0, 0, 255, 255, 255, 255}), 65535, false},
        {"seven data bits: the line has eight", AGREE + sub(2, {7}), "",
         bytes({T::IAC, T::DO, 44}) + sub(102, {8}), 115200, false},
        {"XON/XOFF asked for", AGREE + sub(5, {2}), "", bytes({T::IAC, T::DO, 44}) + sub(105, {2}),
         115200, true},
        {"hardware flow control: there is none", AGREE + sub(5, {3}), "",
         bytes({T::IAC, T::DO, 44}) + sub(105, {1}), 115200, false},
        {"a command before the option is agreed is ignored", sub(1, {0, 0, 0x25, 0x80}) + "x", "x",
         "", 115200, false},
    };
    for (const Case &c : cases) {
        T t;
        t.reset(115200);
        Fed f = feed(t, c.in);
        EXPECT_EQ(f.data, c.data) << c.what;
        EXPECT_EQ(f.reply, c.reply) << c.what;
        EXPECT_EQ(t.rate(), c.rate) << c.what;
        EXPECT_EQ(t.xon_xoff(), c.xon_xoff) << c.what;
    }
}

// Agreeing twice answers once: two ends never answer each other for ever.
TEST(ComPortTelnet, NegotiationAnswersOnlyAChange)
{
    T t;
    t.reset(115200);
    std::string twice = bytes({T::IAC, T::DO, T::OPT_BINARY, T::IAC, T::DO, T::OPT_BINARY});
    EXPECT_EQ(feed(t, twice).reply, bytes({T::IAC, T::WILL, T::OPT_BINARY}));
    EXPECT_EQ(
        feed(t, bytes({T::IAC, T::DONT, T::OPT_BINARY, T::IAC, T::DONT, T::OPT_BINARY})).reply,
        bytes({T::IAC, T::WONT, T::OPT_BINARY}));
}

// A break the client starts is passed on once; the module's bytes reach the
// client with IAC doubled.
TEST(ComPortTelnet, BreakAndOutput)
{
    T t;
    t.reset(115200);
    feed(t, AGREE + sub(5, {5}) + sub(5, {5}));
    EXPECT_TRUE(t.take_break());
    EXPECT_FALSE(t.take_break());
    std::string out;
    for (uint8_t b : {0x41, 0xff, 0x0d})
        T::put(b, out);
    EXPECT_EQ(out, bytes({0x41, 0xff, 0xff, 0x0d}));
}

}   // namespace
