// Live mode only: the beeper played on this computer's sound output, a square
// wave at the frequency the tone timer produces, as loud as the volume PWM's
// duty, following virtual time. The audio device is opened on the first
// audible beep; without one (no sound card, a server, CI) it stays silent.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ports/sim/beeper.h"

namespace sim {

class BeeperSound {
public:
    explicit BeeperSound(Beeper &beeper);
    ~BeeperSound();
    BeeperSound(const BeeperSound &) = delete;
    BeeperSound &operator=(const BeeperSound &) = delete;

    // Renders the sound up to virtual time `now` and queues it.
    void advance(Time now);

private:
    bool open(Time now);
    void render(Time from, Time to);

    Beeper &beeper_;
    std::deque<BeeperChange> changes_;
    BeeperChange current_;
    uint32_t device_ = 0;
    bool unavailable_ = false;
    int rate_ = 48000;
    Time rendered_ = 0;   // virtual time up to which samples are queued
    double phase_ = 0;   // 0-1 within the square wave's period
    std::vector<int16_t> samples_;
};

}   // namespace sim
