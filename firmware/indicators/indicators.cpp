#include "indicators/indicators.h"

#include "board/board.h"
#include "settings/eeprom.h"

volatile uint8_t ledFlashActive;
volatile uint8_t ledFlashState;
volatile uint32_t ledFlashVal;
uint32_t userLedState;

void ZN_LED_Init(void)
{
    ZN_LED_Drive(0);
}

// The status LED is lit while its output is low.
void ZN_LED_Drive(int on)
{
    board_gpio_set(OUT_STATUS_LED, on ? 0 : 1);
}

void ZN_LED_On(void)
{
    ZN_LED_Drive(1);
}

void ZN_LED_Off(void)
{
    ZN_LED_Drive(0);
}

// Stub: no beeper yet, so there is nothing to time.
void ZN_Beep_Init(void)
{
}

void BeepTimerCheck(void)
{
}

// With invEnaHiTrue 0 the inverter runs while its enable is high, with 1
// while it is low.
void ZN_Backlight_On(void)
{
    board_gpio_set(OUT_INVERTER_ENABLE, eepromData.invEnaHiTrue == 1 ? 0 : 1);
}

// Stub: full brightness until the brightness curve is built.
void ZN_Brite_Init(void)
{
    board_lcd_contrast_pwm(0xFF, 1);
}
