// Device models of the simulated board on their own: the timer's ticks on
// the exact clock, and the interrupt lines a port drives as its state moves.
#include <gtest/gtest.h>

#include <cstdint>

#include "firmware/board/board.h"
#include "ports/sim/devices.h"

namespace {

// Timer 1 steps its compare period without a wide division per tick; every
// tick must still come exactly when periodic_time() puts it, however far on.
TEST(SimTimer1, TicksComeExactlyOnTheClock)
{
    struct Case {
        uint32_t compare;
        sim::Time start;
    };
    const Case cases[] = {
        {16384, 0},   // the firmware's tick
        {16384, 123456789},
        {1, 7},   // the shortest: 60 ns
        {16666666, 0},   // exactly one second
        {0xFFFFFFFFu, 5},   // the longest compare
        {12345, 999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compare);
        sim::Timer1 t;
        t.power_on();
        t.start(c.compare, c.start);
        for (uint64_t k = 1; k <= 3000; k++) {
            sim::Time want = sim::periodic_time(c.start, k, c.compare, sim::Timer1::CLOCK_HZ);
            ASSERT_EQ(t.next_event(), want) << "tick " << k;
            t.advance(want);
            ASSERT_TRUE(t.irq());
            t.ack();
        }
        // A long jump: all the ticks in between are counted.
        uint64_t k = t.ticks() + 100000;
        sim::Time far = sim::periodic_time(c.start, k - 1, c.compare, sim::Timer1::CLOCK_HZ);
        t.advance(far);
        EXPECT_EQ(t.ticks(), k);
        EXPECT_EQ(t.next_event(), sim::periodic_time(c.start, k, c.compare, sim::Timer1::CLOCK_HZ));
    }
}

// The machine finds pending interrupts from the lines alone, so a port must
// drive them on every change of its FIFOs, its shift register and its enables.
TEST(SimUartLines, LinesFollowThePortThroughReceiveAndTransmit)
{
    sim::Trace trace;
    sim::Uart uart{1, trace};
    sim::IrqLines lines;
    uart.connect(lines, IRQ_UART1_RX, IRQ_UART1_TX);
    auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_EQ((lines.asserted >> IRQ_UART1_RX) & 1, uart.rx_irq() ? 1u : 0u);
        EXPECT_EQ((lines.asserted >> IRQ_UART1_TX) & 1, uart.tx_irq() ? 1u : 0u);
        EXPECT_EQ(lines.asserted & ~(1ULL << IRQ_UART1_RX | 1ULL << IRQ_UART1_TX), 0u);
    };
    uart.power_on();
    uart.init();
    check("set up, nothing enabled");
    uart.irq_enable(UART_IRQ_RX | UART_IRQ_TXDONE);
    check("transmitter empty with its interrupt on");
    EXPECT_TRUE(uart.tx_irq());

    const uint8_t in[] = {'a', 'b'};
    uart.line_send(in, 2, 0);
    ASSERT_NE(uart.next_event(), sim::NEVER) << "a byte on the wire is an event";
    uart.advance(uart.next_event());
    check("first byte received");
    EXPECT_TRUE(uart.rx_irq());
    uart.read();
    check("FIFO empty again");
    EXPECT_FALSE(uart.rx_irq());

    uart.write('x', uart.next_event());
    check("a byte shifting out");
    EXPECT_FALSE(uart.tx_irq());
    while (uart.next_event() != sim::NEVER)
        uart.advance(uart.next_event());
    check("both directions done");
    EXPECT_TRUE(uart.rx_irq());
    EXPECT_TRUE(uart.tx_irq());

    uart.irq_disable(UART_IRQ_TXDONE);
    check("transmit interrupt off");
    uart.restart_rx();
    check("receiver restarted");
    uart.irq_enable(UART_IRQ_TXRDY);
    uart.power_on();
    check("power-on");
    EXPECT_EQ(lines.asserted, 0u);
}

}   // namespace
