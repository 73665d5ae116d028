// The terminals of this computer: standard input as a raw keyboard, and the
// speeds a program can give a terminal, as baud rates.
#pragma once

#include <termios.h>

#include <cstdint>

namespace sim {

// Puts standard input, when it is a terminal, into raw mode (keystrokes go
// to the module as typed; Ctrl-C still stops the run) and has it put back at
// exit; false when it is no terminal.
bool stdin_raw();
// Puts standard input's terminal back as it was (when stdin_raw changed it).
void restore_tty();

// A termios speed as a rate (0: B0 or unknown), and a rate as a speed.
uint32_t rate_of_speed(speed_t s);
bool speed_of_rate(uint32_t rate, speed_t &out);

}   // namespace sim
