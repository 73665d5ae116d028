// The serial line at the bit level.
//
// A wire carries frames: each is one character (or a break) a transmitter
// drives at its own bit rate, starting with the falling edge of its start
// bit. Between frames the wire idles high. Several transmitters may drive one
// wire (a multi-drop bus): the wire is a wired AND, high unless at least one
// transmitter drives a low bit at that instant, so a 0 always wins.
//
// A receiver works as a UART does: it hunts for a falling edge, checks the
// start bit half a bit later (a glitch that is high again by then starts
// nothing), samples each data bit at its own mid-bit times and the stop bit
// after them. A low stop bit is a framing error; all ten samples low is a
// break. So a character sent at a rate the receiver is not set to arrives as
// the garbage and the framing errors a real one would show.
//
// Where the rates match and nothing else drives the wire during a frame, the
// receiver takes the frame whole (no bit sampling), so a line at one rate
// costs one step per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "ports/sim/sim_time.h"

namespace sim {

// Time from the start of a character at `baud` to the edge that begins bit
// slot `k` (slot 0 is the start bit, 1-8 the data bits, 9 the stop bit, so
// slot 10 is where the frame ends). Each edge is rounded on its own: ten
// slots at 115200 baud take 86,806 ns, no rounding adds up.
inline Time bit_edge(uint32_t baud, uint32_t k)
{
    return ((uint64_t)k * NS_PER_S + baud / 2) / baud;
}

// Time from the start of a character at `baud` to the middle of slot `k`,
// where a receiver samples it.
inline Time bit_middle(uint32_t baud, uint32_t k)
{
    return ((2 * (uint64_t)k + 1) * NS_PER_S + baud) / (2 * (uint64_t)baud);
}

// Bit slots of one 8N1 character.
constexpr uint32_t CHAR_SLOTS = 10;

// One frame a transmitter drives.
struct Frame {
    Time start = 0;   // falling edge of the start bit
    uint32_t baud = 115200;   // the transmitter's rate
    uint32_t slots = CHAR_SLOTS;   // bit slots driven (a break drives more)
    // Level of each slot, bit i for slot i (1 = high); slot 0 is the start
    // bit, slots 1-8 the data bits (least significant first), slot 9 the
    // stop bit. Slots past 31 (a long break) repeat slot 31.
    uint32_t levels = 0;
    uint8_t byte = 0;   // the character meant, before any fault (for traces)

    // An 8N1 character.
    static Frame character(uint8_t byte, Time start, uint32_t baud);
    // A break: the line held low for `slots` bit times.
    static Frame line_break(Time start, uint32_t baud, uint32_t slots = 2 * CHAR_SLOTS);

    Time end() const
    {
        return start + bit_edge(baud, slots);
    }
    // The level this frame drives at `t` (start <= t < end()).
    bool level_at(Time t) const;
    // The frame is a clean character: start low, stop high, ten slots.
    bool clean() const
    {
        return slots == CHAR_SLOTS && (levels & 1) == 0 && (levels >> 9 & 1) == 1;
    }
    uint8_t data() const
    {
        return (uint8_t)(levels >> 1);
    }
};

// Faults of one direction of one line: random bit flips at a bit-error rate
// and whole characters lost, drawn from a seeded generator so that a run is
// the same every time. With both rates 0 nothing is drawn.
class LineFaults {
public:
    void set(double bit_error_rate, double drop_rate, uint64_t seed);
    bool active() const
    {
        return ber_ > 0 || drop_ > 0;
    }
    double bit_error_rate() const
    {
        return ber_;
    }
    double drop_rate() const
    {
        return drop_;
    }
    // Applies the faults to a frame about to be driven: flips its slots, or
    // leaves the line idle for its time (every slot high) when the character
    // is lost. Returns the number of bits flipped, or -1 when it was lost.
    int apply(Frame &f);
    // Counts since set().
    uint64_t flips() const
    {
        return flips_;
    }
    uint64_t drops() const
    {
        return drops_;
    }

private:
    double uniform();   // in [0, 1)

    double ber_ = 0;
    double drop_ = 0;
    uint64_t state_ = 0;
    uint64_t flips_ = 0;
    uint64_t drops_ = 0;
};

// A wire with its transmitters.
class Wire {
public:
    // Adds a transmitter; returns its number (0, 1, ...).
    int add_driver();
    int drivers() const
    {
        return (int)drivers_.size();
    }

