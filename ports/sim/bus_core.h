// The bus itself: the module processes, the wire as each listener hears it,
// and the order in which the modules get time (see bus.h).
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ports/sim/bus.h"

namespace sim {

class Bus {
public:
    Bus(Machine &m, const BusOptions &opt);
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // Forks the modules and lets each boot to its first wait, in turn.
    // Returns an error text.
    std::string start();

    // The master drives `bytes` from `now` (after what it is still sending).
    void master_send(const std::string &bytes, Time now);
    // The master holds the bus low for two character times.
    void master_break(Time now);
    // The master's receiver has a character complete by `now`, its content
    // known (no module still drives one it has not reported).
    bool master_take(Time now, RxChar &c);
    // When the master's receiver next has a character it may take.
    Time master_event() const;
    uint32_t master_baud() const
    {
        return master_baud_;
    }
    void set_master_baud(uint32_t baud);

    // The module whose next event is earliest (ties: the lowest number), -1
    // when none can move; `when` is that event's time.
    int next_module(Time &when) const;
    // Lets module `k` run until `until` (with the characters its receiver
    // completes by then); returns when it waits again.
    void grant(int k, Time until);
    // Power-cycles every module at `now`.
    void power_cycle(Time now);
    // Stops every module; returns the worst of `status` and theirs.
    int stop(int status);

    // A module ended on its own (a fault): the text, and the status.
    const std::string &failure() const
    {
        return failure_;
    }
    int failure_status() const
    {
        return failure_status_;
    }
    uint64_t collisions() const
    {
        return collisions_;
    }

private:
    struct Listener;
    struct Link;

    Time known_except(int listener) const;
    Time event_of(int k) const;
    Time rx_event(int listener) const;
    void drive(int driver, const Frame &f);
    bool exchange(Link &l, Time until, uint32_t command, int status, bool first);
    bool send_grant(Link &l, Time until, uint32_t command, int status);
    bool take_report(Link &l);
    void note_end(Link &l, int status);
    const char *name(int driver) const;

    Machine &m_;
    BusOptions opt_;
    uint32_t master_baud_;
    Time master_free_ = 0;
    // Listener 0 is the master, listener k module k; each hears every driver
    // but itself (driver numbers are the same).
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<Link>> links_;   // links_[k - 1] is module k
    // Frames each driver put on the bus lately, to find collisions.
    std::vector<std::deque<Frame>> recent_;
    // For each pair of drivers, when the last overlap of theirs ended.
    std::vector<Time> clash_until_;
    std::vector<std::string> names_;
    uint64_t collisions_ = 0;
    std::string failure_;
    int failure_status_ = 0;
    bool stopping_ = false;
};

}   // namespace sim
