#include "core/ports.h"

#include "board/board.h"
#include "core/host_link.h"
#include "core/rs485.h"
#include "core/uart.h"
#include "settings/eeprom.h"

uint8_t prevMain;
uint32_t baudrate0;
uint32_t baudrate1;
volatile uint8_t auxEscCnt;

static uint8_t aRxBuf[AUX_BUF_SIZE];
static volatile uint32_t aRxHead;
static volatile uint32_t aRxTail;
volatile uint32_t aRxCount;
static volatile const char *aTxPtr = "";
static volatile uint8_t aTxBusy;

static constexpr uint32_t DEFAULT_BAUD = 115200;
static constexpr uint32_t MIN_BAUD = 1200;

// ---------------------------------------------------------------------------
// Aux role handlers.

static void auxRxByte(uint8_t c)
{
    if (c == eepromData.auxEsc)
        auxEscCnt = auxEscCnt + 1;
    else
        auxEscCnt = 0;
    if (aRxCount >= AUX_BUF_SIZE)
        return;
    aRxBuf[aRxHead] = c;
    aRxHead = (aRxHead + 1) % AUX_BUF_SIZE;
    aRxCount = aRxCount + 1;
}

static void auxRx(int port)
{
    while (board_uart_rx_ready(port))
        auxRxByte(board_uart_read(port));
}

static void auxTx(int port)
{
    ZN_TxInterrupt(port, aTxPtr, aTxBusy);
}

static void ZN_ISR_rx0_main(void)
{
    ZN_ISR_rx_main(0);
}
static void ZN_ISR_tx0_main(void)
{
    ZN_ISR_tx_main(0);
}
static void ZN_ISR_rx1_main(void)
{
    ZN_ISR_rx_main(1);
}
static void ZN_ISR_tx1_main(void)
{
    ZN_ISR_tx_main(1);
}
static void ZN_ISR_rx0_aux(void)
{
    auxRx(0);
}
static void ZN_ISR_tx0_aux(void)
{
    auxTx(0);
}
static void ZN_ISR_rx1_aux(void)
{
    auxRx(1);
}
static void ZN_ISR_tx1_aux(void)
{
    auxTx(1);
}

static void portsDisable(void)
{
    board_irq_disable(IRQ_UART0_RX);
    board_irq_disable(IRQ_UART0_TX);
    board_irq_disable(IRQ_UART1_RX);
    board_irq_disable(IRQ_UART1_TX);
}

static void portsEnable(void)
{
    board_uart_irq_enable(0, UART_IRQ_RX);
    board_uart_irq_enable(1, UART_IRQ_RX);
    board_irq_enable(IRQ_UART0_RX);
    board_irq_enable(IRQ_UART0_TX);
    board_irq_enable(IRQ_UART1_RX);
    board_irq_enable(IRQ_UART1_TX);
}

void makeUart0Main(void)
{
    uint32_t s = board_irq_save();
    prevMain = (uint8_t)hostPort();
    mainIsUart0 = 1;
    portsDisable();
    board_irq_install(IRQ_UART0_RX, ZN_ISR_rx0_main);
    board_irq_install(IRQ_UART0_TX, ZN_ISR_tx0_main);
    board_irq_install(IRQ_UART1_RX, ZN_ISR_rx1_aux);
    board_irq_install(IRQ_UART1_TX, ZN_ISR_tx1_aux);
    portsEnable();
    board_irq_restore(s);
}

void makeUart1Main(void)
{
    uint32_t s = board_irq_save();
    prevMain = (uint8_t)hostPort();
    mainIsUart0 = 0;
    portsDisable();
    board_irq_install(IRQ_UART1_RX, ZN_ISR_rx1_main);
    board_irq_install(IRQ_UART1_TX, ZN_ISR_tx1_main);
    board_irq_install(IRQ_UART0_RX, ZN_ISR_rx0_aux);
    board_irq_install(IRQ_UART0_TX, ZN_ISR_tx0_aux);
    portsEnable();
    board_irq_restore(s);
}

void ZN_SwapHostPort(void)
{
    if (!mainIsUart0) {
        rs485Off();
        makeUart0Main();
    } else {
        makeUart1Main();
    }
}

// The host link's first step when it looks for a line: three escape
// characters in a row on the aux port swap the roles. The aux receive
// interrupt counts them, so the count is cleared with it masked (reading the
// one byte first needs no mask, and spares every pass of the main loop one).
static void auxEscapeCheck(void)
{
    if (auxEscCnt < AUX_ESCAPES)
        return;
    uint32_t s = board_irq_save();
    bool swap = auxEscCnt >= AUX_ESCAPES;
    if (swap)
        auxEscCnt = 0;
    board_irq_restore(s);
    if (swap)
        ZN_SwapHostPort();
}

static uint32_t storedRate(uint8_t code)
{
    uint32_t rate = ZN_EEPROMvalid() ? ZN_get_baudrate_eeprom(code) : DEFAULT_BAUD;
    return rate < MIN_BAUD ? DEFAULT_BAUD : rate;
}

void ZN_COM_Init0(void)
{
    hostLinkReset();
    hostLinkSetPollHook(auxEscapeCheck);
    board_uart_init(0);
    baudrate0 = storedRate(eepromData.baud0);
    board_uart_set_baud(0, baudrate0);
    makeUart0Main();
}

void ZN_COM_Init1(void)
{
    uint32_t s = board_irq_save();
    aRxHead = 0;
    aRxTail = 0;
    aRxCount = 0;
    auxEscCnt = 0;
    aTxPtr = "";
    aTxBusy = 0;
    board_irq_restore(s);
    Uart2ClrRTS();
    board_uart_init(1);
    baudrate1 = storedRate(eepromData.baud1);
    board_uart_set_baud(1, baudrate1);
    board_irq_install(IRQ_UART1_RX, ZN_ISR_rx1_aux);
    board_irq_install(IRQ_UART1_TX, ZN_ISR_tx1_aux);
    board_uart_irq_enable(1, UART_IRQ_RX);
    board_irq_enable(IRQ_UART1_RX);
    board_irq_enable(IRQ_UART1_TX);
}

void txWait(void)
{
    int port = hostPort();
    while (!board_uart_tx_empty(port))
        board_wfi();
}

uint32_t anyAuxRx(void)
{
    return aRxCount;
}

void getAuxRx(char *buf, int max)
{
    int n = 0;
    while (n < max - 1 && aRxCount != 0) {
        buf[n++] = (char)aRxBuf[aRxTail];
        aRxTail = (aRxTail + 1) % AUX_BUF_SIZE;
        uint32_t s = board_irq_save();
        aRxCount = aRxCount - 1;
        board_irq_restore(s);
    }
    if (max > 0)
        buf[n] = 0;
}

void aFlushRx(void)
{
    uint32_t s = board_irq_save();
    aRxHead = 0;
    aRxTail = 0;
    aRxCount = 0;
    board_irq_restore(s);
}

void aTxString(const char *s)
{
    int port = auxPort();
    if (port == 1)
        Uart2SetRTS();
    uint32_t st = board_irq_save();
    aTxPtr = s;
    aTxBusy = 1;
    board_uart_irq_enable(port, UART_IRQ_TXRDY);
    board_irq_restore(st);
    while (aTxBusy)
        board_wfi();
}
