// The serial line model on its own: what a receiver at its rate makes of the
// frames on a wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/sim/line.h"

using sim::Frame;
using sim::LineFaults;
using sim::Receiver;
using sim::RxChar;
using sim::Time;
using sim::Wire;

namespace {

// Everything a receiver at `baud` makes of the wire, given all the time it
// needs; `glitches` gets the start bits that did not hold.
std::vector<RxChar> receive_all(Wire &w, uint32_t baud, uint64_t *glitches = nullptr)
{
    Receiver rx(w);
    rx.set_baud(baud);
    std::vector<RxChar> got;
    RxChar c;
    while (rx.take(sim::NEVER - 1, c))
        got.push_back(c);
    if (glitches)
        *glitches = rx.glitches();
    return got;
}

struct Got {
    int byte;
    bool framing;
    bool brk;
};

std::string show(const std::vector<RxChar> &got)
{
    std::string s;
    char buf[48];
    for (const RxChar &c : got) {
        snprintf(buf, sizeof buf, "%s0x%02X%s", s.empty() ? "" : " ", c.byte,
                 c.brk       ? "(break)"
                 : c.framing ? "(framing)"
                             : "");
        s += buf;
    }
    return s;
}

std::string show(const std::vector<Got> &want)
{
    std::vector<RxChar> v;
    for (const Got &g : want)
        v.push_back(RxChar{0, 0, (uint8_t)g.byte, g.framing, g.brk});
    return show(v);
}

}   // namespace

// A character at the receiver's own rate arrives as sent, at the end of its
// stop bit, whatever the rate.
TEST(SimLine, MatchedRatesDeliverEveryByteAtTheEndOfItsFrame)
{
    for (uint32_t baud : {1200u, 9600u, 115200u, 460800u}) {
        Wire w;
        int d = w.add_driver();
        std::vector<uint8_t> all;
        for (int b = 0; b < 256; b++)
            all.push_back((uint8_t)b);
        w.send(d, all.data(), all.size(), baud, 1000);
        std::vector<RxChar> got = receive_all(w, baud);
        ASSERT_EQ(got.size(), 256u) << baud;
        for (int b = 0; b < 256; b++) {
            EXPECT_EQ(got[b].byte, b) << baud;
            EXPECT_FALSE(got[b].framing) << baud;
            EXPECT_EQ(got[b].at, 1000 + (Time)(b + 1) * sim::bit_edge(baud, 10)) << baud;
        }
    }
}

// The whole-frame shortcut and bit sampling must agree: a second driver that
// drives only high levels over the same time forces the receiver to sample.
TEST(SimLine, WholeFramesAndBitSamplingAgree)
{
    LineFaults noise;
    noise.set(0.05, 0, 7);
    for (uint32_t baud : {9600u, 115200u}) {
        Wire quick, sampled;
        int a = quick.add_driver();
        int b = sampled.add_driver();
        int idle = sampled.add_driver();
        Time t = 500;
        for (int i = 0; i < 2000; i++) {
            Frame f = Frame::character((uint8_t)(i * 37), t, baud);
            noise.apply(f);
            quick.drive(a, f);
            sampled.drive(b, f);
            Frame high = f;
            high.levels = UINT32_MAX;
            sampled.drive(idle, high);
            t = f.end() + (Time)(i % 3) * 1000;
        }
        std::vector<RxChar> q = receive_all(quick, baud);
        std::vector<RxChar> s = receive_all(sampled, baud);
        ASSERT_GT(q.size(), 1000u);
        ASSERT_EQ(q.size(), s.size()) << baud;
        for (size_t i = 0; i < q.size(); i++) {
            EXPECT_EQ(q[i].byte, s[i].byte) << i;
            EXPECT_EQ(q[i].framing, s[i].framing) << i;
            EXPECT_EQ(q[i].at, s[i].at) << i;
        }
    }
}

// The decoder's cases: characters sent at one rate to a receiver at another,
// a break, a glitch. The expected bytes follow from where the receiver's
// mid-bit samples fall in the sender's bit slots (slot 0 start, 1-8 data
// least significant first, 9 stop).
TEST(SimLine, ReceiverDecodesWhatAUartWould)
{
    struct Case {
        const char *what;
        uint32_t tx_baud, rx_baud;
        std::vector<uint8_t> sent;
        std::vector<Got> want;
    };
    const Case cases[] = {
        // Half the rate: each sent slot covers two samples. 0x55 drives
        // 0 1 0 1 0 1 0 1 0 1; the samples read 0 0 1 1 0 0 1 1 0 0 (stop
        // low), and from the falling edge of sent slot 6: 0 0 1 1 0 0 1 1
        // and the idle line.
        {"0x55 at 57600 into 115200",
         57600,
         115200,
         {0x55},
         {{0x66, true, false}, {0xE6, false, false}}},
        // Twelve times slower: the whole receiver frame fits in one sent
        // slot. 'A' (0x41) drives 0 1 0 0 0 0 0 1 0 1: three low runs, each
        // a break.
        {"'A' at 9600 into 115200",
         9600,
         115200,
         {'A'},
         {{0, true, true}, {0, true, true}, {0, true, true}}},
        // Three times faster: the samples fall in sent slots 1.5, 4.5, 7.5
        // and then on the idle line. 'A' (0x41) has slot 1 high, so its
        // start bit does not hold; the fall at slot 2 starts a character
        // that samples slots 3, 6 and 9 (0 0 1) and then all ones.
        {"'A' at 115200 into 38400", 115200, 38400, {'A'}, {{0xFE, false, false}}},
        // ' ' (0x20) samples slots 1, 4, 7 (0 0 0) and then all ones.
        {"' ' at 115200 into 38400", 115200, 38400, {' '}, {{0xFC, false, false}}},
        // Slightly off rates still work: 2% slow.
        {"\"OK\" at 112896 into 115200",
         112896,
         115200,
         {'O', 'K'},
         {{'O', false, false}, {'K', false, false}}},
    };
    for (const Case &c : cases) {
        Wire w;
        int d = w.add_driver();
        w.send(d, c.sent.data(), c.sent.size(), c.tx_baud, 10000);
        EXPECT_EQ(show(receive_all(w, c.rx_baud)), show(c.want)) << c.what;
    }
}

