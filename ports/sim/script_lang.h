// The script language: one step per line, read into a list of steps. Every
// front-end that runs scripts (the simulated board, the multi-module bus,
// the emulated ARM board) reads them with this and nothing else; it knows
// nothing of the board a script drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Step {
    enum Op {
        SEND,
        WAIT,
        EXPECT,
        EXPECT_EXACT,   // the output since the last match is exactly TEXT
        EXPECT_NONE,   // the port sends nothing for MS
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
    int port = 0;   // SEND, EXPECT*, BAUD, BREAK
    std::string text;   // SEND, EXPECT* (bytes); SCREENSHOT, CARD_INSERT (file name)
    uint64_t ms = 0;   // WAIT; EXPECT* timeout; POWER_CUT: the write count; BAUD: the rate
    double rate = 0;   // LINE_NOISE, LINE_DROP
    int x = 0, y = 0;   // TOUCH, MOVE
    bool raw = false;   // SCREENSHOT: the frame buffer, not the glass
};

// The three ways a script checks what a port sent.
inline bool is_expect(Step::Op op)
{
    return op == Step::EXPECT || op == Step::EXPECT_EXACT || op == Step::EXPECT_NONE;
}

// Steps that feed a port or wait for its answers, as opposed to the ones
// that act on the board (a finger, a card, a reset, the line).
inline bool is_line_step(Step::Op op)
{
    return op == Step::SEND || op == Step::WAIT || is_expect(op);
}

// The words of the steps that act on the board, as a list for messages.
std::string board_step_words();

// The word a step is written with ("expect1-exact", "send", ...).
std::string step_word(const Step &s);

struct Script {
    std::string name;   // for messages
    std::vector<Step> steps;
};

// An expect's time-out when the script gives none.
constexpr uint64_t DEFAULT_EXPECT_MS = 2000;
// The longest wait or time-out a script may give (about 31 years).
constexpr uint64_t MAX_SCRIPT_MS = 1000000000000ULL;

// The panel a touch lands on.
constexpr int SCREEN_WIDTH = 800, SCREEN_HEIGHT = 480;

// Host-side rates a script or an option may set.
constexpr long long MIN_BAUD = 50;
constexpr long long MAX_BAUD = 4000000;

// Bytes as a script's TEXT writes them: \r \n \t \\ \" and \xHH escapes
// for everything outside printable ASCII (for messages that show output).
std::string printable(const std::string &s);

// A fault rate (a probability from 0 to 1); returns an error text, empty on
// success.
std::string parse_rate(const std::string &text, double &out);

// Parses script text; on failure returns false with "NAME:LINE: what" in error.
bool parse_script(const std::string &name, const std::string &text, Script &out,
                  std::string &error);

// Decodes a double-quoted TEXT with the escapes \r \n \t \\ \" \xHH.
// `pos` is at the opening quote and is left after the closing one.
bool parse_quoted(const std::string &s, size_t &pos, std::string &out, std::string &error);

}   // namespace sim
