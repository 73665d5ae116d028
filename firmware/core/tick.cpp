#include "core/tick.h"

#include "board/board.h"

volatile uint32_t msTicks;
volatile uint32_t frameTimer;

static void noStep(void) {}
static TickSteps tickSteps = {noStep, noStep, noStep};

void ZN_TimerInit(const TickSteps *steps)
{
    tickSteps = *steps;
    board_irq_install(IRQ_TIMER1, timer1_isr);
    board_timer1_start(TICK_COMPARE);
    board_irq_enable(IRQ_TIMER1);
}

void ZN_Delay(uint32_t ms)
{
    Deadline d = deadlineIn(ms);
    while (!deadlinePassed(d))
        board_wfi();
}

void timer1_isr(void)
{
    if (board_lcd_frame_started())
        frameTimer = 0;
    else
        frameTimer = frameTimer + 1;
    msTicks = msTicks + 1;
    tickSteps.beeper();
    tickSteps.touch();
    tickSteps.led();
    board_timer1_ack();
}