    // Puts a frame on the wire from `driver`. Frames of one driver follow one
    // another: a frame that would start before the driver's last one ends
    // starts when it ends. Returns the frame's start.
    Time drive(int driver, Frame f);
    // Puts bytes on the wire as characters at `baud`, back to back from `at`
    // (or from when the driver is free), each through `faults` when given.
    // Returns when the last one ends.
    Time send(int driver, const uint8_t *data, size_t n, uint32_t baud, Time at,
              LineFaults *faults = nullptr);
    // When the driver's last frame ends (0 when it has driven nothing).
    Time free_at(int driver) const;
    // Frames of `driver` that have not ended by `t`.
    size_t pending(int driver, Time t) const;
    // Takes back every frame of `driver` that has not started by `t` (the
    // transmitter was cut off); one half-way over the wire stays.
    void withdraw(int driver, Time t);
    // Takes back every frame of `driver`, the one in flight too (the far end
    // was unplugged).
    void clear(int driver);

    // The level on the wire at `t`: high unless a driver drives low.
    bool level(Time t) const;
    // The first falling edge at or after `t` (the wire goes from high to
    // low), as the frames now on the wire stand; NEVER when there is none.
    Time next_fall(Time t) const;
    // When the wire stays high from `t` on, as it stands: the end of the last
    // frame that overlaps or follows `t` (t itself when none does).
    Time quiet_from(Time t) const;
    // The one frame driven in [from, to) when exactly one driver drives
    // exactly one frame there and it starts at `from`; nullptr otherwise.
    const Frame *sole_frame(Time from, Time to) const;

    // Drops frames that ended at or before `t`. The wire's owner calls it
    // with the earliest hunting_from() of the receivers on the wire (a
    // receiver never calls it itself). Nothing at or after `t` changes.
    void forget_before(Time t);
    // Counts every drive() and withdraw(), for a receiver that caches.
    uint64_t generation() const
    {
        return generation_;
    }

private:
    struct Driver {
        std::deque<Frame> frames;   // in time order, none overlapping
        std::deque<Time> ends;   // each frame's end(), kept beside it
        Time free_at = 0;
    };
    // Index of the first frame of `d` that ends after `t`.
    static size_t first_after(const Driver &d, Time t);

    std::vector<Driver> drivers_;
    uint64_t generation_ = 0;
};

// One character as a receiver got it.
struct RxChar {
    Time start = 0;   // the falling edge it began at
    Time at = 0;   // the receiver has it: the end of its stop bit at its rate
    uint8_t byte = 0;   // the data bits sampled (0 for a break)
    bool framing = false;   // the stop bit was low
    bool brk = false;   // every sample low: a break (framing is set too)
};

// A UART receiver on a wire at its own rate.
class Receiver {
public:
    explicit Receiver(Wire &wire) : wire_(&wire) {}

    void set_baud(uint32_t baud)
    {
        baud_ = baud ? baud : 1;
    }
    uint32_t baud() const
    {
        return baud_;
    }
    // The receiver looks at nothing before `t` (it was off, or was reset).
    void hunt_from(Time t);
    Time hunting_from() const
    {
        return hunt_;
    }

    // When the next character is complete, as the wire now stands: the end
    // of its stop bit at this receiver's rate. NEVER when no start edge is on
    // the wire. A glitch (a start bit high again at its middle) also counts
    // as an event here; take() then gives nothing for it.
    Time next_event() const
    {
        if (cached_gen_ == wire_->generation() && cached_hunt_ == hunt_ && cached_baud_ == baud_)
            return cached_done_;
        return find_next_event();
    }
    // Decodes what the wire holds up to `now`: returns true with `out` set
    // for the next character complete by then; false when there is none
    // (glitches by then are passed over). Call again until false.
    bool take(Time now, RxChar &out);

    // Glitches passed over (start bits that did not hold).
    uint64_t glitches() const
    {
        return glitches_;
    }

private:
    Time find_next_event() const;

    Wire *wire_;
    uint32_t baud_ = 115200;
    Time hunt_ = 0;   // no edge before this counts
    uint64_t glitches_ = 0;
    // next_event() cache, valid while the wire's generation and hunt_ stay
    mutable uint64_t cached_gen_ = UINT64_MAX;
    mutable Time cached_hunt_ = NEVER;
    mutable Time cached_edge_ = NEVER;
    mutable Time cached_done_ = NEVER;
    mutable uint32_t cached_baud_ = 0;
};

}   // namespace sim