TEST(SimLine, BreakIsOneCharacterThenTheLineRecovers)
{
    Wire w;
    int d = w.add_driver();
    w.drive(d, Frame::line_break(0, 9600, 30));   // three character times low
    // Two bit times high (a UART needs the line high to see a start bit).
    uint8_t ok = 'k';
    w.send(d, &ok, 1, 9600, sim::bit_edge(9600, 32));
    std::vector<RxChar> got = receive_all(w, 9600);
    ASSERT_EQ(got.size(), 2u) << show(got);
    EXPECT_TRUE(got[0].brk);
    EXPECT_TRUE(got[0].framing);
    EXPECT_EQ(got[0].byte, 0);
    EXPECT_EQ(got[1].byte, 'k');
    EXPECT_FALSE(got[1].framing);
    EXPECT_EQ(got[1].start, sim::bit_edge(9600, 32));
}

TEST(SimLine, GlitchShorterThanHalfABitStartsNothing)
{
    Wire w;
    int d = w.add_driver();
    // A spike low for one bit time at 8 times the receiver's rate.
    Frame spike;
    spike.start = 0;
    spike.baud = 8 * 9600;
    spike.slots = 1;
    spike.levels = 0;
    w.drive(d, spike);
    uint8_t b = 0x3C;
    w.send(d, &b, 1, 9600, 200000);
    uint64_t glitches = 0;
    std::vector<RxChar> got = receive_all(w, 9600, &glitches);
    ASSERT_EQ(got.size(), 1u) << show(got);
    EXPECT_EQ(got[0].byte, 0x3C);
    EXPECT_EQ(got[0].start, 200000u);
    EXPECT_EQ(glitches, 1u);
}

// Two drivers at once: a 0 from either wins.
TEST(SimLine, WireIsAWiredAnd)
{
    Wire w;
    int a = w.add_driver(), b = w.add_driver();
    uint8_t x = 0x0F, y = 0xF3;
    w.send(a, &x, 1, 115200, 100);
    w.send(b, &y, 1, 115200, 100);
    EXPECT_TRUE(w.level(99));
    EXPECT_FALSE(w.level(100));
    std::vector<RxChar> got = receive_all(w, 115200);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].byte, 0x0F & 0xF3);
    // One driver alone while the other idles: its character comes through.
    w.send(b, &y, 1, 115200, 200000);
    got = receive_all(w, 115200);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].byte, 0xF3);
}

// Nothing is decided before the frames that decide it are on the wire: a
// slow receiver that has seen a start edge waits for its whole frame time,
// and a character the sender adds meanwhile is sampled too.
TEST(SimLine, SlowReceiverSamplesCharactersAddedWhileItWaits)
{
    Wire w;
    int d = w.add_driver();
    Receiver rx(w);
    rx.set_baud(9600);
    uint8_t z = 0;
    w.send(d, &z, 1, 115200, 0);   // low for 9 of its slots: about 78 us
    Time done = rx.next_event();
    EXPECT_EQ(done, sim::bit_edge(9600, 10));
    RxChar c;
    EXPECT_FALSE(rx.take(done - 1, c));
    // At 300 us the sender starts a break long enough to cover the rest.
    w.drive(d, Frame::line_break(300000, 115200, 200));
    ASSERT_TRUE(rx.take(done, c));
    // Samples: start at 52 us low; 156, 260 us idle high; the rest low.
    EXPECT_EQ(c.byte, 0x03);
    EXPECT_TRUE(c.framing);
}

TEST(SimLine, FaultsAreSeededAndMeetTheirRates)
{
    auto run = [](double ber, double drop, uint64_t seed, uint64_t &flips, uint64_t &drops) {
        LineFaults f;
        f.set(ber, drop, seed);
        std::string levels;
        for (int i = 0; i < 20000; i++) {
            Frame fr = Frame::character((uint8_t)i, 0, 115200);
            f.apply(fr);
            levels += std::to_string(fr.levels) + ",";
        }
        flips = f.flips();
        drops = f.drops();
        return levels;
    };
    uint64_t f1, d1, f2, d2, f3, d3;
    std::string a = run(0.01, 0.02, 5, f1, d1);
    EXPECT_EQ(a, run(0.01, 0.02, 5, f2, d2));   // the same seed, the same faults
    EXPECT_NE(a, run(0.01, 0.02, 6, f3, d3));
    // 20,000 characters: 2% lost (400), 1% of the 10 bits of the rest flipped
    // (about 1,960); a generous band for a fair generator.
    EXPECT_NEAR((double)d1, 400, 80);
    EXPECT_NEAR((double)f1, 1960, 200);
    uint64_t f0, d0;
    std::string clean = run(0, 0, 5, f0, d0);
    EXPECT_EQ(f0 + d0, 0u);
    LineFaults all;
    all.set(0, 1, 1);
    Frame fr = Frame::character('x', 0, 9600);
    EXPECT_EQ(all.apply(fr), -1);
    EXPECT_EQ(fr.levels, UINT32_MAX);   // a lost character leaves the line idle
}
