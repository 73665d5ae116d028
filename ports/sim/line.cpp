#include "ports/sim/line.h"

#include <algorithm>

namespace sim {

// ---------------------------------------------------------------------------
// Frames

Frame Frame::character(uint8_t byte, Time start, uint32_t baud)
{
    Frame f;
    f.start = start;
    f.baud = baud ? baud : 1;
    f.slots = CHAR_SLOTS;
    f.levels = (uint32_t)byte << 1 | 1u << 9;   // start low, data, stop high
    f.byte = byte;
    return f;
}

Frame Frame::line_break(Time start, uint32_t baud, uint32_t slots)
{
    Frame f;
    f.start = start;
    f.baud = baud ? baud : 1;
    f.slots = std::max<uint32_t>(slots, 1);
    f.levels = 0;
    f.byte = 0;
    return f;
}

// The slot that holds `dt` after the start: the estimate from the rate, then
// put right for the rounding of each edge.
static uint32_t slot_at(uint32_t baud, uint32_t slots, Time dt)
{
    // (64 bits do for any frame shorter than an hour)
    uint64_t k = dt < (1ULL << 42) ? dt * baud / NS_PER_S
                                   : (uint64_t)(((unsigned __int128)dt * baud) / NS_PER_S);
    if (k >= slots)
        k = slots - 1;
    while (k + 1 < slots && bit_edge(baud, (uint32_t)k + 1) <= dt)
        k++;
    while (k > 0 && bit_edge(baud, (uint32_t)k) > dt)
        k--;
    return (uint32_t)k;
}

bool Frame::level_at(Time t) const
{
    uint32_t k = std::min<uint32_t>(slot_at(baud, slots, t - start), 31);
    return (levels >> k) & 1;
}

// ---------------------------------------------------------------------------
// Faults

void LineFaults::set(double bit_error_rate, double drop_rate, uint64_t seed)
{
    ber_ = std::clamp(bit_error_rate, 0.0, 1.0);
    drop_ = std::clamp(drop_rate, 0.0, 1.0);
    state_ = seed;
    flips_ = 0;
    drops_ = 0;
}

double LineFaults::uniform()
{
    // splitmix64: small, fast and the same on every machine.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (double)(z >> 11) * 0x1.0p-53;
}

int LineFaults::apply(Frame &f)
{
    if (drop_ > 0 && uniform() < drop_) {
        f.levels = UINT32_MAX;   // nothing driven: the line stays idle
        drops_++;
        return -1;
    }
    int n = 0;
    if (ber_ > 0) {
        uint32_t slots = std::min<uint32_t>(f.slots, 32);
        for (uint32_t k = 0; k < slots; k++)
            if (uniform() < ber_) {
                f.levels ^= 1u << k;
                n++;
            }
        flips_ += (uint64_t)n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Wire

int Wire::add_driver()
{
    drivers_.emplace_back();
    return (int)drivers_.size() - 1;
}

size_t Wire::first_after(const Driver &d, Time t)
{
    // Frames of one driver do not overlap, so their ends are in order too.
    // Receivers look near the front (what is behind them is forgotten), so
    // a few steps from there usually find it.
    auto b = d.ends.begin(), e = d.ends.end(), it = b;
    for (int i = 0; i < 4; i++, ++it)
        if (it == e || *it > t)
            return (size_t)i;
    return (size_t)(std::upper_bound(it, e, t) - b);
}

Time Wire::drive(int driver, Frame f)
{
    Driver &d = drivers_[(size_t)driver];
    if (f.start < d.free_at)
        f.start = d.free_at;
    d.frames.push_back(f);
    d.free_at = f.end();
    d.ends.push_back(d.free_at);
    generation_++;
    return f.start;
}

Time Wire::send(int driver, const uint8_t *data, size_t n, uint32_t baud, Time at,
                LineFaults *faults)
{
    Driver &d = drivers_[(size_t)driver];
    for (size_t i = 0; i < n; i++) {
        Frame f = Frame::character(data[i], std::max(at, d.free_at), baud);
        if (faults && faults->active())
            faults->apply(f);
        drive(driver, f);
    }
    return std::max(at, d.free_at);
}

Time Wire::free_at(int driver) const
{
    return drivers_[(size_t)driver].free_at;
}

size_t Wire::pending(int driver, Time t) const
{
    const Driver &d = drivers_[(size_t)driver];
    return d.frames.size() - first_after(d, t);
}

void Wire::withdraw(int driver, Time t)
{
    Driver &d = drivers_[(size_t)driver];
    while (!d.frames.empty() && d.frames.back().start > t) {
        d.frames.pop_back();
        d.ends.pop_back();
    }
    d.free_at = d.frames.empty() ? std::min(d.free_at, t) : d.ends.back();
    generation_++;
}

void Wire::clear(int driver)
{
    Driver &d = drivers_[(size_t)driver];
    d.frames.clear();
    d.ends.clear();
    d.free_at = 0;
    generation_++;
}

bool Wire::level(Time t) const
{
    for (const Driver &d : drivers_) {
        size_t i = first_after(d, t);
        if (i < d.frames.size() && d.frames[i].start <= t && !d.frames[i].level_at(t))
            return false;
    }
    return true;
}

// The first time at or after `t` where this driver's own level goes from
// high to low (a frame's low start bit counts whatever came before it; the
// wire check sorts that out).
static Time driver_fall(const std::deque<Frame> &frames, size_t i, Time t, size_t *in = nullptr)
{
    for (; i < frames.size(); i++) {
        const Frame &f = frames[i];
        if (in)
            *in = i;
        if (f.start >= t && !(f.levels & 1))
            return f.start;   // the usual case: the next character's start bit
        uint32_t slots = std::min<uint32_t>(f.slots, 32);
        // Slots that begin before t cannot hold an edge at or after it.
        uint32_t k0 = f.start >= t ? 0 : slot_at(f.baud, f.slots, t - f.start);
        for (uint32_t k = std::min(k0, slots); k < slots; k++) {
            bool low = !((f.levels >> k) & 1);
            bool was_high = k == 0 || ((f.levels >> (k - 1)) & 1);
            if (!low || !was_high)
                continue;
            Time e = f.start + bit_edge(f.baud, k);
            if (e >= t)
                return e;
        }
    }
    return NEVER;
}

Time Wire::next_fall(Time t) const
{
    if (drivers_.size() == 1) {
        // One driver: its own falls are the wire's, but for a start bit
        // that follows a frame ending low without a gap.
        const Driver &d = drivers_[0];
        for (;;) {
            size_t j = 0;   // the frame the fall is in
            Time c = driver_fall(d.frames, first_after(d, t), t, &j);
            if (c == NEVER)
                return NEVER;
            const Frame &f = d.frames[j];
            bool after_low =
                c == f.start && j > 0 && d.ends[j - 1] == c &&
                !((d.frames[j - 1].levels >> std::min<uint32_t>(d.frames[j - 1].slots - 1, 31)) &
                  1);
            if (!after_low)
                return c;
            t = c + 1;
        }
    }
    for (;;) {
        Time c = NEVER;
        for (const Driver &d : drivers_)
            c = std::min(c, driver_fall(d.frames, first_after(d, t), t));
        if (c == NEVER)
            return NEVER;
        // An edge of the wire: high just before, low from c on.
        if ((c == 0 || level(c - 1)) && !level(c))
            return c;
        t = c + 1;
    }
}

Time Wire::quiet_from(Time t) const
{
    Time q = t;
    for (const Driver &d : drivers_)
        if (!d.ends.empty())
            q = std::max(q, d.ends.back());
    return q;
}

const Frame *Wire::sole_frame(Time from, Time to) const
{
    if (drivers_.size() == 1) {
        const Driver &d = drivers_[0];
        size_t i = first_after(d, from);
        if (i >= d.frames.size() || d.frames[i].start != from)
            return nullptr;
        return i + 1 < d.frames.size() && d.frames[i + 1].start < to ? nullptr : &d.frames[i];
    }
    const Frame *found = nullptr;
    for (const Driver &d : drivers_) {
        for (size_t i = first_after(d, from); i < d.frames.size() && d.frames[i].start < to; i++) {
            if (found)
                return nullptr;
            found = &d.frames[i];
        }
    }
    return found && found->start == from ? found : nullptr;
}

void Wire::forget_before(Time t)
{
    for (Driver &d : drivers_)
        while (!d.ends.empty() && d.ends.front() <= t) {
            d.frames.pop_front();
            d.ends.pop_front();
        }
}

// ---------------------------------------------------------------------------
// Receiver

void Receiver::hunt_from(Time t)
{
    hunt_ = t;
}

Time Receiver::find_next_event() const
{
    if (cached_gen_ != wire_->generation() || cached_hunt_ != hunt_) {
        cached_gen_ = wire_->generation();
        cached_hunt_ = hunt_;
        cached_edge_ = wire_->next_fall(hunt_);
        cached_baud_ = 0;
    }
    if (cached_baud_ != baud_) {
        cached_baud_ = baud_;
        cached_done_ = cached_edge_ == NEVER ? NEVER : cached_edge_ + bit_edge(baud_, CHAR_SLOTS);
    }
    return cached_done_;
}

bool Receiver::take(Time now, RxChar &out)
{
    for (;;) {
        Time done = next_event();
        if (done == NEVER || done > now)
            return false;
        Time edge = cached_edge_;
        out = RxChar{};
        out.start = edge;
        out.at = done;
        uint32_t got = 0;   // the ten samples, slot i in bit i
        const Frame *f = wire_->sole_frame(edge, done);
        if (f && f->baud == baud_ && f->slots == CHAR_SLOTS) {
            got = f->levels & 0x3FF;   // one frame at our rate: taken whole
        } else {
            if (wire_->level(edge + bit_middle(baud_, 0))) {
                // High again at the middle of the start bit: a glitch.
                glitches_++;
                hunt_ = edge + bit_middle(baud_, 0);
                continue;
            }
            for (uint32_t k = 1; k < CHAR_SLOTS; k++)
                if (wire_->level(edge + bit_middle(baud_, k)))
                    got |= 1u << k;
        }
        out.byte = (uint8_t)(got >> 1);
        out.framing = !((got >> 9) & 1);
        out.brk = got == 0;
        // Hunting for the next start bit begins once the stop bit is sampled.
        hunt_ = edge + bit_middle(baud_, CHAR_SLOTS - 1);
        return true;
    }
}

}   // namespace sim
