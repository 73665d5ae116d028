// Script mode: a list of steps that drives the module deterministically in
// virtual time and checks what it sends.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ports/sim/machine.h"

namespace sim {

struct Step {
    enum Op {
        SEND,
        WAIT,
        EXPECT,
        SCREENSHOT,
        RESET,
        TOUCH,
        MOVE,
        RELEASE,
        CARD_INSERT,
        CARD_REMOVE,
        POWER_CUT,
        BAUD,   // the host side's rate of a port
        LINE_NOISE,   // bit-error rate on every wire
        LINE_DROP,   // rate of lost characters on every wire
        BREAK   // the host holds the line low
    } op;
    int line = 0;   // line in the script file
    int port = 0;   // SEND, EXPECT, BAUD, BREAK
    std::string text;   // SEND, EXPECT (bytes); SCREENSHOT, CARD_INSERT (file name)
    uint64_t ms = 0;   // WAIT; EXPECT timeout; POWER_CUT: the write count; BAUD: the rate
    double rate = 0;   // LINE_NOISE, LINE_DROP
    int x = 0, y = 0;   // TOUCH, MOVE
    bool raw = false;   // SCREENSHOT: the frame buffer, not the glass
};

struct Script {
    std::string name;   // for messages
    std::vector<Step> steps;
};

// Bytes as a script's TEXT writes them: \r \n \t \\ \" and \xHH escapes
// for everything outside printable ASCII (for messages that show output).
std::string printable(const std::string &s);

// Host-side rates a script or an option may set.
constexpr long long MIN_BAUD = 50;
constexpr long long MAX_BAUD = 4000000;

// A fault rate (a probability from 0 to 1); returns an error text, empty on
// success.
std::string parse_rate(const std::string &text, double &out);

// Parses script text; on failure returns false with "NAME:LINE: what" in error.
bool parse_script(const std::string &name, const std::string &text, Script &out,
                  std::string &error);

// Decodes a double-quoted TEXT with the escapes \r \n \t \\ \" \xHH.
// `pos` is at the opening quote and is left after the closing one.
bool parse_quoted(const std::string &s, size_t &pos, std::string &out, std::string &error);

// Carries out at `now` a step that acts on the board at once (screenshot,
// reset, power-cut-after-writes, touch, move, release, card, baud, break,
// line-noise, line-drop); `who` names the
// trace's source. Returns 0, or the exit status a script gets for the
// failure (1, or 2 for a card that cannot be used) with `error` set.
int act_on_board(Machine &m, const Step &s, Time now, const char *who, std::string &error);

class ScriptRunner : public Frontend {
public:
    static constexpr uint64_t DEFAULT_EXPECT_MS = 2000;
    // The longest wait or time-out a script may give (about 31 years).
    static constexpr uint64_t MAX_MS = 1000000000000ULL;

    // Port 0 output goes to `out` byte for byte (nullptr: nowhere).
    // The host side's rates and the line faults a script sets hold for its
    // run: the runner puts back on destruction what it found.
    ScriptRunner(Machine &m, const Script &script, FILE *out);
    ~ScriptRunner() override;
    // Each CR on `out` followed by LF, for a terminal.
    void set_crlf(bool on)
    {
        crlf_ = on;
    }

    Time next_event() const override;
    void advance(Time now) override;
    void port_output(int port, uint8_t byte) override;

    // Everything each port sent during the run.
    const std::string &output(int port) const
    {
        return all_[port];
    }
    // When each of those bytes had completely left the port.
    const std::vector<Time> &output_times(int port) const
    {
        return times_[port];
    }

private:
    void fail(const Step &s, const std::string &what, int status = 1);

    Machine &m_;
    const Script &script_;
    FILE *out_;
    size_t pc_ = 0;
    enum { RUNNING, WAITING, EXPECTING, DONE } state_ = RUNNING;
    Time until_ = NEVER;
    std::string since_[2];   // output since the previous expect on the port
    std::string all_[2];
    std::vector<Time> times_[2];
    bool matched_ = false;
    bool crlf_ = false;
    struct LineSetting {
        uint32_t host_baud;
        double noise, drop;
        uint64_t seed;
    } saved_[2];
};

}   // namespace sim
