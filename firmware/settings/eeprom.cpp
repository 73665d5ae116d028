// Settings block: load, save, clear, defaults, and the baud rates kept in
// it.
#include "settings/eeprom.h"

#include <cstddef>
#include <cstring>

#include "core/host_link.h"
#include "core/ports.h"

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

uint32_t ZN_SetBaudRate(int port, uint32_t rate)
{
    port = port == 0 ? 0 : 1;
    rate = ZN_ProgramBaudRate(port, rate);
    ZN_save_baudrate_eeprom(port, rate);
    return rate;
}

uint32_t ZN_COM_BaudRate(uint32_t rate)
{
    return ZN_SetBaudRate(0, rate);
}

uint32_t ZN_AUX_BaudRate(uint32_t rate)
{
    return ZN_SetBaudRate(1, rate);
}

uint32_t ZN_ConfigBaudRate(int port, uint32_t rate)
{
    port = port == 0 ? 0 : 1;
    rate = ZN_UsableBaudRate(rate);
    uint8_t stored = port == 0 ? eepromData.baud0 : eepromData.baud1;
    if (ZN_PortBaudRate(port) == rate && stored == ZN_baudrate_code(rate))
        return rate;
    return ZN_SetBaudRate(port, rate);
}

void ZN_Config_Show(const char *unset)
{
    if (eepromData.config[0] == 0) {
        txString(unset);
        txString("\r");
        return;
    }
    // The field is NUL-padded; a text of its full length has no NUL.
    char buf[sizeof eepromData.config + 2];
    memcpy(buf, eepromData.config, sizeof eepromData.config);
    buf[sizeof eepromData.config] = 0;
    strcat(buf, "\r");
    txString(buf);
}
