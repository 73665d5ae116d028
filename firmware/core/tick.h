// The 1 ms tick and the software timers it counts.
#pragma once

#include <cstdint>

// Milliseconds since power-on, counted by the tick and written by nothing
// else; it wraps after 49 days, which the deadlines below allow for.
extern volatile uint32_t msTicks;
extern volatile uint32_t frameTimer;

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

// A wait's end, kept by the waiting caller: each wait has its own, so one
// wait inside another (a knob redraw during `w`) cannot cut either short.
// The elapsed time is an unsigned difference, right across the counter's
// wrap and for any length up to 2^32 - 1 ms.
struct Deadline {
    uint32_t start;
    uint32_t ms;
};

inline Deadline deadlineIn(uint32_t ms)
{
    return Deadline{msTicks, ms};
}

// Milliseconds still to go; 0 once the deadline has passed.
inline uint32_t deadlineLeft(const Deadline &d)
{
    uint32_t elapsed = msTicks - d.start;
    return elapsed < d.ms ? d.ms - elapsed : 0;
}

inline bool deadlinePassed(const Deadline &d)
{
    return deadlineLeft(d) == 0;
}

// A deadline read as a countdown its owner keeps for itself: it goes down
// with the tick and, once read as run out, stays at 0 for good, as a
// counter the tick stops at 0 would. Read at least once in 49 days, it
// never comes back to life when the counter wraps.
inline uint32_t countdownLeft(Deadline &d)
{
    uint32_t left = deadlineLeft(d);
    if (left == 0)
        d.ms = 0;
    return left;
}

void ZN_Delay(uint32_t ms);
void timer1_isr(void);
