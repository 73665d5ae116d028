// The board interface on the versatilepb board: GPIO outputs, beeper and
// brightness PWM (reported on the event port, the board has no pins for
// them), the LCD controller, the I2C bus with the settings EEPROM, the
// register window and the two SPI devices.
#include "firmware/board/board.h"

#include <cstring>

#include "ports/arm/board_arm.h"
#include "ports/arm/regs.h"

using namespace pb;

// ---------------------------------------------------------------------------
// GPIO outputs by role. Chip selects go to the SPI device models; the other
// outputs are events, reported only when they change.

static const char *const outNames[OUT_COUNT] = {
    "panel-power", "lcd-data-enable", "inverter-enable", "status-led", "sd-led",
    "vq",          "rs485-driver",    "touch-cs",        "flash-cs",
};

// Inactive levels out of reset: panel unpowered, LEDs dark, selects released.
static int8_t outLevel[OUT_COUNT] = {1, 1, 0, 1, 0, 0, 0, 1, 1};

void board_gpio_set(board_out pin, int level)
{
    if ((unsigned)pin >= OUT_COUNT)
        return;
    int8_t l = level ? 1 : 0;
    if (pin == OUT_TOUCH_CS)
        arm_touch_select(l == 0);
    if (pin == OUT_FLASH_CS)
        arm_flash_select(l == 0);
    if (outLevel[pin] == l)
        return;
    outLevel[pin] = l;
    if (pin != OUT_TOUCH_CS && pin != OUT_FLASH_CS)
        arm_event("gpio %s %d", outNames[pin], l);
}

int board_gpio_get(board_in pin)
{
    if (pin == IN_PEN_DOWN)
        return arm_touch_pen_line();
    return 1;
}

// ---------------------------------------------------------------------------
// Beeper and brightness PWM: events, and the state the register window shows.

uint32_t armToneCompare;
uint32_t armVolumeDuty;
uint8_t armContrastDuty;
bool armContrastOn;
bool armContrastPixelClock;

void board_tone_set(uint32_t compare)
{
    if (compare == armToneCompare)
        return;
    armToneCompare = compare;
    if (compare == 0) {
        arm_event("beeper tone off");
        return;
    }
    // Hundredths of a hertz of a pin toggled every compare + 1 clocks.
    uint64_t chz = (uint64_t)PERIPHERAL_CLOCK_HZ * 100 / (2 * ((uint64_t)compare + 1));
    arm_event("beeper tone %lu.%02lu Hz (compare %lu)", (unsigned long)(chz / 100),
              (unsigned long)(chz % 100), (unsigned long)compare);
}

void board_tone_off(void)
{
    board_tone_set(0);
}

void board_volume_pwm(uint32_t duty, uint32_t period)
{
    if (duty == armVolumeDuty)
        return;
    armVolumeDuty = duty;
    arm_event("beeper volume %lu/%lu", (unsigned long)duty, (unsigned long)period);
}

void board_lcd_contrast_pwm(uint8_t duty, uint8_t enable)
{
    bool on = enable != 0;
    if (duty == armContrastDuty && on == armContrastOn)
        return;
    armContrastDuty = duty;
    armContrastOn = on;
    arm_event("lcd contrast duty %u/255 %s, %s", duty, on ? "on" : "off",
              armContrastPixelClock ? "pixel clock" : "line-pulse clock");
}

void board_lcd_contrast_clock(board_contrast_clock source)
{
    armContrastPixelClock = source == CONTRAST_CLOCK_PIXEL;
}

// ---------------------------------------------------------------------------
// LCD controller (PL110), 800x480 at 16 bits per pixel. The frame buffer is
// in its own linker region and keeps its picture through a watchdog restart.
//
// The emulated controller raises no frame interrupts, so the beginning-of-
// frame status is counted from the free-running clock: frames of the
// programmed timing at the panel's 16.384 MHz pixel clock.

static uint16_t frameBuffer[LCD_XSIZE * LCD_YSIZE]
    __attribute__((section(".framebuffer"), aligned(8)));

enum : uint64_t { PIXEL_CLOCK_HZ = 16384000 };

static bool lcdOn;
static uint8_t lcdH[3], lcdV[3], lcdShift;
static uint64_t lcdStartUs;
static uint64_t lcdFramesSeen;

uint16_t *board_lcd_framebuffer(void)
{
    return frameBuffer;
}

void arm_lcd_reset(bool cold)
{
    lcdOn = false;
    if (cold)
        memset(frameBuffer, 0, sizeof frameBuffer);
    reg(CLCD_BASE + LCD_IMSC) = 0;
    if (cold)
        reg(CLCD_BASE + LCD_CONTROL) = 0;
}

