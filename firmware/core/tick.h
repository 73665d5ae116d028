// The 1 ms tick and the software timers it counts.
#pragma once

#include <cstdint>

extern volatile uint32_t delayTimer;
extern volatile uint32_t gpTimer;
extern volatile uint32_t frameTimer;
extern volatile int32_t animateTimer;
extern volatile uint32_t typematicTimer;
extern volatile uint32_t ledFlashTimer;

// Timer 1 compare value: 16384 counts of the peripheral clock, 0.983 ms,
// which the firmware counts as one millisecond.
enum { TICK_COMPARE = 16384 };

void ZN_TimerInit(void);
void ZN_Delay(uint32_t ms);
void timer1_isr(void);
