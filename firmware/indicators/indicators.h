// Sound, light and indicators: the beeper with its alarms, the panel's power
// and data enable, the backlight and its brightness, the status LED, the SD
// activity LED and the VQ panel output.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Beeper (beeper.cpp). The tick counts every sound down; the main loop only
// starts and stops them.

enum {
    BEEP_VOLUME_PERIOD = 102,   // counts of the volume PWM
    ALARM_NONE = 0,
    ALARM_PULSED = 1,
    ALARM_WARBLE = 2,
    ALARM_TWO_TONE = 3,
};

extern volatile uint8_t beep_state;
extern volatile uint32_t immediate_beep_ms;
extern volatile uint8_t repeat_beep_state;
extern volatile uint32_t repeat_beep_ms;
extern volatile uint32_t repeat_beep_ms_reload_on;
extern volatile uint32_t repeat_beep_ms_reload_off;
extern volatile uint32_t alarmType;
extern volatile int32_t timer_ms;
extern volatile uint32_t ba, ba1, ba2;
extern uint32_t beepMS;   // touch beep length, ms

void ZN_Beep_Init(void);
void SetBeepVolume(uint32_t v);
uint32_t GetBeepVolume(void);
void BeepMaxSet(uint32_t m);
void BeepFrequency(uint32_t f);
uint32_t GetBeepFrequency(void);
void BeepImmediate(uint32_t ms);
void BeepRepeat(uint32_t on, uint32_t off);
int AlarmSet(uint32_t type);   // 1 for an alarm type, else 0
bool BeepActive(void);
void Beep_Hardware_On(void);
void Beep_Hardware_Off(void);
void BeepTimerCheck(void);   // the 1 ms step, from the tick

// Tone timer compare value for f Hz (low 16 bits used); 0 when those bits
// are 0, which the beeper plays as silence.
uint32_t ZN_ToneCompare(uint32_t f);
// Volume PWM high counts for a volume of 0-255.
uint32_t ZN_VolumeDuty(uint32_t v);

// ---------------------------------------------------------------------------
// Backlight, panel power and LEDs (backlight.cpp).

extern int32_t userLedState;   // 0 system, 1 host on, 2 host off
extern volatile int32_t ledFlashActive;   // LED flashing in the tick
extern volatile int32_t ledFlashVal;   // half period, ms
extern volatile int32_t ledState;   // level the flashing gave last

void ZN_Panel_Power(int on);
void ZN_LCD_Data(int on);
void ZN_External_Inverter_On(void);
void ZN_External_Inverter_Off(void);
void ZN_Brite_Set(uint32_t b);
void ZN_Visibility_Init(void);
// PWM duty (0-255) for brightness b between the off-counts lo (b = 0) and
// hi (b = 255).
uint32_t ZN_Brite_Duty(uint32_t b, uint32_t hi, uint32_t lo);
// Clock source and enable of the brightness PWM by the pwmIsEnable setting.
void ZN_Brite_PwmSetup(void);

void ZN_LED_Init(void);
void Led(int on);
void ZN_LED_On(void);
void ZN_LED_Off(void);
void FlashLed(uint32_t ms);
void LedFlashStep(void);   // the tick's flashing step
void setSDled(int on);
void setVQpin(int v);
int getVQpin(void);