static uint32_t field(uint8_t v)
{
    return v ? v - 1u : 0u;
}

static void lcd_program(void)
{
    reg(CLCD_BASE + LCD_TIMING0) = field(lcdH[2]) << 24 | field(lcdH[0]) << 16 |
                                   field(lcdH[1]) << 8 | (LCD_XSIZE / 16 - 1) << 2;
    reg(CLCD_BASE + LCD_TIMING1) =
        (uint32_t)lcdV[2] << 24 | (uint32_t)lcdV[0] << 16 | field(lcdV[1]) << 10 | (LCD_YSIZE - 1);
    reg(CLCD_BASE + LCD_TIMING2) =
        LCD_BCD | (LCD_XSIZE - 1) << 16 | (lcdShift ? (uint32_t)LCD_IPC : 0u);
    reg(CLCD_BASE + LCD_TIMING3) = 0;
    reg(CLCD_BASE + LCD_UPBASE) = (uint32_t)(uintptr_t)frameBuffer;
    reg(CLCD_BASE + LCD_LPBASE) = 0;
    reg(CLCD_BASE + LCD_CONTROL) = LCD_EN | LCD_BPP16 | LCD_TFT | LCD_BGR | LCD_PWR;
    uint32_t s = board_irq_save();
    lcdStartUs = arm_now_us();
    lcdFramesSeen = 0;
    board_irq_restore(s);
}

static uint64_t frame_clocks(void)
{
    return (uint64_t)(LCD_XSIZE + lcdH[0] + lcdH[1] + lcdH[2]) *
           (LCD_YSIZE + lcdV[0] + lcdV[1] + lcdV[2]);
}

void board_lcd_setup(const board_lcd_timing *t)
{
    lcdH[0] = t->hfp;
    lcdH[1] = t->hpw;
    lcdH[2] = t->hbp;
    lcdV[0] = t->vfp;
    lcdV[1] = t->vpw;
    lcdV[2] = t->vbp;
    lcdShift = t->shift_clock;
    lcdOn = true;
    lcd_program();
    uint64_t fp_ns = frame_clocks() * 1000000000ull / PIXEL_CLOCK_HZ;
    arm_event("lcd on, %lux%lu clocks per frame, frame period %lu.%03lu ms",
              (unsigned long)(LCD_XSIZE + lcdH[0] + lcdH[1] + lcdH[2]),
              (unsigned long)(LCD_YSIZE + lcdV[0] + lcdV[1] + lcdV[2]),
              (unsigned long)(fp_ns / 1000000), (unsigned long)(fp_ns / 1000 % 1000));
}

void board_lcd_set_htiming(uint8_t fp, uint8_t pw, uint8_t bp)
{
    lcdH[0] = fp;
    lcdH[1] = pw;
    lcdH[2] = bp;
    if (lcdOn)
        lcd_program();
}

void board_lcd_set_vtiming(uint8_t fp, uint8_t pw, uint8_t bp)
{
    lcdV[0] = fp;
    lcdV[1] = pw;
    lcdV[2] = bp;
    if (lcdOn)
        lcd_program();
}

// The mirror pins of the glass: no such pins on this board's panel.
void board_lcd_scan_direction(uint8_t bits)
{
    arm_event("lcd scan direction %u", bits & 3u);
}

// The controller's colour table: two 16-bit entries per word at 0x200, each
// 5 bits per channel (red low, blue high).
void board_lcd_palette(int index, uint16_t rgb444)
{
    if (index < 0 || index > 255)
        return;
    uint32_t r = (rgb444 >> 8) & 0xF, g = (rgb444 >> 4) & 0xF, b = rgb444 & 0xF;
    uint32_t e = (r << 1 | r >> 3) | (g << 1 | g >> 3) << 5 | (b << 1 | b >> 3) << 10;
    volatile uint32_t &w = reg(CLCD_BASE + LCD_PALETTE + 4 * (uintptr_t)(index / 2));
    uint32_t shift = (index & 1) ? 16 : 0;
    w = (w & ~(0xFFFFu << shift)) | e << shift;
}

bool board_lcd_frame_started(void)
{
    if (!lcdOn)
        return false;
    uint32_t s = board_irq_save();
    uint64_t frames = (arm_now_us() - lcdStartUs) * PIXEL_CLOCK_HZ / (1000000ull * frame_clocks());
    bool started = frames != lcdFramesSeen;
    lcdFramesSeen = frames;
    board_irq_restore(s);
    return started;
}

// ---------------------------------------------------------------------------
// I2C bus: the board's two-wire interface is two open-drain lines that the
// port drives bit by bit. Each operation runs to its end inside the call, so
// the bus is never busy when the caller looks.

