#include "core/uart.h"

#include "board/board.h"

volatile uint8_t mainIsUart0 = 1;

int hostPort(void)
{
    return mainIsUart0 ? 0 : 1;
}

int auxPort(void)
{
    return mainIsUart0 ? 1 : 0;
}

void Uart2SetRTS(void)
{
    board_gpio_set(OUT_RS485_DRIVER, 1);
}

void Uart2ClrRTS(void)
{
    board_gpio_set(OUT_RS485_DRIVER, 0);
}

// Transmit interrupt of either role: one character per transmit-ready. On
// port 1 the end of a transmission waits for the last stop bit, then
// releases the RS-485 line driver.
void ZN_TxInterrupt(int port, volatile const char *&ptr, volatile uint8_t &busy)
{
    if (*ptr != 0) {
        if (board_uart_tx_ready(port)) {
            board_uart_write(port, (uint8_t)*ptr);
            ptr = ptr + 1;
        }
        return;
    }
    board_uart_irq_disable(port, UART_IRQ_TXRDY);
    if (port == 1) {
        if (!board_uart_tx_empty(1)) {
            board_uart_irq_enable(1, UART_IRQ_TXDONE);
            return;
        }
        board_uart_irq_disable(1, UART_IRQ_TXDONE);
        Uart2ClrRTS();
    }
    busy = 0;
}
