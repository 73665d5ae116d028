// The board interface, implemented on the simulated board.
#include "firmware/board/board.h"

#include <cstdint>

#include "ports/sim/machine.h"

// The one machine, looked up once: the main loop makes several board calls
// on every tick.
static sim::Machine &M = sim::machine();

// Every board call from the firmware starts here: in strict interrupt mode
// the interrupts due by then are taken first (see Machine::board_call).
static sim::Machine &board_entry()
{
    M.board_call();
    return M;
}

static_assert(sim::Gpio::OUTPUTS == OUT_COUNT, "one simulated pin per output role");

void board_pullup_disable(void) {}
void board_clock_setup(void) {}
void board_pin_setup(void) {}

void board_irq_init(void)
{
    board_entry().irq_init();
}
void board_irq_install(int source, board_isr_t handler)
{
    board_entry().irq_install(source, handler);
}
void board_irq_enable(int source)
{
    board_entry().irq_enable(source, true);
}
void board_irq_disable(int source)
{
    board_entry().irq_enable(source, false);
}
uint32_t board_irq_save(void)
{
    return board_entry().irq_save();
}
void board_irq_restore(uint32_t state)
{
    board_entry().irq_restore(state);
}

void board_uart_init(int port)
{
    board_entry().uart(port).init();
}
void board_uart_set_baud(int port, uint32_t baud)
{
    board_entry().uart(port).set_baud(baud, M.now());
}
void board_uart_write(int port, uint8_t byte)
{
    board_entry().uart(port).write(byte, M.now());
}
uint8_t board_uart_read(int port)
{
    return board_entry().uart(port).read();
}
bool board_uart_rx_ready(int port)
{
    return board_entry().uart(port).rx_ready();
}
bool board_uart_tx_ready(int port)
{
    return board_entry().uart(port).tx_ready();
}
bool board_uart_tx_empty(int port)
{
    return board_entry().uart(port).tx_empty();
}
uint32_t board_uart_errors(int port)
{
    return board_entry().uart(port).take_errors();
}
void board_uart_restart_rx(int port)
{
    board_entry().uart(port).restart_rx();
}
void board_uart_irq_enable(int port, uint32_t mask)
{
    board_entry().uart(port).irq_enable(mask);
}
void board_uart_irq_disable(int port, uint32_t mask)
{
    board_entry().uart(port).irq_disable(mask);
}

void board_timer1_start(uint32_t compare)
{
    board_entry().timer1_start(compare);
}
void board_timer1_ack(void)
{
    board_entry().timer1.ack();
}

void board_watchdog_restart(void)
{
    M.watchdog_restart();
}

void board_gpio_set(board_out pin, int level)
{
    board_entry().gpio.set(pin, level, M.now());
    if (pin == OUT_TOUCH_CS)
        M.touch.select(level == 0);
    if (pin == OUT_FLASH_CS)
        M.flash.select(level == 0, M.now());
}

// The pen-down line comes from the touch controller, which pulls it low
// while a finger is on the sensor.
int board_gpio_get(board_in pin)
{
    if (pin == IN_PEN_DOWN)
        return board_entry().touch.pen_line(M.finger);
    return 1;
}

// The touch controller and the data flash, each on its own port. A flash
// byte takes its eight bit clocks on the bus.
uint8_t board_spi_exchange(board_spi bus, uint8_t out)
{
    if (bus == SPI_TOUCH)
        return board_entry().touch.exchange(out, M.finger);
    M.busy_for(sim::FlashChip::BYTE_TIME);
    return M.flash.exchange(out, M.now());
}

// The I2C bus with the settings EEPROM on it. Starting an operation before
// the last has ended garbles the bus on the chip; here it stops the run.
static void i2c_check(bool started)
{
    if (!started)
        M.fault("I2C operation started while the bus was busy");
}

void board_i2c_start(uint8_t address_byte)
{
    i2c_check(board_entry().i2c.start(address_byte, M.now()));
}
void board_i2c_write(uint8_t byte)
{
    i2c_check(board_entry().i2c.write(byte, M.now()));
}
void board_i2c_read(bool ack)
{
    i2c_check(board_entry().i2c.read(ack, M.now()));
}
void board_i2c_stop(void)
{
    i2c_check(board_entry().i2c.stop(M.now()));
}
bool board_i2c_busy(void)
{
    return board_entry().i2c.busy();
}
bool board_i2c_acked(void)
{
    return board_entry().i2c.acked();
}
uint8_t board_i2c_data(void)
{
    return board_entry().i2c.data();
}

void board_tone_set(uint32_t compare)
{
    if (compare == 0)
        board_entry().beeper.tone_off(M.now());
    else
        M.beeper.tone(compare, M.now());
}
void board_tone_off(void)
{
    board_entry().beeper.tone_off(M.now());
}
void board_volume_pwm(uint32_t duty, uint32_t period)
{
    board_entry().beeper.volume(duty, period, M.now());
}

