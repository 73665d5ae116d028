// The serial line between host and module: each side at its own rate, line
// faults, and how the module and the host come out of them.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/board/board.h"
#include "ports/sim/devices.h"
#include "tests/unit/sim_run.h"

namespace {

using LineLink = FreshModule;

// A port on its own, without firmware: what its receiver and the host side
// make of characters at the other side's rate.
struct BarePort {
    sim::Trace trace;
    sim::Uart uart{0, trace};
    std::vector<uint8_t> host_got;
    BarePort()
    {
        uart.on_output = [this](int, uint8_t b) { host_got.push_back(b); };
        uart.init();
    }
    void run_until(sim::Time t)
    {
        while (uart.next_event() <= t)
            uart.advance(uart.next_event());
        uart.advance(t);
    }
    std::vector<uint8_t> fifo()
    {
        std::vector<uint8_t> v;
        while (uart.rx_ready())
            v.push_back(uart.read());
        return v;
    }
};

TEST(SimLinePort, FramingErrorsReachTheErrorBitsUntilTaken)
{
    BarePort p;
    // At the module's own rate: as sent, no error.
    const uint8_t ok[] = {'o', 'k'};
    p.uart.line_send(ok, 2, 0);
    p.run_until(1000000);
    EXPECT_EQ(p.fifo(), std::vector<uint8_t>({'o', 'k'}));
    EXPECT_EQ(p.uart.take_errors(), 0u);
    // 0x55 from a host at half the rate: two characters, the first with its
    // stop bit low (the case table of the line model works it out).
    p.uart.set_host_baud(57600, 1000000);
    const uint8_t u = 0x55;
    p.uart.line_send(&u, 1, 1000000);
    p.run_until(2000000);
    EXPECT_EQ(p.fifo(), std::vector<uint8_t>({0x66, 0xE6}));
    EXPECT_EQ(p.uart.take_errors(), (uint32_t)UART_ERR_FRAMING);
    EXPECT_EQ(p.uart.take_errors(), 0u);   // taken: cleared
    // A break from the host: a zero with a framing error; restart_rx drops
    // both.
    p.uart.line_break(2000000);
    p.run_until(3000000);
    EXPECT_TRUE(p.uart.rx_ready());
    p.uart.restart_rx();
    EXPECT_FALSE(p.uart.rx_ready());
    EXPECT_EQ(p.uart.take_errors(), 0u);
}

TEST(SimLinePort, HostSideDecodesAtItsOwnRate)
{
    BarePort p;
    p.uart.write('A', 0);
    p.run_until(1000000);
    EXPECT_EQ(p.host_got, std::vector<uint8_t>({'A'}));
    // 'A' from the module at 115200 to a host at 38400: a glitch, then 0xFE.
    p.uart.set_host_baud(38400, 1000000);
    p.uart.write('A', 1000000);
    p.run_until(2000000);
    EXPECT_EQ(p.host_got, std::vector<uint8_t>({'A', 0xFE}));
    // The character in the shift register when the module restarts never
    // arrives; the host side is not confused by it.
    p.uart.set_host_baud(115200, 2000000);
    p.uart.write('x', 2000000);
    p.run_until(2000000 + 40000);
    p.uart.power_on();
    p.uart.init();
    p.uart.write('y', 3000000);
    p.run_until(4000000);
    EXPECT_EQ(p.host_got, std::vector<uint8_t>({'A', 0xFE, 'y'}));
}

// The host changes its rate and the module does not: the host's line
// arrives as garbage with framing errors (at a twelfth of the rate, mostly
// breaks) and nothing is answered. Once
// the host is back at the module's rate, a CR ends the garbage line
// (answered "!") and the next good line is answered.
TEST_F(LineLink, HostAtAnotherRateThenRecovers)
{
    sim::Uart &u = sim::machine().uart(0);
    uint64_t framing = u.rx_framing_errors();
    SimRun r = run_script("expect \">\\r\"\n"
                          "baud 9600\n"
                          "send \"vers\\r\"\n"
                          "wait 100\n"
                          "expect \"VOXA5\" 1\n");
    EXPECT_EQ(r.status, 1);   // no answer at all
    EXPECT_GT(u.rx_framing_errors(), framing);
    EXPECT_EQ(u.host_baud(), 115200u);   // the script's rate lasted for its run

    r = run_script("expect \">\\r\"\n"
                   "baud 9600\n"
                   "send \"vers\\r\"\n"
                   "wait 100\n"
                   "baud 115200\n"
                   "send \"\\r\"\n"
                   "expect \"!\\r\"\n"
                   "send \"vers\\r\"\n"
                   "expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    size_t after = r.out[0].rfind("!\r");
    EXPECT_NE(r.out[0].find("VOXA5", after), std::string::npos) << r.out[0];
}

// The firmware's baudp switches the module to 9600 after its ">"; a host
// that stays at 115200 is not understood (its characters, twelve times too
// fast, come in as a few stray bytes) and gets no answer; once it
// follows, the garbage line is refused and the next line answered.
TEST_F(LineLink, ModuleChangesRateAndTheHostFollowsLate)
{
    sim::Uart &u = sim::machine().uart(0);
    SimRun r = run_script("expect \">\\r\"\n"
                          "send \"baudp 9600\\r\"\n"
                          "expect \">\\r\"\n"
                          "send \"vers\\r\"\n"
                          "wait 100\n"
                          "baud 9600\n"
                          "send \"\\r\"\n"
                          "expect \"!\\r\"\n"
                          "send \"vers\\r\"\n"
                          "expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // After baudp's ">": nothing until the refusal, then the version line.
    const std::string &o = r.out[0];
    size_t ack = o.find(">\r", o.find(">\r") + 2);
    ASSERT_NE(ack, std::string::npos);
    EXPECT_EQ(o.substr(ack + 2, 7), "!\rVOXA5") << o;
    // At 9600 baud a byte takes 1.04 ms.
    size_t v = o.find("VOXA5", ack);
    EXPECT_EQ(r.times[0][v + 1] - r.times[0][v], sim::bit_edge(9600, 10));
    EXPECT_EQ(u.baud(), 9600u);
}

// The module answers at 115200 while the host listens at 9600: the host gets
// garbage with framing errors, not the answer; at the right rate again the
// next line is answered in full.
TEST_F(LineLink, ModuleAnswerAtAnotherRateIsGarbageToTheHost)
{
    sim::Uart &u = sim::machine().uart(0);
    uint64_t framing = u.host_framing_errors();
    SimRun r = run_script("expect \">\\r\"\n"
                          "send \"vers\\r\"\n"
                          "baud 9600\n"   // the line is already on the wire
                          "wait 100\n"
                          "baud 115200\n"
                          "send \"vers\\r\"\n"
                          "expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // One version line: the second answer's.
    size_t first = r.out[0].find("VOXA5");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.out[0].find("VOXA5", first + 1), std::string::npos) << r.out[0];
    EXPECT_GT(r.times[0][first] - r.start, 100 * 1000000ULL);
    EXPECT_GT(u.host_framing_errors(), framing);
}

// A burst of noise on the line garbles what crosses it (both ways); a good
// line after it is answered in full. The same seed gives the same run.
TEST_F(LineLink, NoiseBurstThenAGoodLineIsAnswered)
{
    const std::string burst = "expect \">\\r\"\n"
                              "line-noise 0.03\n"
                              "send \"// one\\r// two\\r// three\\r// four\\r// five\\r\"\n"
                              "wait 200\n"
                              "line-noise 0\n"
                              "send \"\\r\"\n"
                              "wait 50\n"
                              "send \"vers\\r\"\n"
                              "expect \"VOXA5\"\n"
                              "expect \">\\r\"\n";
    SimRun a = run_script(burst);
    ASSERT_EQ(a.status, 0) << a.out[0];
    SimRun b = run_script(burst);
    EXPECT_EQ(a.out[0], b.out[0]);
    EXPECT_EQ(a.times[0].back() - a.start, b.times[0].back() - b.start);
    SimRun clean = run_script("expect \">\\r\"\nsend \"vers\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(clean.status, 0);
    const std::string &c = clean.out[0];
    std::string answer = c.substr(c.rfind("VOXA5"));   // the version line and its ">"
    const std::string &o = a.out[0];
    ASSERT_GE(o.size(), answer.size());
    EXPECT_EQ(o.substr(o.size() - answer.size()), answer) << o;
    // The burst's five lines did not all come back as five clean ">".
    std::string middle = o.substr(o.find(">\r") + 2, o.size() - answer.size() - o.find(">\r") - 2);
    EXPECT_NE(middle.substr(0, 10), ">\r>\r>\r>\r>\r") << o;
    EXPECT_EQ(sim::machine().uart(0).faults_in().bit_error_rate(), 0.0);
}

// Every character lost: the module hears nothing and says nothing.
TEST_F(LineLink, DroppedCharactersNeverArrive)
{
    SimRun r = run_script("expect \">\\r\"\n"
                          "line-drop 1\n"
                          "send \"vers\\r\"\n"
                          "wait 50\n"
                          "line-drop 0\n"
                          "send \"vers\\r\"\n"
                          "expect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    size_t prompt = r.out[0].find(">\r");
    EXPECT_EQ(r.out[0].substr(prompt + 2, 6), "VOXA5 ");
}

}   // namespace
