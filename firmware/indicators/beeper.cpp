// The beeper: single timed beeps, repeating beeps and the alarm sounds, all
// timed by the 1 ms tick, and the frequency and volume settings.

#include "indicators/indicators.h"

#include "board/board.h"
#include "core/settings_block.h"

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
    board_volume_pwm(0, BEEP_VOLUME_PERIOD);
    BeepImmediate(0);   // silence, with the tick masked like every change here
    SetBeepVolume(eepromData.beepVol);
}

// Silences everything: the single beep's countdown, the alarm, and the tone
// itself, whoever switched it on (the alarm drives the tone generator
// without beep_state, so a switch-off that only looked at beep_state would
// leave an alarm's tone sounding for good). Called with the tick masked or
// from the tick.
static void beepStop(void)
{
    immediate_beep_ms = 0;
    alarmType = ALARM_NONE;
    board_tone_off();
    beep_state = 0;
}

// The main loop's changes to the beeper are made with the tick masked: the
// tick also writes the countdowns and the tone, and a tick between setting a
// countdown and switching the tone on would leave a tone with no countdown.
void BeepImmediate(uint32_t ms)
{
    uint32_t irq = board_irq_save();
    if (ms == 0) {
        beepStop();
    } else {
        immediate_beep_ms = ms;
        Beep_Hardware_On();
    }
    board_irq_restore(irq);
}

// Both lengths 0 stop the repeating beep; the tone is not switched on for
// that, which would only click.
void BeepRepeat(uint32_t on, uint32_t off)
{
    uint32_t irq = board_irq_save();
    repeat_beep_state = 1;
    repeat_beep_ms = on;
    repeat_beep_ms_reload_off = off;
    if (on == 0 && off == 0) {
        repeat_beep_ms_reload_on = 0;
        if (alarmType == ALARM_NONE)
            beepStop();
        else
            Beep_Hardware_Off();
    } else {
        repeat_beep_ms_reload_on = on;
        Beep_Hardware_On();
    }
    board_irq_restore(irq);
}

// An alarm that ends here hands the tone back: the plain beep tone if a beep
// is still sounding, else silence.
int AlarmSet(uint32_t type)
{
    uint32_t irq = board_irq_save();
    bool wasRunning =
        alarmType == ALARM_PULSED || alarmType == ALARM_WARBLE || alarmType == ALARM_TWO_TONE;
    uint32_t f = eepromData.beepFreq;
    timer_ms = 1;
    int ok = 1;
    switch (type) {
    case ALARM_PULSED:
        ba2 = f + PULSE_OFFSET_HZ;
        break;
    case ALARM_WARBLE:
        ba2 = f + WARBLE_OFFSET_HZ;
        break;
    case ALARM_TWO_TONE:
        ba2 = f + TWO_TONE_OFFSET_HZ;
        break;
    default:
        ok = 0;
        break;
    }
    if (ok) {
        ba1 = f;
        ba = 1;
        alarmType = type;
    } else {
        alarmType = ALARM_NONE;
        if (wasRunning) {
            if (beep_state == 1)
                toneOn(eepromData.beepFreq);
            else
                board_tone_off();
        }
    }
    board_irq_restore(irq);
    return ok;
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
        if (immediate_beep_ms == 0)
            beepStop();   // a timed alarm ends with its beep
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
