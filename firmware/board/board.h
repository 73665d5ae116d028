// The board interface: everything the firmware needs of the chip and the PCB.
//
// The firmware reaches the outside world only through these functions. A port
// (the simulated board, later the ARM926 board) implements them; device
// protocols (touch controller, serial flash, EEPROM) stay in the firmware and
// travel over the byte-level SPI and I2C operations below.
//
// Rules every caller keeps:
//  - busy-wait loops call board_wfi() on every turn;
//  - interrupt handlers run with interrupts masked and never nest;
//  - each value shared with an interrupt handler has one writer, or is
//    changed with interrupts masked (board_irq_save/restore): a handler's
//    counter is only read by the main loop, a main-loop request only read by
//    the handler, and a flag the handler sets is cleared with
//    board_take_flag.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Start-up

void board_pullup_disable(void);   // the one pull-up main() turns off first
void board_clock_setup(void);   // clock gating for the peripherals in use
void board_pin_setup(void);   // pin multiplexing

// ---------------------------------------------------------------------------
// Interrupt controller: 64 sources, one handler per source.

enum {
    IRQ_SOURCES = 64,
    IRQ_UART1_RX = 24,   // port 1 receive
    IRQ_UART1_TX = 25,   // port 1 transmit-ready / transmit-complete
    IRQ_UART0_TX = 29,   // port 0 transmit-ready / transmit-complete
    IRQ_UART0_RX = 30,   // port 0 receive
    IRQ_TIMER1 = 59,
};

typedef void (*board_isr_t)(void);

void board_irq_init(void);   // all sources disabled, no handlers
void board_irq_install(int source, board_isr_t handler);
void board_irq_enable(int source);
void board_irq_disable(int source);
uint32_t board_irq_save(void);   // mask all; returns the previous state
void board_irq_restore(uint32_t state);   // pending interrupts may be taken here

// Returns a flag an interrupt handler sets and clears it, masked so that a
// setting between the read and the clear is not lost. A flag read as 0 has
// nothing to lose and is left without masking.
inline uint8_t board_take_flag(volatile uint8_t *flag)
{
    if (*flag == 0)
        return 0;
    uint32_t s = board_irq_save();
    uint8_t v = *flag;
    *flag = 0;
    board_irq_restore(s);
    return v;
}

// ---------------------------------------------------------------------------
// UART ports 0 and 1: 8 data bits, no parity, 1 stop bit, RTS input ignored.

enum {
    UART_IRQ_RX = 1,   // a received byte is waiting
    UART_IRQ_TXRDY = 2,   // the transmit holding register is free
    UART_IRQ_TXDONE = 4,   // the transmitter is empty: the last stop bit has left
};

enum {
    UART_ERR_OVERRUN = 1,
    UART_ERR_FRAMING = 2,
    UART_ERR_PARITY = 4,
};

void board_uart_init(int port);   // 8N1, interrupts off, receiver emptied
void board_uart_set_baud(int port, uint32_t baud);   // programs the divider for the rate
void board_uart_write(int port, uint8_t byte);   // into the transmit holding register
uint8_t board_uart_read(int port);   // oldest received byte
bool board_uart_rx_ready(int port);   // a received byte is waiting
bool board_uart_tx_ready(int port);   // holding register free
bool board_uart_tx_empty(int port);   // last bit has left the line
uint32_t board_uart_errors(int port);   // UART_ERR_* since last call (cleared)
void board_uart_restart_rx(int port);   // clears errors and the receiver
void board_uart_irq_enable(int port, uint32_t mask);   // UART_IRQ_* bits to turn on
void board_uart_irq_disable(int port, uint32_t mask);

// ---------------------------------------------------------------------------
// Timer 1, counting the 16,666,666 Hz peripheral clock.

enum { PERIPHERAL_CLOCK_HZ = 16666666 };

void board_timer1_start(uint32_t compare);   // periodic compare interrupt every `compare` counts
void board_timer1_ack(void);   // acknowledge the compare interrupt

// ---------------------------------------------------------------------------
// Watchdog: restart the whole board. RAM is lost; EEPROM, flash and card keep.

[[noreturn]] void board_watchdog_restart(void);

// ---------------------------------------------------------------------------
// GPIO by role, at electrical levels (the firmware knows each pin's polarity:
// panel power, LCD data enable and status LED are active low).

enum board_out {
    OUT_PANEL_POWER,
    OUT_LCD_DATA_ENABLE,
    OUT_INVERTER_ENABLE,
    OUT_STATUS_LED,
    OUT_SD_LED,
    OUT_VQ,
    OUT_RS485_DRIVER,   // 1 = the RS-485 transmitter drives the bus
    OUT_TOUCH_CS,   // chip selects, 0 = selected
    OUT_FLASH_CS,
    OUT_COUNT
};

enum board_in {
    IN_PEN_DOWN,   // touch controller pen interrupt line, 0 = touched
    IN_COUNT
};

