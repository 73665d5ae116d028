// Panel power and data enable, the backlight inverter and its brightness
// PWM, the status LED, the SD activity LED and the VQ panel output.
//
// Levels at the pins: panel power, LCD data enable and the status LED are
// active low, the SD LED active high; the inverter enable is active high
// with invEnaHiTrue 0 and active low with 1.
#include "indicators/indicators.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/host_link.h"
#include "core/settings_block.h"
#include "core/tick.h"

int32_t userLedState;
volatile int32_t ledFlashActive;
volatile int32_t ledFlashVal;
static volatile uint32_t ledFlashTimer;
volatile int32_t ledState;

// What the brightness PWM was last given; the enable follows the backlight
// while pwmIsEnable is 1.
static uint8_t briteDuty;
static uint8_t briteEnabled;
// The display set-up drives VQ by the panel width: high for this 800-pixel
// panel.
static int vqLevel = LCD_XSIZE == 320 ? 0 : 1;

// ---------------------------------------------------------------------------
// Panel and backlight

void ZN_Panel_Power(int on)
{
    board_gpio_set(OUT_PANEL_POWER, on ? 0 : 1);
}

void ZN_LCD_Data(int on)
{
    board_gpio_set(OUT_LCD_DATA_ENABLE, on ? 0 : 1);
}

static void inverterEnable(int on)
{
    int activeLow = eepromData.invEnaHiTrue == 1;
    board_gpio_set(OUT_INVERTER_ENABLE, (on != 0) != activeLow ? 1 : 0);
}

static void britePwm(uint8_t duty, uint8_t enable)
{
    briteDuty = duty;
    briteEnabled = enable;
    board_lcd_contrast_pwm(duty, enable);
}

void ZN_External_Inverter_On(void)
{
    if (eepromData.pwmIsEnable == 1)
        britePwm(briteDuty, 1);
    inverterEnable(1);
}

void ZN_External_Inverter_Off(void)
{
    if (eepromData.pwmIsEnable == 1)
        britePwm(briteDuty, 0);
    inverterEnable(0);
}

uint32_t ZN_Brite_Duty(uint32_t b, uint32_t hi, uint32_t lo)
{
    uint32_t v;
    if (hi > lo) {
        v = lo + (hi - lo) * b / 255;
        if (v > hi)
            v = hi;
    } else {
        v = hi + (lo - hi) * (255 - b) / 255;
        if (v > lo)
            v = lo;
    }
    return 255 - v;
}

void ZN_Brite_Set(uint32_t b)
{
    if (b > 255)
        b = 255;
    eepromData.brite = (uint8_t)b;
    britePwm((uint8_t)ZN_Brite_Duty(b, eepromData.maxBrite, eepromData.minBrite), briteEnabled);
}

// With pwmIsEnable 1 the PWM runs on the line pulse and goes on and off with
// the backlight; with 0 it runs on the pixel clock and stays on.
void ZN_Brite_PwmSetup(void)
{
    if (eepromData.pwmIsEnable == 1) {
        board_lcd_contrast_clock(CONTRAST_CLOCK_LINE_PULSE);
    } else {
        board_lcd_contrast_clock(CONTRAST_CLOCK_PIXEL);
        britePwm(briteDuty, 1);
    }
}

void ZN_Visibility_Init(void)
{
    ZN_Brite_Set(eepromData.brite);
}

// ---------------------------------------------------------------------------
// LEDs and VQ

void Led(int on)
{
    board_gpio_set(OUT_STATUS_LED, on ? 0 : 1);
}

void ZN_LED_On(void)
{
    Led(1);
}

void ZN_LED_Off(void)
{
    Led(0);
}

void ZN_LED_Init(void)
{
    Led(0);
}

// The tick also writes the flash timer and the LED level while flashing
// runs, so they are changed here with the tick masked.
void FlashLed(uint32_t ms)
{
    uint32_t irq = board_irq_save();
    if (ms == 0) {
        ledFlashActive = 0;
        ledState = 0;
        Led(0);
    } else {
        ledFlashVal = (int32_t)ms;
        ledFlashTimer = ms;
        ledFlashActive = 1;
    }
    board_irq_restore(irq);
}

void LedFlashStep(void)
{
    if (!ledFlashActive)
        return;
    if (ledFlashTimer != 0) {
        ledFlashTimer = ledFlashTimer - 1;
    } else {
        ledState = !ledState;
        Led(ledState);
        ledFlashTimer = (uint32_t)ledFlashVal;
    }
}

void setSDled(int on)
{
    board_gpio_set(OUT_SD_LED, on ? 1 : 0);
}

void setVQpin(int v)
{
    vqLevel = v & 1;
    board_gpio_set(OUT_VQ, vqLevel);
}

int getVQpin(void)
{
    return vqLevel;
}

// ---------------------------------------------------------------------------
// Commands
