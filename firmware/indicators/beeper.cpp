// The beeper: single timed beeps, repeating beeps and the alarm sounds, all
// timed by the 1 ms tick, and the frequency and volume settings.
#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "cmd/commands.h"
#include "cmd/parse_command.h"
#include "core/host_link.h"
#include "indicators/indicators.h"
#include "settings/eeprom.h"
#include "touch/touch.h"

volatile uint8_t beep_state;
volatile uint32_t immediate_beep_ms;
volatile uint8_t repeat_beep_state;
volatile uint32_t repeat_beep_ms;
volatile uint32_t repeat_beep_ms_reload_on;
volatile uint32_t repeat_beep_ms_reload_off;
volatile uint32_t alarmType;
volatile int32_t timer_ms;
volatile uint32_t ba, ba1, ba2;
uint32_t beepMS = 100;

enum {
    WARBLE_STEP_MS = 4,
    PULSE_STEP_MS = 16,
    TWO_TONE_RELOAD_MS = 250,
    PULSE_OFFSET_HZ = 750,
    WARBLE_OFFSET_HZ = 500,
    TWO_TONE_OFFSET_HZ = 386,
};

uint32_t ZN_ToneCompare(uint32_t f)
{
    uint32_t hz = f & 0xFFFF;
    if (hz == 0)
        return 0;
    return PERIPHERAL_CLOCK_HZ / (2 * hz) - 1;
}

uint32_t ZN_VolumeDuty(uint32_t v)
{
    if (v > 255)
        v = 255;
    return v * BEEP_VOLUME_PERIOD / 255;
}

// A frequency whose low 16 bits are 0 would divide by zero in the timer
// set-up; such a tone is silence, while the beep around it keeps its timing.
static void toneOn(uint32_t f)
{
    uint32_t compare = ZN_ToneCompare(f);
    if (compare == 0)
        board_tone_off();
    else
        board_tone_set(compare);
}

void SetBeepVolume(uint32_t v)
{
    if (v > 255)
        v = 255;
    eepromData.beepVol = (uint8_t)v;
    board_volume_pwm(ZN_VolumeDuty((uint32_t)eepromData.beepMax * v / 255), BEEP_VOLUME_PERIOD);
}

uint32_t GetBeepVolume(void)
{
    return eepromData.beepVol;
}

void BeepMaxSet(uint32_t m)
{
    eepromData.beepMax = (uint8_t)m;
}

void BeepFrequency(uint32_t f)
{
    eepromData.beepFreq = f;
}

uint32_t GetBeepFrequency(void)
{
    return eepromData.beepFreq;
}

void Beep_Hardware_On(void)
{
    if (beep_state == 0) {
        toneOn(eepromData.beepFreq);
        beep_state = 1;
    }
}

void Beep_Hardware_Off(void)
{
    if (beep_state == 1) {
        board_tone_off();
        beep_state = 0;
    }
}

bool BeepActive(void)
{
    return beep_state == 1;
}

void ZN_Beep_Init(void)
{
    alarmType = ALARM_NONE;
    board_volume_pwm(0, BEEP_VOLUME_PERIOD);
    board_tone_off();
    SetBeepVolume(eepromData.beepVol);
}

// The countdown is written before the tone goes on, so the tick never sees a
// sounding beep without its length.
void BeepImmediate(uint32_t ms)
{
    if (ms == 0) {
        Beep_Hardware_Off();
        return;
    }
    immediate_beep_ms = ms;
    Beep_Hardware_On();
}

// Both lengths 0 stop the repeating beep; the tone is not switched on for
// that, which would only click.
void BeepRepeat(uint32_t on, uint32_t off)
{
    repeat_beep_state = 1;
    repeat_beep_ms = on;
    repeat_beep_ms_reload_off = off;
    if (on == 0 && off == 0) {
        repeat_beep_ms_reload_on = 0;
        Beep_Hardware_Off();
        return;
    }
    repeat_beep_ms_reload_on = on;
    Beep_Hardware_On();
}

int AlarmSet(uint32_t type)
{
    uint32_t f = eepromData.beepFreq;
    timer_ms = 1;
    switch (type) {
    case ALARM_PULSED:
        ba1 = f;
        ba2 = f + PULSE_OFFSET_HZ;
        ba = 1;
        break;
    case ALARM_WARBLE:
        ba1 = f;
        ba2 = f + WARBLE_OFFSET_HZ;
        ba = 1;
        break;
    case ALARM_TWO_TONE:
        ba1 = f;
        ba2 = f + TWO_TONE_OFFSET_HZ;
        ba = 1;
        break;
    default:
        alarmType = ALARM_NONE;
        return 0;
    }
    alarmType = type;
    return 1;
}

// One step down; the counter may run negative for as long as an alarm
// sounds, and wraps rather than overflows.
static int32_t stepAlarmCounter(void)
{
    int32_t t = timer_ms;
    timer_ms = (int32_t)((uint32_t)t - 1);
    return t;
}

// The alarm's next sound: the second tone, then the first (or, for the
// pulsed alarm, silence).
static void alarmFlip(bool pulsed)
{
    if (ba) {
        toneOn(ba2);
        ba = 0;
    } else {
        if (pulsed)
            board_tone_off();
        else
            toneOn(ba1);
        ba = 1;
    }
}

