// The backlight, LED and VQ commands: v on/off, xbl on/off, xbb, led,
// *maxBrite, *minBrite, *invEnaHiTrue, *pwmIsEnable, *vq.
#include "cmd/commands.h"

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/tick.h"
#include "indicators/indicators.h"
#include "settings/eeprom.h"

// The steps of v on and v off, in milliseconds.
enum {
    V_ON_POWER_MS = 5,
    V_ON_DATA_MS = 50,
    V_OFF_MS = 5,
};

static void reply(const char *format, int value)
{
    char buf[16];
    // The longest int, -2147483648, takes 13 of the 16 bytes with its carriage return and
    // terminator.
    snprintf(buf, sizeof buf, format, value);
    txString(buf);
}

// Brings the display up in a fixed order: panel power, 5 ms later the LCD data, 50 ms after that
// the inverter. Both delays run inside the command, so it returns after about 55 ms.
int cmd_v_on(char *)
{
    ZN_Panel_Power(1);
    ZN_Delay(V_ON_POWER_MS);
    ZN_LCD_Data(1);
    ZN_Delay(V_ON_DATA_MS);
    ZN_External_Inverter_On();
    return CMD_OK;
}

// The steps of cmd_v_on in reverse: the inverter goes off before the data, and the data before the
// panel power.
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

// Without a number, answers the stored brightness. With one, sets it and saves, unless an 's'
// directly after the keyword asks for no save.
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
    // A sign at p or one character later makes the number a step from the stored brightness,
    // clamped to 0..255: at 250, "xbb +10" gives 260 and so 255. An unsigned number out of range
    // is refused, not clamped.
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
        // Only the state changes here; unlike on and off, sys does not drive the LED itself.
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
    // Runs after the field is written, so the hook can act on the new value, and only when a value
    // was given, not on a query.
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

// Only bit 0 of the number is kept, so 2 stores 0. Storing also calls ZN_External_Inverter_On.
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
    // Only bit 0 reaches the pin, and nothing is saved to the EEPROM here.
    setVQpin(v & 1);
    return CMD_OK;
}
