// Beeper, backlight and LEDs.
//
// Not built yet beyond what start-up and the tick need: the beeper is silent,
// the backlight is simply switched on, and the status LED follows
// ZN_LED_On/Off.
#pragma once

#include <cstdint>

extern volatile uint8_t ledFlashActive;   // LED flashing in the tick
extern volatile uint8_t ledFlashState;
extern volatile uint32_t ledFlashVal;     // half period, ms
extern uint32_t userLedState;             // non-zero: the host drives the LED

void ZN_LED_Init(void);
void ZN_LED_Drive(int on);
void ZN_LED_On(void);
void ZN_LED_Off(void);

void ZN_Beep_Init(void);
void BeepTimerCheck(void);                // from the tick

void ZN_Backlight_On(void);               // inverter enable, active level per setting
void ZN_Brite_Init(void);