static void alarmStep(void)
{
    switch (alarmType) {
    case ALARM_WARBLE:
        if (stepAlarmCounter() % WARBLE_STEP_MS == 0)
            alarmFlip(false);
        break;
    case ALARM_TWO_TONE:
        stepAlarmCounter();
        if (timer_ms < 0) {
            timer_ms = TWO_TONE_RELOAD_MS;
            alarmFlip(false);
        }
        break;
    case ALARM_PULSED:
        if (stepAlarmCounter() % PULSE_STEP_MS == 0)
            alarmFlip(true);
        break;
    default:
        break;
    }
}

void BeepTimerCheck(void)
{
    alarmStep();

    if (immediate_beep_ms != 0) {
        immediate_beep_ms = immediate_beep_ms - 1;
        if (immediate_beep_ms == 0) {
            Beep_Hardware_Off();
            alarmType = ALARM_NONE;   // a timed alarm ends with its beep
        }
    }

    if (repeat_beep_ms_reload_on != 0) {
        if (repeat_beep_ms == 0) {
            repeat_beep_state = !repeat_beep_state;
            if (repeat_beep_state) {
                repeat_beep_ms = repeat_beep_ms_reload_on;
                Beep_Hardware_On();
            } else {
                repeat_beep_ms = repeat_beep_ms_reload_off;
                Beep_Hardware_Off();
            }
        } else {
            repeat_beep_ms = repeat_beep_ms - 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Commands

int cmd_beep(char *line)
{
    unsigned ms = 0;
    if (sscanf(line, "beep %u", &ms) != 1)
        return CMD_FAIL;
    BeepImmediate(ms);
    return CMD_OK;
}

// The reply waits for the end of the beep; buttons keep answering meanwhile.
int cmd_beepw(char *line)
{
    unsigned ms = 0;
    if (sscanf(line, "beepw %u", &ms) != 1)
        return CMD_FAIL;
    BeepImmediate(ms);
    while (BeepActive()) {
        handle_touch();
        board_wfi();
    }
    return CMD_OK;
}

int cmd_al(char *line)
{
    int type = 0;
    unsigned ms = 0;
    if (sscanf(line, "al %d %u", &type, &ms) != 2)
        return CMD_FAIL;
    if (type < 0 || !AlarmSet((uint32_t)type))
        return CMD_FAIL;
    BeepImmediate(ms);
    return CMD_OK;
}

// Reads a decimal number at p (after optional blanks, with an optional
// sign); returns 0 if there is none. Values beyond the int range saturate.
static int readNumber(const char *p, long *out)
{
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p)
        return 0;
    *out = v;
    return 1;
}

static const char *skipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

static int clamp255(long v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (int)v;
}

int cmd_bv(char *line)
{
    const char *p = line + 2;
    bool save = true;
    if (*p == 0) {
        pout("%u\r", (unsigned)GetBeepVolume());
        return CMD_OK;
    }
    if (*p == 's') {
        save = false;
        p++;
    }
    p = skipBlanks(p);
    long v = 0;
    if (!readNumber(p, &v))
        return CMD_FAIL;
    int vol;
    if (*p == '+' || *p == '-') {
        // Bounded first so that a huge step cannot overflow the sum.
        long step = v < -1000 ? -1000 : v > 1000 ? 1000 : v;
        vol = clamp255((long)GetBeepVolume() + step);
    } else {
        if (v < 0)
            return CMD_FAIL;
        vol = clamp255(v);
    }
    SetBeepVolume((uint32_t)vol);
    if (save)
        ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_bf(char *line)
{
    const char *p = line + 2;
    bool save = true;
    if (*p == 0) {
        pout("%lu\r", (unsigned long)GetBeepFrequency());
        return CMD_OK;
    }
    if (*p == 's') {
        save = false;
        p++;
    }
    unsigned f = 0;
    if (sscanf(p, "%u", &f) != 1)
        return CMD_FAIL;
    BeepFrequency(f);
    if (save)
        ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_bMaX(char *line)
{
    unsigned m = 0;
    if (sscanf(line, "bMaX %u", &m) != 1)
        return CMD_FAIL;
    BeepMaxSet(m & 255);
    ZN_EEPROM_Save();
    return CMD_OK;
}

int cmd_bb(char *line)
{
    unsigned tens = 0;
    if (sscanf(line, "bb %u", &tens) != 1)
        return CMD_FAIL;
    beepMS = tens * 10;
    return CMD_OK;
}

int cmd_rb_alarm(char *line)
{
    unsigned on = 0, off = 0;
    int type = 0;
    if (sscanf(line, "rb %u %u %d", &on, &off, &type) != 3)
        return CMD_FAIL;
    AlarmSet(type < 0 ? (uint32_t)ALARM_NONE : (uint32_t)type);
    BeepRepeat(on, off);
    return CMD_OK;
}

int cmd_rb(char *line)
{
    unsigned on = 0, off = 0;
    if (sscanf(line, "rb %u %u", &on, &off) != 2)
        return CMD_FAIL;
    AlarmSet(ALARM_NONE);
    BeepRepeat(on, off);
    return CMD_OK;
}
