// config.ini and rundemo.ini in the card's root directory, read once at
// start-up. Keys are found by searching the whole text; a key on a line that
// begins with '#' does not count.
#include "settings/config_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/card.h"
#include "content/image.h"
#include "content/macro.h"
#include "core/host_link.h"
#include "core/ports.h"
#include "core/text_routines.h"
#include "indicators/indicators.h"
#include "settings/eeprom.h"

enum {
    TSPAN_MIN = 4,
    TSPAN_DEFAULT = 12,
    RUNDEMO_MAX = 4096,   // a longer rundemo.ini is refused rather than allocated
    ERROR_SHOWN = 100,   // characters of a bad line shown in a syntax error
};

// The occurrence of key that counts: the first one not on a comment line.
static char *findKey(char *text, const char *key)
{
    for (char *p = strstr(text, key); p != nullptr; p = strstr(p + 1, key)) {
        char *line = p;
        while (line > text && line[-1] != '\r' && line[-1] != '\n')
            line--;
        if (*line != '#')
            return p;
    }
    return nullptr;
}

static void syntaxError(char *at)
{
    char *end = at;
    while (*end != 0 && *end != '\r' && *end != '\n')
        end++;
    char keep = *end;
    *end = 0;
    pout(":Syntax error \"%.*s\"\r", ERROR_SHOWN, at);
    *end = keep;
}

int lookfor(char *text, const char *key, char kind, long *value, int verbose)
{
    const char *withEq, *plain;
    if (kind == 'd') {
        withEq = "%*s = %ld";
        plain = "%*s %ld";
    } else if (kind == 'x' || kind == 'h') {
        withEq = "%*s = %lx";
        plain = "%*s %lx";
    } else {
        return 0;
    }
    char *at = findKey(text, key);
    if (at == nullptr)
        return 0;
    long v = 0;
    if (sscanf(at, withEq, &v) != 1 && sscanf(at, plain, &v) != 1) {
        if (verbose)
            syntaxError(at);
        return 0;
    }
    *value = v;
    if (verbose) {
        if (kind == 'd')
            pout(":%s = %ld\r", key, v);
        else
            pout(":%s = 0x%lX\r", key, (unsigned long)v);
    }
    return 1;
}

int lookforQuotedString(char *text, const char *key, char *out, int max, int verbose)
{
    char *at = findKey(text, key);
    if (at == nullptr)
        return 0;
    char c = 0;
    if (sscanf(at, "%*s = \"%c", &c) != 1 && sscanf(at, "%*s \"%c", &c) != 1) {
        if (verbose)
            syntaxError(at);
        return 0;
    }
    char *quoted = strchr(at, '"');
    char *value = quoted != nullptr ? escstr(quoted, '"') : nullptr;
    if (value == nullptr || (int)strlen(value) >= max)
        return 0;
    memset(out, 0, (size_t)max);
    memcpy(out, value, strlen(value));
    if (verbose)
        pout(":%s = \"%s\"\r", key, out);
    return 1;
}

// ---------------------------------------------------------------------------
// config.ini

struct Reading {
    char *text;
    int verbose;
    bool changed;
};

static bool readKey(Reading &r, const char *key, char kind, long *v)
{
    return lookfor(r.text, key, kind, v, r.verbose) == 1;
}

template <typename Field> static void setField(Reading &r, Field *field, long value)
{
    Field v = (Field)value;
    if (*field != v) {
        *field = v;
        r.changed = true;
    }
}

// A key whose value becomes the field's low bits.
template <typename Field> static void lowBits(Reading &r, const char *key, Field *field)
{
    long v = 0;
    if (readKey(r, key, 'd', &v))
        setField(r, field, v);
}

// A key whose value is an on/off switch stored as on / off.
static void onOff(Reading &r, const char *key, uint8_t *field, uint8_t on, uint8_t off)
{
    long v = 0;
    if (readKey(r, key, 'd', &v))
        setField(r, field, (long)(v != 0 ? on : off));
}

// A rate for a port: in force at once, its code saved when it is new (it does
// not count as a change of the block). A value beyond 32 bits, negative ones
// included, is no rate: like any below 1200 it gives 115200.
static void portRate(Reading &r, const char *key, int port)
{
    long v = 0;
    if (!readKey(r, key, 'd', &v))
        return;
    ZN_ConfigBaudRate(port, v < 0 || (long)(uint32_t)v != v ? 0 : (uint32_t)v);
}

