#include "ports/sim/audio.h"
#include "ports/sim/quiet_stderr.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace sim {

namespace {

// A quarter of full scale at full volume: a beeper, not an alarm siren.
constexpr double AMPLITUDE = 8192.0;
// Silence queued when the device opens, so that the wall clock's jitter
// against virtual time does not starve it.
constexpr Time CUSHION = 40 * 1000000ULL;
// More than this much queued means virtual time ran ahead of the wall clock
// (a busy host); the excess is dropped rather than played late.
constexpr Time MAX_QUEUED = 250 * 1000000ULL;

}   // namespace

BeeperSound::BeeperSound(Beeper &beeper) : beeper_(beeper), current_(beeper.state())
{
    beeper_.on_change = [this](const BeeperChange &c) { changes_.push_back(c); };
}

BeeperSound::~BeeperSound()
{
    beeper_.on_change = nullptr;
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool BeeperSound::open(Time now)
{
    if (device_ != 0)
        return true;
    if (unavailable_)
        return false;
    std::string why;
    SDL_AudioSpec have{};
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
        } else {
            SDL_AudioSpec want{};
            want.freq = rate_;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = 512;
            want.callback = nullptr;   // samples are queued from the simulator's thread
            device_ =
                SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            if (device_ == 0) {
                why = SDL_GetError();
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
        }
    }
    if (device_ == 0) {
        fprintf(stderr, "voxa-sim: no sound device (%s); the beeper is silent\n",
                why.empty() ? "none found" : why.c_str());
        unavailable_ = true;
        return false;
    }
    rate_ = have.freq;
    rendered_ = now;
    std::vector<int16_t> silence((size_t)((CUSHION * (Time)rate_) / NS_PER_S), 0);
    SDL_QueueAudio(device_, silence.data(), (Uint32)(silence.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void BeeperSound::render(Time from, Time to)
{
    if (to <= from)
        return;
    uint64_t first = (uint64_t)(((unsigned __int128)from * (unsigned)rate_) / NS_PER_S);
    uint64_t last = (uint64_t)(((unsigned __int128)to * (unsigned)rate_) / NS_PER_S);
    if (last <= first)
        return;
    double hz = current_.hz();
    // A tone above half the sample rate cannot be played; it would only alias.
    if (hz * 2 >= rate_)
        hz = 0;
    double level = hz > 0 ? current_.loudness() * AMPLITUDE : 0.0;
    double step = hz / rate_;
    for (uint64_t i = first; i < last; i++) {
        samples_.push_back((int16_t)(phase_ < 0.5 ? level : -level));
        phase_ += step;
        phase_ -= std::floor(phase_);
    }
}

void BeeperSound::advance(Time now)
{
    if (device_ == 0) {
        // Nothing is played until the first audible change opens the device.
        while (!changes_.empty()) {
            current_ = changes_.front();
            changes_.pop_front();
            if (current_.tone && current_.duty != 0 && open(current_.time))
                break;
        }
        if (device_ == 0) {
            changes_.clear();
            return;
        }
    }
    samples_.clear();
    while (!changes_.empty() && changes_.front().time <= now) {
        const BeeperChange &c = changes_.front();
        if (c.time > rendered_) {
            render(rendered_, c.time);
            rendered_ = c.time;
        }
        current_ = c;
        changes_.pop_front();
    }
    render(rendered_, now);
    rendered_ = std::max(rendered_, now);
    if (samples_.empty())
        return;
    Uint32 queued = SDL_GetQueuedAudioSize(device_);
    Time queued_ns = (Time)queued / sizeof(int16_t) * NS_PER_S / (Time)rate_;
    if (queued_ns > MAX_QUEUED)
        return;
    SDL_QueueAudio(device_, samples_.data(), (Uint32)(samples_.size() * sizeof(int16_t)));
}

}   // namespace sim
