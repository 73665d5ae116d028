/*
 * Switches standard input's terminal between its saved settings and raw mode, and translates
 * termios speed codes to and from baud rates. stdin_raw fills the one saved copy that restore_tty
 * writes back, and both speed functions search the same table.
 */
#include "ports/sim/tty.h"

#include <unistd.h>

#include <cstdlib>

namespace sim {

namespace {

termios saved_tty;
bool tty_saved = false;

// The terminal speeds a program can set with termios, as rates.
struct SpeedRate {
    speed_t speed;
    uint32_t rate;
};
constexpr SpeedRate SPEEDS[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

}   // namespace

bool stdin_raw()
{
    // A repeated call must not read the settings again, or the raw mode would become the state to
    // restore; it returns true through tty_saved. With no terminal, or when tcgetattr fails, the
    // flag is still false.
    if (tty_saved || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_tty) != 0)
        return tty_saved;
    tty_saved = true;
    atexit(restore_tty);
    termios raw = saved_tty;
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    // ISIG stays set, which is what keeps Ctrl-C a signal.
    raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    return true;
}

void restore_tty()
{
    if (tty_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
}

uint32_t rate_of_speed(speed_t s)
{
    for (const SpeedRate &k : SPEEDS)
        if (k.speed == s)
            return k.rate;
    return 0;   // B0 (hang up) or unknown: no rate
}

bool speed_of_rate(uint32_t rate, speed_t &out)
{
    for (const SpeedRate &k : SPEEDS)
        if (k.rate == rate) {
            out = k.speed;
            return true;
        }
    return false;
}

}   // namespace sim
