// The 1 ms tick and the software timers it counts.
#pragma once

#include <cstdint>

extern volatile uint32_t delayTimer;
extern volatile uint32_t gpTimer;
extern volatile uint32_t frameTimer;
extern volatile int32_t animateTimer;
extern volatile uint32_t typematicTimer;

// Timer 1 compare value: 16384 counts of the peripheral clock, 0.983 ms,
// which the firmware counts as one millisecond.
enum { TICK_COMPARE = 16384 };

// The tick's steps for the subsystems above it, installed once at start-up
// before the timer runs: the beeper step, the touch sampler step and the
// LED flashing, taken in that order with the timers between them.
struct TickSteps {
    void (*beeper)(void);
    void (*touch)(void);
    void (*led)(void);
};
void ZN_TimerInit(const TickSteps *steps);
void ZN_Delay(uint32_t ms);
void timer1_isr(void);
