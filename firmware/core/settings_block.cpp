// The settings block's RAM copy, its validity and the baud-rate codes.
#include "core/settings_block.h"

#include <cstddef>

SettingsBlock eepromData;

// The built-in touch mapping: the calibration points of a typical sensor.
const int32_t defaultCalX[4] = {15, 304, 20, 235};
const int32_t defaultCalY[4] = {224, 15, 235, 20};

static_assert(offsetof(SettingsBlock, calX) == 4);
static_assert(offsetof(SettingsBlock, tplo) == 36);
static_assert(offsetof(SettingsBlock, beepFreq) == 44);
static_assert(offsetof(SettingsBlock, debounce) == 52);
static_assert(offsetof(SettingsBlock, mainPort) == 67);
static_assert(offsetof(SettingsBlock, firmware) == 74);
static_assert(offsetof(SettingsBlock, invEnaHiTrue) == 82);
static_assert(offsetof(SettingsBlock, config) == 93);
static_assert(offsetof(SettingsBlock, touchMode) == 125);
static_assert(offsetof(SettingsBlock, baud0) == 128);

// Rate codes 1-8; any other code means 115200.
static const uint32_t baudRates[] = {1200, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
enum { BAUD_CODES = sizeof baudRates / sizeof baudRates[0], BAUD_DEFAULT = 115200 };

int ZN_EEPROMvalid(void)
{
    return eepromData.marker == EEPROM_VALID_MARKER;
}

uint32_t ZN_get_baudrate_eeprom(uint8_t code)
{
    if (code >= 1 && code <= BAUD_CODES)
        return baudRates[code - 1];
    return BAUD_DEFAULT;
}

uint8_t ZN_baudrate_code(uint32_t rate)
{
    for (int i = 0; i < BAUD_CODES; i++)
        if (baudRates[i] == rate)
            return (uint8_t)(i + 1);
    return 0;
}
