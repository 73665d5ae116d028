// Instruction-count budget of the host port's receive interrupt in RS-485
// addressed mode: one byte per interrupt, for each kind of byte the bus
// brings. The host link is linked against a fake board whose receiver always
// holds the next byte. Run under callgrind with collection toggled on
// budgetMeasure (run_budget.cmake).
//
//   rs485-budget --list    prints "index<TAB>limit<TAB>name" per case
//   rs485-budget <index>   sets the case up, measures one interrupt, and
//                          exits 0 if the byte was taken the way it should be
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "core/host_link.h"
#include "core/rs485.h"
#include "core/tick.h"
#include "settings/eeprom.h"

// ---------------------------------------------------------------------------
// The fake board.

namespace {
uint8_t nextByte;
}

uint32_t board_irq_save(void)
{
    return 0;
}
void board_irq_restore(uint32_t) {}
void board_wfi(void) {}
void board_gpio_set(board_out, int) {}
bool board_uart_rx_ready(int)
{
    return true;
}
uint8_t board_uart_read(int)
{
    return nextByte;
}
void board_uart_write(int, uint8_t) {}
bool board_uart_tx_ready(int)
{
    return true;
}
bool board_uart_tx_empty(int)
{
    return true;
}
uint32_t board_uart_errors(int)
{
    return 0;
}
void board_uart_restart_rx(int) {}
void board_uart_irq_enable(int, uint32_t) {}
void board_uart_irq_disable(int, uint32_t) {}

// What the host link and the RS-485 module use of the rest of the firmware.
SettingsBlock eepromData;
void ZN_Delay(uint32_t) {}

// ---------------------------------------------------------------------------

__attribute__((noinline)) void budgetMeasure(uint8_t c)
{
    nextByte = c;
    ZN_ISR_rx_main(1);
}

namespace {

enum { BUS_PORT = 1, LIMIT = 150 };

// Bytes received before the measured one, unmeasured.
void feed(const char *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        nextByte = (uint8_t)bytes[i];
        ZN_ISR_rx_main(BUS_PORT);
    }
}

struct BudgetCase {
    const char *name;
    const char *before;   // received first
    size_t beforeLen;
    uint8_t sof;
    uint8_t byte;   // the measured one
    // the ring after it: bytes waiting, complete lines, a fault recorded
    uint32_t waiting;
    uint32_t lines;
    int faulted;
};

#define B(s) s, sizeof(s) - 1

const BudgetCase cases[] = {
    {"start of frame", B(""), '#', '#', 1, 0, 0},
    {"character of a command", B("#3Ave"), '#', 'r', 6, 0, 0},
    {"CR ending a frame", B("#3Avers"), '#', '\r', 8, 1, 0},
    {"binary command's length byte", B(""), '#', 0x82, 1, 0, 0},
    {"binary command's last byte", B("\x82M"), '#', 0x05, 3, 1, 0},
    {"start of frame 0x85, not a binary command", B(""), 0x85, 0x85, 1, 0, 0},
    {"XON from the master", B("#3A"), '#', 0x11, 3, 0, 0},
    {"character with more than 384 waiting (no XOFF on the bus)", nullptr, 400, '#', 'x', 401, 0,
     0},
    {"character into a full ring", nullptr, 512, '#', 'x', 512, 0, 1},
};

}   // namespace

int main(int argc, char **argv)
{
    const int count = sizeof(cases) / sizeof(cases[0]);
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i < count; i++)
            printf("%d\t%d\t%s\n", i, LIMIT, cases[i].name);
        return 0;
    }
    if (argc != 2)
        return 2;
    int i = atoi(argv[1]);
    if (i < 0 || i >= count)
        return 2;
    const BudgetCase &c = cases[i];

    hostLinkReset();
    eepromData.rs485Mode = SETTING_Z;
    eepromData.rs485Sof = c.sof;
    eepromData.rs485Adr = 0x3A;
    Init_485mode();
    if (c.before != nullptr) {
        feed(c.before, c.beforeLen);
    } else {
        static char text[RX_BUF_SIZE];
        memset(text, 'x', sizeof text);
        feed(text, c.beforeLen);
    }
    budgetMeasure(c.byte);

    printf("%u waiting, %u lines, %d faulted\n", (unsigned)rxWaiting(), (unsigned)rxLinesPending(),
           rxFaulted());
    return rxWaiting() == c.waiting && rxLinesPending() == c.lines && rxFaulted() == c.faulted ? 0
                                                                                               : 1;
}
