// What the pieces of the versatilepb board port share among themselves.
#pragma once

#include <cstdint>

// Microseconds since power-on, from the free-running timer. Any context.
uint64_t arm_now_us(void);

// One line on the board's event port (UART2), the time in milliseconds
// first: what has no pin or device on this board (GPIO outputs, beeper,
// brightness PWM) shows up there. printf-style.
void arm_event(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The event port's UART set up (cold: a power-on, the sensor's surroundings
// back at their defaults), and its receive interrupt.
void arm_event_port_init(bool cold);
void arm_event_rx_isr(void);

// The finger on the touch sensor, as the event port last reported it.
struct ArmFinger {
    bool down;
    int x, y;
};
extern volatile ArmFinger armFinger;

// How the touch sensor is mounted (the event port's "sensor ..." line):
// readings in 10-bit counts are scaled, then offset; mirrored axes run the
// other way; swap puts the X plate along the horizontal axis; pressure is
// the figure the firmware computes from Z1 and Z2.
struct ArmSensor {
    double offset_h, offset_v, scale_h, scale_v;
    bool mirror_h, mirror_v, swap;
    double pressure;
    uint32_t generation;   // changes with every new setting
};
extern ArmSensor armSensor;

// The touch controller's die temperature, hundredths of a degree Celsius
// (the event port's "temperature C"; 25 degrees at power-on).
extern volatile int32_t armDieCentiC;

// Beeper and brightness state, for the register window's STATUS.
extern uint32_t armToneCompare;
extern uint32_t armVolumeDuty;
extern uint8_t armContrastDuty;
extern bool armContrastOn;
extern bool armContrastPixelClock;

// The touch controller model: select and one byte exchanged.
void arm_touch_select(bool selected);
uint8_t arm_touch_exchange(uint8_t out);
int arm_touch_pen_line(void);

// The serial data flash model: select, one byte exchanged, and its tick
// (operations move on with time).
void arm_flash_select(bool selected);
uint8_t arm_flash_exchange(uint8_t out);
void arm_flash_tick(void);
void arm_flash_idle(void);

// Start-up hooks of the devices.
void arm_lcd_reset(bool cold);
void arm_flash_reset(void);
