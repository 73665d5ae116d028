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
#include "cmd/commands.h"
#include "cmd/parse_command.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "settings/eeprom.h"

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

enum {
    V_ON_POWER_MS = 5,
    V_ON_DATA_MS = 50,
    V_OFF_MS = 5,
};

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

static void reply(const char *format, int value)
{
    char buf[16];
    snprintf(buf, sizeof buf, format, value);
    txString(buf);
}

int cmd_v_on(char *)
{
    ZN_Panel_Power(1);
    ZN_Delay(V_ON_POWER_MS);
    ZN_LCD_Data(1);
    ZN_Delay(V_ON_DATA_MS);
    ZN_External_Inverter_On();
    return CMD_OK;
}

int cmd_v_off(char *)
{
    ZN_External_Inverter_Off();
    ZN_LCD_Data(0);
    ZN_Delay(V_OFF_MS);
    ZN_Panel_Power(0);
    return CMD_OK;
}

int cmd_xbl_on(char *)
{
    ZN_External_Inverter_On();
    return CMD_OK;
}

int cmd_xbl_off(char *)
{
    ZN_External_Inverter_Off();
    return CMD_OK;
}

int cmd_xbb(char *line)
{
    const char *p = line + 3;
    bool save = true;
    if (*p == 's') {
        save = false;
        p++;
    }
    const char *q = p;
    while (*q == ' ' || *q == '\t')
        q++;
    if (*q == 0) {
        reply("%d\r", eepromData.brite);
        return CMD_OK;
    }
    int v = 0;
    if (sscanf(p, "%d", &v) != 1)
        return CMD_FAIL;
    int b;
    if (p[0] == '+' || p[0] == '-' || p[1] == '+' || p[1] == '-') {
        long sum = (long)eepromData.brite + v;
        b = sum < 0 ? 0 : sum > 255 ? 255 : (int)sum;
    } else {
        if (v < 0 || v > 255)
            return CMD_FAIL;
        b = v;
    }
    ZN_Brite_Set((uint32_t)b);
    if (save)
        ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_led(char *line)
{
    char word[10] = {0};
    if (sscanf(line, "led %9s", word) != 1)
        return CMD_FAIL;
    if (strcmp(word, "on") == 0) {
        userLedState = 1;
        Led(1);
    } else if (strcmp(word, "off") == 0) {
        userLedState = 2;
        Led(0);
    } else if (strcmp(word, "sys") == 0) {
        userLedState = 0;
    } else {
        return CMD_FAIL;
    }
    return CMD_OK;
}

// "*keyword %d": stores the value through set and saves; without a value
// answers the setting in force.
static int settingCommand(const char *line, size_t keyLen, uint8_t *field, uint8_t mask,
                          void (*after)(void))
{
    int v = 0;
    if (sscanf(line + keyLen, "%d", &v) != 1) {
        reply("%d\r", *field);
        return CMD_OK;
    }
    *field = (uint8_t)(v & mask);
    if (after)
        after();
    ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_star_maxBrite(char *line)
{
    return settingCommand(line, strlen("*maxBrite"), &eepromData.maxBrite, 0xFF, nullptr);
}

int cmd_star_minBrite(char *line)
{
    return settingCommand(line, strlen("*minBrite"), &eepromData.minBrite, 0xFF, nullptr);
}

int cmd_star_invEnaHiTrue(char *line)
{
    return settingCommand(line, strlen("*invEnaHiTrue"), &eepromData.invEnaHiTrue, 1,
                          ZN_External_Inverter_On);
}

int cmd_star_pwmIsEnable(char *line)
{
    return settingCommand(line, strlen("*pwmIsEnable"), &eepromData.pwmIsEnable, 1,
                          ZN_Brite_PwmSetup);
}

int cmd_star_vq(char *line)
{
    int v = 0;
    if (sscanf(line + 3, "%d", &v) != 1) {
        reply("%d\r", getVQpin());
        return CMD_OK;
    }
    setVQpin(v & 1);
    return CMD_OK;
}
