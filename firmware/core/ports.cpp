#include "core/ports.h"

#include "board/board.h"
#include "core/host_link.h"
#include "core/rs485.h"
#include "core/settings_block.h"
#include "core/uart.h"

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

// ---------------------------------------------------------------------------
// Aux role handlers.

static void auxRxByte(uint8_t c)
{
    // (Held at 255: a count that wrapped past 0 would lose the swap.)
    if (c == eepromData.auxEsc) {
        if (auxEscCnt != 0xFF)
            auxEscCnt = auxEscCnt + 1;
    } else
        auxEscCnt = 0;
    if (aRxCount >= AUX_BUF_SIZE)
        return;
    aRxBuf[aRxHead] = c;
    aRxHead = (aRxHead + 1) % AUX_BUF_SIZE;
    aRxCount = aRxCount + 1;
}

// One byte per interrupt, as on the host port: the interrupt stays
// asserted while the receiver holds more.
static void auxRx(int port)
{
    if (board_uart_rx_ready(port))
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

// The roles as one step: port 0 the host port (port0Host 1) or port 1.
static void takeRoles(uint8_t port0Host)
{
    uint32_t s = board_irq_save();
    if (mainIsUart0 != port0Host)
        prevMain = (uint8_t)hostPort();
    mainIsUart0 = port0Host;
    portsDisable();
    if (port0Host) {
        board_irq_install(IRQ_UART0_RX, ZN_ISR_rx0_main);
        board_irq_install(IRQ_UART0_TX, ZN_ISR_tx0_main);
        board_irq_install(IRQ_UART1_RX, ZN_ISR_rx1_aux);
        board_irq_install(IRQ_UART1_TX, ZN_ISR_tx1_aux);
    } else {
        board_irq_install(IRQ_UART1_RX, ZN_ISR_rx1_main);
        board_irq_install(IRQ_UART1_TX, ZN_ISR_tx1_main);
        board_irq_install(IRQ_UART0_RX, ZN_ISR_rx0_aux);
        board_irq_install(IRQ_UART0_TX, ZN_ISR_tx0_aux);
    }
    portsEnable();
    board_irq_restore(s);
}

void makeUart0Main(void)
{
    takeRoles(1);
}

void makeUart1Main(void)
{
    takeRoles(0);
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
void auxEscapeCheck(void)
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

uint32_t ZN_UsableBaudRate(uint32_t rate)
{
    return rate < BAUD_MIN_RATE ? BAUD_DEFAULT_RATE : rate;
}

static uint32_t storedRate(uint8_t code)
{
    return ZN_UsableBaudRate(ZN_EEPROMvalid() ? ZN_get_baudrate_eeprom(code) : BAUD_DEFAULT_RATE);
}

static uint32_t &portRate(int port)
{
    return port == 0 ? baudrate0 : baudrate1;
}

// The divider changes only once the port has sent its last bit: a byte
// still on the line would turn to garbage half-way.
static void programRate(int port, uint32_t rate)
{
    while (!board_uart_tx_empty(port))
        board_wfi();
    board_uart_set_baud(port, rate);
    portRate(port) = rate;
}

uint32_t ZN_ProgramBaudRate(int port, uint32_t rate)
{
    rate = ZN_UsableBaudRate(rate);
    programRate(port, rate);
    return rate;
}

uint32_t ZN_PortBaudRate(int port)
{
    return portRate(port);
}

void ZN_COM_Init0(void)
{
    hostLinkReset();
    board_uart_init(0);
    programRate(0, storedRate(eepromData.baud0));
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
    programRate(1, storedRate(eepromData.baud1));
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

// The receive interrupt only adds behind the count it has published, so the
// bytes counted here stay put until the count is lowered, in one masked step.
void getAuxRx(char *buf, int max)
{
    if (max <= 0)
        return;
    uint32_t n = aRxCount;
    if (n > (uint32_t)(max - 1))
        n = (uint32_t)(max - 1);
    uint32_t tail = aRxTail;
    int len = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = aRxBuf[tail];
        tail = (tail + 1) % AUX_BUF_SIZE;
        if (c != 0)
            buf[len++] = (char)c;
    }
    buf[len] = 0;
    aRxTail = tail;
    uint32_t s = board_irq_save();
    aRxCount = aRxCount - n;
    board_irq_restore(s);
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
