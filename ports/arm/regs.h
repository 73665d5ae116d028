// Peripheral registers of the versatilepb board used by the port, from the
// board's and each ARM PrimeCell's register descriptions.
#pragma once

#include <cstdint>

namespace pb {

inline volatile uint32_t &reg(uintptr_t addr)
{
    return *reinterpret_cast<volatile uint32_t *>(addr);
}

// System controller registers.
constexpr uintptr_t SYS_BASE = 0x10000000;
constexpr uintptr_t SYS_MCI = SYS_BASE + 0x48;   // bit 0: a card in MMCI0

// Vectored interrupt controller (PL190), primary.
constexpr uintptr_t VIC_BASE = 0x10140000;
constexpr uintptr_t VIC_IRQ_STATUS = VIC_BASE + 0x00;
constexpr uintptr_t VIC_INT_SELECT = VIC_BASE + 0x0C;
constexpr uintptr_t VIC_INT_ENABLE = VIC_BASE + 0x10;
constexpr uintptr_t VIC_INT_EN_CLEAR = VIC_BASE + 0x14;
constexpr uintptr_t VIC_SOFT_INT = VIC_BASE + 0x18;
constexpr uintptr_t VIC_SOFT_INT_CLEAR = VIC_BASE + 0x1C;
constexpr uintptr_t VIC_VECT_ADDR = VIC_BASE + 0x30;

// Interrupt lines of the primary controller.
constexpr int VIC_TIMER01 = 4;
constexpr int VIC_UART0 = 12;
constexpr int VIC_UART1 = 13;
constexpr int VIC_UART2 = 14;

// Dual timers (SP804): timers 0 and 1 in the first, at 1 MHz.
constexpr uintptr_t TIMER0_BASE = 0x101E2000;
constexpr uintptr_t TIMER1_BASE = 0x101E2020;
constexpr uint32_t TIMER_CLOCK_HZ = 1000000;
enum : uintptr_t { T_LOAD = 0x00, T_VALUE = 0x04, T_CONTROL = 0x08, T_INTCLR = 0x0C, T_MIS = 0x14 };
enum : uint32_t {
    TC_32BIT = 1u << 1,
    TC_INTEN = 1u << 5,
    TC_PERIODIC = 1u << 6,
    TC_ENABLE = 1u << 7,
};

// UARTs (PL011), clocked at 24 MHz.
constexpr uintptr_t UART_BASE[3] = {0x101F1000, 0x101F2000, 0x101F3000};
constexpr uint32_t UART_CLOCK_HZ = 24000000;
enum : uintptr_t {
    U_DR = 0x00,
    U_ECR = 0x04,
    U_FR = 0x18,
    U_IBRD = 0x24,
    U_FBRD = 0x28,
    U_LCRH = 0x2C,
    U_CR = 0x30,
    U_IMSC = 0x38,
    U_MIS = 0x40,
    U_ICR = 0x44,
};
enum : uint32_t {
    FR_BUSY = 1u << 3,
    FR_RXFE = 1u << 4,
    FR_TXFF = 1u << 5,
    FR_TXFE = 1u << 7,
    ECR_FE = 1u << 0,
    ECR_PE = 1u << 1,
    ECR_BE = 1u << 2,
    ECR_OE = 1u << 3,
    LCRH_WLEN8 = 3u << 5,
    CR_UARTEN = 1u << 0,
    CR_TXE = 1u << 8,
    CR_RXE = 1u << 9,
    INT_RX = 1u << 4,
    INT_TX = 1u << 5,
    INT_RT = 1u << 6,
    INT_ALL = 0x7FF,
};

// Colour LCD controller (PL110). On this board the control register sits at
// 0x18 and the interrupt mask at 0x1C.
constexpr uintptr_t CLCD_BASE = 0x10120000;
enum : uintptr_t {
    LCD_TIMING0 = 0x00,
    LCD_TIMING1 = 0x04,
    LCD_TIMING2 = 0x08,
    LCD_TIMING3 = 0x0C,
    LCD_UPBASE = 0x10,
    LCD_LPBASE = 0x14,
    LCD_CONTROL = 0x18,
    LCD_IMSC = 0x1C,
    LCD_PALETTE = 0x200,
};
enum : uint32_t {
    LCD_EN = 1u << 0,
    LCD_BPP16 = 4u << 1,
    LCD_TFT = 1u << 5,
    LCD_BGR = 1u << 8,
    LCD_PWR = 1u << 11,
    LCD_IPC = 1u << 13,   // timing 2: data driven on the falling pixel-clock edge
    LCD_BCD = 1u << 26,   // timing 2: pixel clock not divided
};

// Serial bus (I2C) interface: two open-drain lines driven by bit-banging.
constexpr uintptr_t SBI_BASE = 0x10002000;
constexpr uintptr_t SBI_CONTROL = SBI_BASE + 0x00;   // read: line levels; write: set bits
constexpr uintptr_t SBI_CONTROLC = SBI_BASE + 0x04;   // write: clear bits
enum : uint32_t { SBI_SCL = 1u << 0, SBI_SDA = 1u << 1 };

// Multimedia card interface (PL181), MMCI0.
constexpr uintptr_t MCI_BASE = 0x10005000;
enum : uintptr_t {
    MCI_POWER = 0x00,
    MCI_CLOCK = 0x04,
    MCI_ARGUMENT = 0x08,
    MCI_COMMAND = 0x0C,
    MCI_RESPCMD = 0x10,
    MCI_RESPONSE0 = 0x14,
    MCI_RESPONSE1 = 0x18,
    MCI_RESPONSE2 = 0x1C,
    MCI_RESPONSE3 = 0x20,
    MCI_DATATIMER = 0x24,
    MCI_DATALENGTH = 0x28,
    MCI_DATACTRL = 0x2C,
    MCI_DATACNT = 0x30,
    MCI_STATUS = 0x34,
    MCI_CLEAR = 0x38,
    MCI_MASK0 = 0x3C,
    MCI_FIFOCNT = 0x48,
    MCI_FIFO = 0x80,
};

}   // namespace pb