uint16_t *board_lcd_framebuffer(void)
{
    return board_entry().lcd.framebuffer();
}

void board_lcd_setup(const board_lcd_timing *t)
{
    board_entry().lcd.setup(t->hfp, t->hpw, t->hbp, t->vfp, t->vpw, t->vbp, M.now());
}

void board_lcd_set_htiming(uint8_t fp, uint8_t pw, uint8_t bp)
{
    board_entry().lcd.set_htiming(fp, pw, bp, M.now());
}

void board_lcd_set_vtiming(uint8_t fp, uint8_t pw, uint8_t bp)
{
    board_entry().lcd.set_vtiming(fp, pw, bp, M.now());
}

void board_lcd_scan_direction(uint8_t bits)
{
    board_entry().lcd.set_scan_direction(bits);
}

void board_lcd_contrast_pwm(uint8_t duty, uint8_t enable)
{
    board_entry().contrast.set(duty, enable != 0, M.now());
}

void board_lcd_contrast_clock(board_contrast_clock source)
{
    board_entry().contrast.set_clock(source == CONTRAST_CLOCK_PIXEL ? sim::ContrastPwm::PIXEL
                                                                    : sim::ContrastPwm::LINE_PULSE,
                                     M.now());
}

bool board_lcd_frame_started(void)
{
    return board_entry().lcd.take_frame_start();
}

void board_lcd_palette(int index, uint16_t rgb444)
{
    board_entry().lcd.set_palette(index, rgb444);
}

bool board_reg_read(uint32_t offset, uint32_t *value)
{
    return board_entry().regwin.read(offset, value, M.now());
}

bool board_reg_write(uint32_t offset, uint32_t value)
{
    return board_entry().regwin.write(offset, value);
}

// The SD card slot. Each block operation takes its bus and card time, during
// which interrupts keep being taken; a command the card refuses costs only
// the command itself.
// The boot flash: the simulator runs the firmware from the host, so it has
// no firmware image to hold; it reads as an erased part with the module's
// name at the start of the firmware area.
void board_boot_flash_read(uint32_t offset, uint8_t *data, uint32_t length)
{
    board_entry();
    static const char ident[] = "VOXA5 firmware (simulated boot flash)";
    constexpr uint64_t FIRMWARE_AREA = 0x10000;
    for (uint32_t i = 0; i < length; i++) {
        uint64_t at = (uint64_t)offset + i;
        data[i] = at >= FIRMWARE_AREA && at - FIRMWARE_AREA < sizeof ident - 1
                      ? (uint8_t)ident[at - FIRMWARE_AREA]
                      : 0xFF;
    }
}

bool board_sd_present(void)
{
    return board_entry().card.present();
}

int board_sd_init(void)
{
    sim::Machine &m = board_entry();
    // No card: the card-detect switch says so before any command is sent.
    if (!m.card.present())
        return m.card.init(m.now());
    m.busy_for(sim::SdCard::INIT_TIME);
    return m.card.init(m.now());
}

uint32_t board_sd_block_count(void)
{
    uint64_t n = board_entry().card.reported_blocks();
    return n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
}

// A multiple-block read: one command, the card's access time, then the
// blocks back to back on the data lines, and the stop command.
int board_sd_read_blocks(uint32_t block, uint32_t count, uint8_t *data)
{
    sim::Machine &m = board_entry();
    if (count == 0)
        return 0;
    m.busy_for(sim::SdCard::COMMAND_TIME);
    if (!m.card.accepts(block))
        return m.card.read_blocks(block, count, data, m.now());
    m.busy_for(sim::SdCard::READ_TIME - sim::SdCard::COMMAND_TIME +
               (count - 1) * sim::SdCard::DATA_TIME +
               (count > 1 ? sim::SdCard::COMMAND_TIME : 0));
    return m.card.read_blocks(block, count, data, m.now());
}

int board_sd_write_block(uint32_t block, const uint8_t *data)
{
    sim::Machine &m = board_entry();
    m.busy_for(sim::SdCard::COMMAND_TIME);
    if (!m.card.accepts(block))
        return m.card.write_block(block, data, m.now());
    // The block is the card's once it has crossed the bus; programming it
    // keeps the card busy afterwards.
    m.busy_for(sim::SdCard::WRITE_TIME - sim::SdCard::COMMAND_TIME - sim::SdCard::WRITE_BUSY);
    int r = m.card.write_block(block, data, m.now());
    if (r == 0)
        m.busy_for(sim::SdCard::WRITE_BUSY);
    return r;
}

void board_wfi(void)
{
    M.wfi();
}

void board_wfi_ticks(uint32_t ticks)
{
    M.wfi_ticks(ticks);
}