void board_gpio_set(board_out pin, int level);
int board_gpio_get(board_in pin);

// ---------------------------------------------------------------------------
// SPI ports as byte exchanges; the chip select is a GPIO role above.

enum board_spi { SPI_TOUCH, SPI_FLASH };

uint8_t board_spi_exchange(board_spi bus, uint8_t out);

// ---------------------------------------------------------------------------
// I2C bus master at 100 kHz. Each operation starts on the bus and returns at
// once; board_i2c_busy() stays true until it has finished (a byte takes 9
// bit times). The caller polls it with board_wfi().

void board_i2c_start(uint8_t address_byte);   // (repeated) start condition, then the address byte
void board_i2c_write(uint8_t byte);
void board_i2c_read(bool ack);   // clocks in one byte; ack: more bytes will follow
void board_i2c_stop(void);
bool board_i2c_busy(void);
bool board_i2c_acked(void);   // the device acknowledged the last address or byte
uint8_t board_i2c_data(void);   // the byte the last read clocked in

// ---------------------------------------------------------------------------
// Beeper: tone timer in toggle mode on the peripheral clock, volume PWM.

void board_tone_set(uint32_t compare);   // 0 stops the tone
void board_volume_pwm(uint32_t duty, uint32_t period);
// Tone timer stopped and reset; the beeper pin a plain output driven low.
void board_tone_off(void);

// ---------------------------------------------------------------------------
// LCD controller: 800x480, 16 bits per pixel, RGB565 frame buffer.

enum { LCD_XSIZE = 800, LCD_YSIZE = 480 };

struct board_lcd_timing {
    uint8_t hfp, hpw, hbp;   // pixel clocks
    uint8_t vfp, vpw, vbp;   // lines
    uint8_t shift_clock;   // pixel clock polarity
    uint8_t contrast_variant;
};

uint16_t *board_lcd_framebuffer(void);   // LCD_XSIZE * LCD_YSIZE pixels
void board_lcd_setup(const board_lcd_timing *timing);   // controller on, scanning the buffer
void board_lcd_set_htiming(uint8_t fp, uint8_t pw, uint8_t bp);
void board_lcd_set_vtiming(uint8_t fp, uint8_t pw, uint8_t bp);
void board_lcd_scan_direction(uint8_t bits);   // bit 0, bit 1: mirror the glass
void board_lcd_contrast_pwm(uint8_t duty, uint8_t enable);
// What clocks the contrast (backlight brightness) PWM.
enum board_contrast_clock { CONTRAST_CLOCK_LINE_PULSE, CONTRAST_CLOCK_PIXEL };
void board_lcd_contrast_clock(board_contrast_clock source);
bool board_lcd_frame_started(void);   // beginning-of-frame status; read clears
// One entry of the controller's 256-entry colour table, 4 bits per channel
// (red in bits 11-8, green 7-4, blue 3-0). The 16-bit frame buffer does not
// use the table.
void board_lcd_palette(int index, uint16_t rgb444);

// ---------------------------------------------------------------------------
// Peripheral registers for diagnostics, inside the board's register window.
// Offsets are from the peripheral base 0x00200000. Outside the window a read
// gives 0 and a write does nothing; both return false.

enum { PERIPHERAL_BASE = 0x00200000 };

bool board_reg_read(uint32_t offset, uint32_t *value);
bool board_reg_write(uint32_t offset, uint32_t value);

// ---------------------------------------------------------------------------
// The boot flash, which holds the firmware (for its checksums). Copies
// `length` bytes from `offset`; bytes past the part's end read 0xFF.

enum { BOOT_FLASH_SIZE = 0x800000 };

void board_boot_flash_read(uint32_t offset, uint8_t *data, uint32_t length);

// ---------------------------------------------------------------------------
// SD card slot, 512-byte blocks. Results: 0 = done, non-zero = failed.
// A read of several consecutive blocks is one multiple-block transfer.

enum { SD_BLOCK_SIZE = 512 };

bool board_sd_present(void);
int board_sd_init(void);
uint32_t board_sd_block_count(void);
int board_sd_read_blocks(uint32_t block, uint32_t count, uint8_t *data);
int board_sd_write_block(uint32_t block, const uint8_t *data);

// ---------------------------------------------------------------------------
// Wait for an interrupt. On the chip: wait-for-interrupt. In the simulator:
// advance virtual time to the next event and take the interrupts that are due.

void board_wfi(void);
// The same wait, called when the firmware knows that for the next `ticks`
// ticks nothing but the tick itself will be due: no timer of the main loop's
// runs out, no touch is being sampled or held, no byte waits in a ring. The
// tick interrupt is taken as usual; on the chip this is board_wfi(). The
// simulator may take up to `ticks` ticks before it returns, and returns at
// once after any other interrupt or outside event, so the firmware sees
// exactly what board_wfi() would have shown it. 0 is board_wfi().
void board_wfi_ticks(uint32_t ticks);