static bool i2cAcked;
static uint8_t i2cData;
static bool i2cActive;   // between a start and a stop

static void sda(bool high)
{
    reg(high ? SBI_CONTROL : SBI_CONTROLC) = SBI_SDA;
}
static void scl(bool high)
{
    reg(high ? SBI_CONTROL : SBI_CONTROLC) = SBI_SCL;
}
static bool sda_in(void)
{
    return reg(SBI_CONTROL) & SBI_SDA;
}

static bool i2c_clock_bit(bool out)
{
    sda(out);
    scl(true);
    bool in = sda_in();
    scl(false);
    return in;
}

static void i2c_byte_out(uint8_t b)
{
    for (int i = 7; i >= 0; i--)
        i2c_clock_bit((b >> i) & 1);
    i2cAcked = !i2c_clock_bit(true);   // released SDA: the device pulls it low to acknowledge
}

void board_i2c_start(uint8_t address_byte)
{
    if (i2cActive) {   // repeated start: both lines up again first
        sda(true);
        scl(true);
    }
    sda(true);
    scl(true);
    sda(false);
    scl(false);
    i2cActive = true;
    i2c_byte_out(address_byte);
}

void board_i2c_write(uint8_t byte)
{
    i2c_byte_out(byte);
}

void board_i2c_read(bool ack)
{
    uint8_t b = 0;
    for (int i = 0; i < 8; i++)
        b = (uint8_t)(b << 1 | (i2c_clock_bit(true) ? 1 : 0));
    i2c_clock_bit(!ack);
    i2cData = b;
    i2cAcked = ack;
}

void board_i2c_stop(void)
{
    sda(false);
    scl(true);
    sda(true);
    i2cActive = false;
}

bool board_i2c_busy(void)
{
    return false;
}
bool board_i2c_acked(void)
{
    return i2cAcked;
}
uint8_t board_i2c_data(void)
{
    return i2cData;
}

// ---------------------------------------------------------------------------
// Register window of the diagnostic commands, the same layout as on every
// board of the module:
//   0x00 ID (0x56584135)  0x04 COUNT (peripheral clocks since power-on)
//   0x08 STATUS (bit 0 tone, bit 1 brightness PWM on, bit 2 on the pixel
//   clock, bits 8-15 its duty, bits 16-23 the volume duty)
//   0x0C reserved   0x10-0x1C SCRATCH0-3

enum : uint32_t { REG_ID = 0x56584135, REG_WINDOW = 0x20, REG_SCRATCH = 0x10 };

static uint32_t scratch[4];

// The boot flash: on this board the emulator loads the firmware into RAM at
// 0x10000, where the module's boot flash keeps its firmware area, with the
// vectors copied to 0 below it; so the firmware's checksums are taken over
// that RAM, byte by byte through volatile reads (address 0 is a real place
// here, not a null pointer).
void board_boot_flash_read(uint32_t offset, uint8_t *data, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++) {
        uint64_t at = (uint64_t)offset + i;
        data[i] = at < BOOT_FLASH_SIZE ? *reinterpret_cast<const volatile uint8_t *>((uintptr_t)at)
                                       : 0xFF;
    }
}

static bool reg_inside(uint32_t offset)
{
    return offset < REG_WINDOW && offset % 4 == 0;
}

bool board_reg_read(uint32_t offset, uint32_t *value)
{
    *value = 0;
    if (!reg_inside(offset))
        return false;
    switch (offset) {
    case 0x00:
        *value = REG_ID;
        break;
    case 0x04:
        *value = (uint32_t)(arm_now_us() * PERIPHERAL_CLOCK_HZ / 1000000ull);
        break;
    case 0x08:
        *value = (armToneCompare ? 1u : 0u) | (armContrastOn ? 2u : 0u) |
                 (armContrastPixelClock ? 4u : 0u) | (uint32_t)armContrastDuty << 8 |
                 (armVolumeDuty & 0xFFu) << 16;
        break;
    default:
        if (offset >= REG_SCRATCH)
            *value = scratch[(offset - REG_SCRATCH) / 4];
        break;
    }
    return true;
}

bool board_reg_write(uint32_t offset, uint32_t value)
{
    if (!reg_inside(offset))
        return false;
    if (offset >= REG_SCRATCH)
        scratch[(offset - REG_SCRATCH) / 4] = value;
    return true;
}

// ---------------------------------------------------------------------------
// SPI: the board has no SPI controller, so both devices are models here.

uint8_t board_spi_exchange(board_spi bus, uint8_t out)
{
    return bus == SPI_TOUCH ? arm_touch_exchange(out) : arm_flash_exchange(out);
}