static void applyConfig(Reading &r)
{
    SettingsBlock &e = eepromData;
    long v = 0;
    if (readKey(r, "verbose", 'd', &v) && v != 0) {
        r.verbose = 1;
        txNotify(":config.ini verbose mode enabled\r");
    }
    onOff(r, "autoCal", &e.autoCal, SETTING_ON, 0xFF);
    if (readKey(r, "macdebug", 'd', &v))
        setField(r, &macroVerbose, v & 1);
    if (readKey(r, "orient", 'd', &v))
        setField(r, &e.orient, v & 3);
    onOff(r, "invEnaHiTrue", &e.invEnaHiTrue, 1, 0);
    onOff(r, "touchSwap", &e.touchSwap, 1, 0);
    lowBits(r, "tplo", &e.tplo);
    lowBits(r, "tphi", &e.tphi);
    lowBits(r, "tpDeltaLim", &e.tpDeltaLim);
    lowBits(r, "tsamp", &e.tsamp);
    lowBits(r, "tspan", &e.tspan);
    lowBits(r, "touchMode", &e.touchMode);
    lowBits(r, "tcTimeout", &e.tcTimeout);
    if (readKey(r, "auxEsc", 'x', &v))
        setField(r, &e.auxEsc, v);
    if (readKey(r, "beepFreq", 'd', &v) && e.beepFreq != (uint32_t)v) {
        BeepFrequency((uint32_t)v);
        r.changed = true;
    }
    if (readKey(r, "beepVol", 'd', &v) && e.beepVol != (uint8_t)v) {
        SetBeepVolume((uint8_t)v);
        r.changed = true;
    }
    lowBits(r, "typematicDelay", &e.typematicDelay);
    lowBits(r, "typematicRepeat", &e.typematicRepeat);
    lowBits(r, "debounce", &e.debounce);
    if (readKey(r, "PONMAC", 'd', &v)) {
        uint8_t n = (uint8_t)v;
        setField(r, &e.quietStart, (long)(n != 0 ? SETTING_ON : 0xFF));
        setField(r, &e.PONMAC, (long)n);
    }
    if (readKey(r, "SPL", 'd', &v)) {
        setField(r, &e.splashOn, (long)(v != 0 ? SETTING_ON : 0xFF));
        if (v != 0)
            setField(r, &e.SPL, v);
    }
    lowBits(r, "hfp", &e.hfp);
    lowBits(r, "hpw", &e.hpw);
    lowBits(r, "hbp", &e.hbp);
    lowBits(r, "vfp", &e.vfp);
    lowBits(r, "vpw", &e.vpw);
    lowBits(r, "vbp", &e.vbp);
    lowBits(r, "maxBrite", &e.maxBrite);
    lowBits(r, "minBrite", &e.minBrite);
    lowBits(r, "brite", &e.brite);
    onOff(r, "pwmIsEnable", &e.pwmIsEnable, 1, 0);
    if (readKey(r, "mainPort", 'd', &v) && (v == 0 || v == 1))
        setField(r, &e.mainPort, v);
    onOff(r, "LCDshiftclock", &e.LCDshiftclock, 1, 0);
    portRate(r, "baud0", 0);
    portRate(r, "baud1", 1);
    char config[sizeof e.config];
    if (lookforQuotedString(r.text, "config", config, (int)sizeof config, r.verbose) &&
        memcmp(config, e.config, sizeof config) != 0) {
        memcpy(e.config, config, sizeof config);
        r.changed = true;
    }
}

// Reads an open file whole into buf (at most max bytes) and ends the text
// there; false when it is longer or fewer bytes arrive.
static bool readWhole(FAT_FILE *f, char *buf, uint32_t max)
{
    uint32_t len = ZN_Card_Length(f);
    if (len >= max)
        return false;
    int32_t got = ZN_Card_Read(f, buf, len);
    if (got < 0 || (uint32_t)got != len)
        return false;
    buf[len] = 0;
    return true;
}

void ZN_Read_Config(void)
{
    if (!ZN_Card_Ready())
        return;
    FAT_FILE f;
    if (ZN_Card_Open(&f, "config.ini", FAT_READ) != FAT_OK)
        return;
    // The image buffer is free this early in the start-up.
    char *text = reinterpret_cast<char *>(ExtMemBuffer);
    Reading r = {text, 0, false};
    if (!readWhole(&f, text, ExtMemSize)) {
        txNotify(":Config.ini could not be loaded\r");
    } else {
        applyConfig(r);
    }
    if (eepromData.tspan < TSPAN_MIN) {
        eepromData.tspan = TSPAN_DEFAULT;
        if (r.verbose)
            txNotify(":tspan too low!! Set to default (12)\r");
    }
    if (r.changed) {
        ZN_EEPROM_Save();
        if (r.verbose)
            txNotify(":new values stored in EEPROM\r");
    }
    if (eepromData.mainPort == 1)
        makeUart1Main();
    ZN_Card_Close(&f);
    text[0] = 0;
}

// ---------------------------------------------------------------------------
// rundemo.ini

int ZN_Check_Demo(void)
{
    if (!ZN_Card_Ready())
        return 0;
    FAT_FILE f;
    if (ZN_Card_Open(&f, "rundemo.ini", FAT_READ) != FAT_OK)
        return 0;
    uint32_t len = ZN_Card_Length(&f);
    // The one block the firmware allocates: the file's text, freed again.
    char *text = len > 0 && len <= RUNDEMO_MAX ? static_cast<char *>(malloc(len)) : nullptr;
    int32_t got = text != nullptr ? ZN_Card_Read(&f, text, len) : -1;
    ZN_Card_Close(&f);
    if (text == nullptr || got < 0 || (uint32_t)got != len) {
        free(text);
        txNotify(":rundemo.ini could not be loaded\r");
        return 0;
    }
    // The last byte ends the text: the file should end with a line break.
    text[len - 1] = 0;
    int verbose = 0;
    long v = 0;
    if (lookfor(text, "verbose", 'd', &v, 0) && v != 0) {
        verbose = 1;
        txNotify(":rundemo.ini verbose mode enabled\r");
    }
    int demo = 0;
    if (lookfor(text, "demomac", 'd', &v, verbose))
        demo = (int)(v & 0xFF);
    free(text);
    return demo;
}
