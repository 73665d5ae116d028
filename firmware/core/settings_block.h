// The settings block's layout: 132 bytes at the start of the I2C EEPROM, with
// its RAM copy eepromData that every subsystem reads directly. Loading and
// saving it is settings/eeprom.h's job.
#pragma once

#include <cstdint>

enum {
    EEPROM_BLOCK_SIZE = 132,
    EEPROM_VALID_MARKER = 0x1255,
    EEPROM_START_BYTE = 254,   // 0xA5 written at every start
    SETTING_ON = 0xA5,   // splashOn, quietStart, autoCal
    SETTING_Z = 'Z',   // rs485Mode, auxIO
};

struct SettingsBlock {
    uint16_t marker;   // 0
    uint8_t tcTimeout;   // 2
    uint8_t reserved3;   // 3
    int32_t calX[4];   // 4: logical 1, logical 2, physical 1, physical 2
    int32_t calY[4];   // 20
    uint16_t tplo;   // 36
    uint16_t tphi;   // 38
    uint8_t tpDeltaLim;   // 40
    uint8_t tsamp;   // 41
    uint8_t tspan;   // 42
    uint8_t touchSwap;   // 43
    uint32_t beepFreq;   // 44
    uint8_t beepVol;   // 48
    uint8_t beepMax;   // 49
    uint8_t brite;   // 50
    uint8_t typematicDelay;   // 51
    uint32_t debounce;   // 52
    uint8_t typematicRepeat;   // 56
    uint8_t splashOn;   // 57
    uint8_t SPL;   // 58
    uint8_t PONMAC;   // 59
    uint8_t rs485Mode;   // 60
    uint8_t rs485Sof;   // 61
    uint8_t rs485Adr;   // 62
    uint8_t quietStart;   // 63
    uint8_t demoMacro;   // 64
    uint8_t auxIO;   // 65
    uint8_t auxEsc;   // 66
    uint8_t mainPort;   // 67
    uint8_t reserved68[6];   // 68
    uint8_t firmware[8];   // 74: firmware text, set with *eew
    uint8_t invEnaHiTrue;   // 82
    uint8_t hfp;   // 83
    uint8_t hpw;   // 84
    uint8_t hbp;   // 85
    uint8_t vfp;   // 86
    uint8_t vpw;   // 87
    uint8_t vbp;   // 88
    uint8_t maxBrite;   // 89
    uint8_t minBrite;   // 90
    uint8_t pwmIsEnable;   // 91
    uint8_t orient;   // 92
    char config[32];   // 93
    uint8_t touchMode;   // 125
    uint8_t autoCal;   // 126
    uint8_t LCDshiftclock;   // 127
    uint8_t baud0;   // 128
    uint8_t baud1;   // 129
    uint8_t reserved130[2];   // 130
};

static_assert(sizeof(SettingsBlock) == EEPROM_BLOCK_SIZE, "settings block is 132 bytes");

extern SettingsBlock eepromData;
extern const int32_t defaultCalX[4], defaultCalY[4];   // the built-in touch mapping

int ZN_EEPROMvalid(void);   // 1 if eepromData carries the marker
uint32_t ZN_get_baudrate_eeprom(uint8_t code);
uint8_t ZN_baudrate_code(uint32_t rate);   // 1-8, or 0 for a rate without a code
