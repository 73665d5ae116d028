// Settings block: load, save, clear, validity, defaults and the baud-rate
// codes.
#include "settings/eeprom.h"

#include <cstddef>
#include <cstring>

#include "core/host_link.h"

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

int ZN_EEPROM_Load(void)
{
    EEpromReadBlock(0, reinterpret_cast<uint8_t *>(&eepromData), EEPROM_BLOCK_SIZE);
    return 1;
}

// Byte by byte: each write waits out the chip's write cycle, so the whole
// block takes about 0.7 s. A power cut can come at any byte, so the marker
// is made invalid first and made valid again last: after a cut the next
// start finds either the complete new block or an invalid one (and takes
// the defaults), never a mix of old and new fields under a valid marker.
int ZN_EEPROM_Save(void)
{
    eepromData.marker = EEPROM_VALID_MARKER;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&eepromData);
    EEpromWrite(0, 0x00);   // the marker's low byte can never be valid as 0
    for (uint32_t i = 2; i < EEPROM_BLOCK_SIZE; i++)
        EEpromWrite(i, p[i]);
    EEpromWrite(1, p[1]);
    EEpromWrite(0, p[0]);
    return 1;
}

int ZN_EEPROM_Clear(void)
{
    for (uint32_t i = 0; i < EEPROM_BLOCK_SIZE; i++)
        EEpromWrite(i, 0);
    return 1;
}

int ZN_EEPROMvalid(void)
{
    return eepromData.marker == EEPROM_VALID_MARKER;
}

// Fields without a default (splashOn, SPL, rs485Sof, demoMacro, autoCal,
// the firmware text, the reserved bytes) keep what the EEPROM holds.
static void applyDefaults(void)
{
    SettingsBlock &e = eepromData;
    e.tcTimeout = 10;
    memcpy(e.calX, defaultCalX, sizeof defaultCalX);
    memcpy(e.calY, defaultCalY, sizeof defaultCalY);
    e.tplo = 250;
    e.tphi = 700;
    e.tpDeltaLim = 10;
    e.tsamp = 8;
    e.tspan = 12;
    e.touchSwap = 0;
    e.beepFreq = 2600;
    e.beepVol = 200;
    e.beepMax = 255;
    e.brite = 255;
    e.typematicDelay = 75;
    e.debounce = 100;
    e.typematicRepeat = 20;
    e.PONMAC = 0;
    e.rs485Mode = 0xFF;
    e.rs485Adr = 0xFF;
    e.quietStart = 0xFF;
    e.auxIO = 0xFF;
    e.auxEsc = 0x0D;
    e.mainPort = 0;
    e.invEnaHiTrue = 0;
    e.hfp = e.hpw = e.hbp = 0xFF;
    e.vfp = e.vpw = e.vbp = 0xFF;
    e.maxBrite = 0;
    e.minBrite = 242;
    e.pwmIsEnable = 1;
    e.orient = 0;
    memset(e.config, 0, sizeof e.config);
    e.touchMode = 0;
    e.LCDshiftclock = 1;
    e.baud0 = 7;
    e.baud1 = 7;
}

// The defaults stay in RAM only: an invalid block stays invalid in the
// EEPROM until something saves it.
void ZN_EEPROM_Init(void)
{
    eepromData.marker = 0;
    ZN_EEPROM_Load();
    if (!ZN_EEPROMvalid())
        applyDefaults();
    else if (eepromData.mainPort == 0xFF)
        eepromData.mainPort = 0;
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

int ZN_save_baudrate_eeprom(int port, uint32_t rate)
{
    uint8_t *field;
    if (port == 0)
        field = &eepromData.baud0;
    else if (port == 1)
        field = &eepromData.baud1;
    else
        return 0;
    uint8_t code = ZN_baudrate_code(rate);
    if (code != 0) {
        *field = code;
        ZN_EEPROM_Save();
        return 1;
    }
    pout(":baud rate %ld setting non-standard\r", (long)rate);
    *field = 0xFF;
    return 0;
}
