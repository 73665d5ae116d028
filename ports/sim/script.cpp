/*
 * Turns script text into a list of steps and plays them against the simulated machine in virtual
 * time. parse_script() checks each line as it reads it, so a faulty script is refused before a
 * step runs. The runner is a small state machine: advance() performs steps until one has to wait,
 * next_event() tells when to call it again, and port_output() collects the board's serial bytes
 * and notes when an awaited text is complete. Both sides meet in the per-port buffer of output
 * that no expect has consumed yet. Steps that act on the board go through act_on_board(), which
 * needs no runner.
 */
#include "ports/sim/script.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "ports/sim/png_writer.h"

namespace sim {

// Gives -1 for a character that is no hexadecimal digit, which parse_quoted() relies on to refuse
// a bad \x escape.
static int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Expects pos on the opening quote and leaves it just after the closing one. On failure pos stays
// where it was, while out may hold the part decoded so far.
bool parse_quoted(const std::string &s, size_t &pos, std::string &out, std::string &error)
{
    if (pos >= s.size() || s[pos] != '"') {
        error = "expected a double-quoted text";
        return false;
    }
    out.clear();
    for (size_t i = pos + 1; i < s.size(); i++) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and is reported as a missing closing
        // quote.
        if (++i >= s.size())
            break;
        switch (s[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            // Both digits are required: \x4A gives 4 * 16 + 10 = 74, the letter J. A line that
            // ends early yields -1, the same as a wrong digit.
            int hi = i + 1 < s.size() ? hexval(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexval(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hexadecimal digits";
                return false;
            }
            out += (char)(hi * 16 + lo);
            // Leaves i on the second digit; the loop's own i++ then steps past it.
            i += 2;
            break;
        }
        default:
            error =
                std::string("unknown escape \\") + s[i] + " (use \\r \\n \\t \\\\ \\\" or \\xHH)";
            return false;
        }
    }
    error = "the text has no closing double quote";
    return false;
}

static void skip_blanks(const std::string &s, size_t &pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        pos++;
}

// Reads a decimal number after optional blanks and moves pos behind it. On failure pos has only
// passed the blanks and v keeps the caller's value; `what` completes the error message.
static bool parse_number(const std::string &s, size_t &pos, long long &v, std::string &error,
                         const char *what)
{
    skip_blanks(s, pos);
    const char *b = s.data() + pos, *e = s.data() + s.size();
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) {
        error = std::string("the number is too large: expected ") + what;
        return false;
    }
    // The number must end at a blank or the end of the line, so "12ms" is refused instead of being
    // read as 12.
    if (r.ec != std::errc() || (r.ptr < e && *r.ptr != ' ' && *r.ptr != '\t')) {
        error = std::string("expected ") + what;
        return false;
    }
    pos = (size_t)(r.ptr - s.data());
    return true;
}

// Takes pos by value, so looking past the blanks does not move the caller's position.
static bool at_end(const std::string &s, size_t pos)
{
    skip_blanks(s, pos);
    return pos >= s.size();
}

// Returns an error text, empty on success; out is written only when the whole text is a valid
// rate.
std::string parse_rate(const std::string &text, double &out)
{
    const char *b = text.c_str();
    char *e = nullptr;
    errno = 0;
    double v = strtod(b, &e);
    // An empty text needs its own test, because strtod() then stops at the start, which is also
    // the end. The range is written as a negated condition so that NaN, which fails every
    // comparison, is refused too.
    if (text.empty() || e != b + text.size() || errno != 0 || !(v >= 0 && v <= 1))
        return "expected a rate from 0 to 1 (as 0.001 or 1e-3), not '" + text + "'";
    out = v;
    return {};
}

// Stops at the first bad line with "name:line: reason" in error; out then holds the steps before
// that line, so callers must not run it after a false return.
bool parse_script(const std::string &name, const std::string &text, Script &out, std::string &error)
{
    out.name = name;
    out.steps.clear();
    std::istringstream in(text);
    std::string raw;
    int n = 0;
    while (std::getline(in, raw)) {
        n++;
        // getline() removes only the line feed, so a script with CRLF line ends would otherwise
        // carry a carriage return into its last word.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        size_t pos = 0;
        skip_blanks(raw, pos);
        // A # starts a comment only as the first non-blank character; after a step it is refused
        // as unexpected text.
        if (pos >= raw.size() || raw[pos] == '#')
            continue;
        size_t w = pos;
        while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t')
            pos++;
        std::string word = raw.substr(w, pos - w);
        Step st{};
        st.line = n;
        std::string why;
        bool ok = true;
        long long v = 0;
        if (word == "send" || word == "send1" || word == "expect" || word == "expect1") {
            st.op = word[0] == 's' ? Step::SEND : Step::EXPECT;
            st.port = word.back() == '1' ? 1 : 0;
            skip_blanks(raw, pos);
            ok = parse_quoted(raw, pos, st.text, why);
            if (ok && st.op == Step::EXPECT) {
                st.ms = ScriptRunner::DEFAULT_EXPECT_MS;
                // The time-out is optional. With 0 the step succeeds only if the text has already
                // arrived.
                if (!at_end(raw, pos)) {
                    ok =
                        parse_number(raw, pos, v, why, "a time-out in milliseconds after the text");
                    if (ok && v < 0) {
                        ok = false;
                        why = "the time-out must not be negative";
                    } else if (ok && (uint64_t)v > ScriptRunner::MAX_MS) {
                        ok = false;
                        why = "the time-out is too long (at most " +
                              std::to_string(ScriptRunner::MAX_MS) + " ms)";
                    }
                    st.ms = (uint64_t)v;
                }
                // An empty text would be found at position 0 of any output, so the step would
                // succeed without checking anything.
                if (ok && st.text.empty()) {
                    ok = false;
                    why = "expect needs a non-empty text";
                }
            }
        } else if (word == "wait") {
            st.op = Step::WAIT;
            ok = parse_number(raw, pos, v, why, "milliseconds");
            if (ok && v < 0) {
                ok = false;
                why = "wait needs a time of 0 ms or more";
            } else if (ok && (uint64_t)v > ScriptRunner::MAX_MS) {
                ok = false;
                why = "the wait is too long (at most " + std::to_string(ScriptRunner::MAX_MS) +
                      " ms)";
            }
            st.ms = (uint64_t)v;
        } else if (word == "screenshot") {
            st.op = Step::SCREENSHOT;
            skip_blanks(raw, pos);
            if (pos < raw.size() && raw[pos] == '"') {
                ok = parse_quoted(raw, pos, st.text, why);
            } else {
                size_t b = pos;
                while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t')
                    pos++;
                st.text = raw.substr(b, pos - b);
            }
            if (ok && st.text.empty()) {
                ok = false;
                why = "screenshot needs a file name";
            }
            // --raw: the frame buffer as it is, not the glass.
            skip_blanks(raw, pos);
            // The option is recognised only after the file name. Something like --rawx matches
            // these five characters, but its leftover x is then refused by the at_end() test
            // below.
            if (ok && raw.compare(pos, 5, "--raw") == 0) {
                st.raw = true;
                pos += 5;
            }
        } else if (word == "reset") {
            st.op = Step::RESET;
        } else if (word == "touch" || word == "move") {
            st.op = word == "touch" ? Step::TOUCH : Step::MOVE;
            long long x = 0, y = 0;
            ok = parse_number(raw, pos, x, why, "X Y") && parse_number(raw, pos, y, why, "X Y");
            if (ok && (x < 0 || x >= Lcd::XSIZE || y < 0 || y >= Lcd::YSIZE)) {
                ok = false;
                why = "the point is off the 800x480 screen";
            }
            st.x = (int)x;
            st.y = (int)y;
        } else if (word == "release") {
            st.op = Step::RELEASE;
        } else if (word == "power-cut-after-writes") {
            st.op = Step::POWER_CUT;
            ok = parse_number(raw, pos, v, why, "a number of writes");
            // Zero is refused because cut_after(0) disarms the power cut. The count travels in
            // st.ms, as the baud rate does for the baud steps.
            if (ok && v < 1) {
                ok = false;
                why = "power-cut-after-writes needs a count of 1 or more";
            }
            st.ms = (uint64_t)v;
        } else if (word == "card") {
            // card remove | card insert [PATH]: hot-plugging the SD card.
            skip_blanks(raw, pos);
            size_t b = pos;
            while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t')
                pos++;
            std::string what = raw.substr(b, pos - b);
            skip_blanks(raw, pos);
            if (what == "remove") {
                st.op = Step::CARD_REMOVE;
            } else if (what == "insert") {
                st.op = Step::CARD_INSERT;
                // Without a path the text stays empty, which act_on_board() takes as putting the
                // removed card back.
                if (pos < raw.size() && raw[pos] == '"') {
                    ok = parse_quoted(raw, pos, st.text, why);
                } else {
                    b = pos;
                    while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t')
                        pos++;
                    st.text = raw.substr(b, pos - b);
                }
            } else {
                ok = false;
                why = "card needs 'remove' or 'insert [PATH]'";
            }
        } else if (word == "baud" || word == "baud1") {
            st.op = Step::BAUD;
            st.port = word.back() == '1' ? 1 : 0;
            ok = parse_number(raw, pos, v, why, "a baud rate");
            if (ok && (v < MIN_BAUD || v > MAX_BAUD)) {
                ok = false;
                why = "the baud rate must be " + std::to_string(MIN_BAUD) + " to " +
                      std::to_string(MAX_BAUD);
            }
            st.ms = (uint64_t)v;
        } else if (word == "break" || word == "break1") {
            st.op = Step::BREAK;
            st.port = word.back() == '1' ? 1 : 0;
        } else if (word == "line-noise" || word == "line-drop") {
            st.op = word == "line-noise" ? Step::LINE_NOISE : Step::LINE_DROP;
            skip_blanks(raw, pos);
            size_t b = pos;
            while (pos < raw.size() && raw[pos] != ' ' && raw[pos] != '\t')
                pos++;
            why = parse_rate(raw.substr(b, pos - b), st.rate);
            ok = why.empty();
        } else {
            ok = false;
            why = "unknown step '" + word +
                  "' (send, send1, wait, expect, expect1, screenshot, reset, touch, move, release, "
                  "card, power-cut-after-writes, baud, baud1, break, break1, line-noise, "
                  "line-drop)";
        }
        // Shared by all steps: whatever a step's own parsing has not consumed must be blank.
        if (ok && !at_end(raw, pos)) {
            ok = false;
            why = "unexpected text after the step: " + raw.substr(pos);
        }
        if (!ok) {
            error = name + ":" + std::to_string(n) + ": " + why;
            return false;
        }
        out.steps.push_back(std::move(st));
    }
    return true;
}

// Carries out one step that needs no waiting. Returns 0 on success, otherwise a non-zero status
// with the reason in error: 2 for a card step, 1 for the rest. The runner passes that status on as
// the simulator's stop status.
int act_on_board(Machine &m, const Step &s, Time now, const char *who, std::string &error)
{
    switch (s.op) {
    case Step::SCREENSHOT:
        error = write_png(s.text,
                          s.raw ? m.lcd.pixels().data()
                                : m.lcd.glass(panel_signals(m.gpio, m.contrast)).data(),
                          Lcd::XSIZE, Lcd::YSIZE);
        if (!error.empty())
            return 1;
        m.trace.event(now, who, "screenshot %s", s.text.c_str());
        return 0;
    case Step::RESET:
        m.request_power_cycle();
        return 0;
    // Counts from the present write total: after 10 writes, a value of 3 makes the power fail
    // during write 13.
    case Step::POWER_CUT:
        m.writes.cut_after(s.ms);
        m.trace.event(now, who, "power fails after %llu more writes", (unsigned long long)s.ms);
        return 0;
    case Step::TOUCH:
    case Step::MOVE:
        // Both steps put the finger down at the point, so a move without an earlier touch acts as
        // a touch; only the trace text differs.
        m.finger = {true, s.x, s.y};
        m.trace.event(now, "touch", "%s %d %d", s.op == Step::TOUCH ? "down" : "move", s.x, s.y);
        return 0;
    case Step::RELEASE:
        m.finger.down = false;
        m.trace.event(now, "touch", "up");
        return 0;
    case Step::CARD_REMOVE:
    case Step::CARD_INSERT:
        // The three outcomes all end as an error text, empty on success; reinsert() only reports
        // yes or no, so its message is supplied here.
        error = s.op == Step::CARD_REMOVE ? m.card.remove()
                : s.text.empty() ? (m.card.reinsert() ? "" : "card insert: no card to put back")
                                 : insert_card(m.card, s.text);
        return error.empty() ? 0 : 2;
    case Step::BAUD:
        m.uart(s.port).set_host_baud((uint32_t)s.ms, now);
        return 0;
    case Step::BREAK:
        m.uart(s.port).line_break(now);
        m.trace.event(now, who, "break on port %d", s.port);
        return 0;
    case Step::LINE_NOISE:
    case Step::LINE_DROP:
        // Applies to both ports. set_faults() takes both rates together, so the one this step does
        // not name is read back first: with a drop rate of 0.01 in force, line-noise 0.001 sets
        // 0.001 and 0.01.
        for (int p = 0; p < 2; p++) {
            Uart &u = m.uart(p);
            double noise = u.faults_in().bit_error_rate(), drop = u.faults_in().drop_rate();
            (s.op == Step::LINE_NOISE ? noise : drop) = s.rate;
            u.set_faults(noise, drop, u.fault_seed());
        }
        m.trace.event(now, who, "%s %g", s.op == Step::LINE_NOISE ? "line-noise" : "line-drop",
                      s.rate);
        return 0;
    default:
        error = "not a step that acts on the board";
        return 1;
    }
}

// Notes the line settings of both ports so that the destructor can undo what baud, line-noise and
// line-drop steps change.
ScriptRunner::ScriptRunner(Machine &m, const Script &script, FILE *out)
    : m_(m), script_(script), out_(out)
{
    for (int p = 0; p < 2; p++) {
        Uart &u = m_.uart(p);
        saved_[p] = {u.host_baud(), u.faults_in().bit_error_rate(), u.faults_in().drop_rate(),
                     u.fault_seed()};
    }
}

// Uses the machine to restore the settings, so the machine must outlive the runner.
ScriptRunner::~ScriptRunner()
{
    for (int p = 0; p < 2; p++) {
        Uart &u = m_.uart(p);
        const LineSetting &k = saved_[p];
        u.set_host_baud(k.host_baud, m_.now());
        if (u.faults_in().bit_error_rate() != k.noise || u.faults_in().drop_rate() != k.drop ||
            u.fault_seed() != k.seed)
            u.set_faults(k.noise, k.drop, k.seed);
    }
}

// The virtual time at which advance() next has something to do. A completed match is due at once;
// otherwise an expect would sit until its time-out. A finished script gives NEVER.
Time ScriptRunner::next_event() const
{
    switch (state_) {
    case RUNNING:
        return m_.now();
    case WAITING:
        return until_;
    case EXPECTING:
        return matched_ ? m_.now() : until_;
    default:
        return NEVER;
    }
}

// Writes the same escapes that parse_quoted() reads, so text copied from an error message can go
// back into a script between quotes.
std::string printable(const std::string &s)
{
    std::string r;
    // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and print
    // with extra F digits.
    for (unsigned char c : s) {
        char buf[8];
        if (c == '\r')
            r += "\\r";
        else if (c == '\n')
            r += "\\n";
        else if (c == '\t')
            r += "\\t";
        else if (c == '\\')
            r += "\\\\";
        else if (c == '"')
            r += "\\\"";
        else if (c < 0x20 || c >= 0x7F) {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            r += buf;
        } else
            r += (char)c;
    }
    return r;
}

// Ends the script with a message naming the script line. DONE makes later advance() calls return
// at once.
void ScriptRunner::fail(const Step &s, const std::string &what, int status)
{
    // Flushed first so that the board's output appears ahead of the message about it.
    if (out_)
        fflush(out_);
    fprintf(stderr, "%s:%d: %s\n", script_.name.c_str(), s.line, what.c_str());
    state_ = DONE;
    m_.request_stop(status);
}

// Takes each byte a port sends. all_ and times_ grow together, so the byte at an index has its
// arrival time at the same index; since_ holds only what no expect has consumed.
void ScriptRunner::port_output(int port, uint8_t byte)
{
    all_[port] += (char)byte;
    times_[port].push_back(m_.now());
    since_[port] += (char)byte;
    if (port == 0 && out_) {
        fputc(byte, out_);
        // The added line feed goes to the output stream only; the buffers keep the bytes as sent,
        // and expect texts must match those.
        if (crlf_ && byte == '\r')
            fputc('\n', out_);
    }
    // Comparing the tail is enough: advance() searched the older output when the expect began, and
    // each byte since has been tested here. The match is only noted; advance() consumes the text
    // and moves on.
    if (state_ == EXPECTING && !matched_) {
        const Step &s = script_.steps[pc_];
        if (s.port == port && since_[port].size() >= s.text.size() &&
            since_[port].compare(since_[port].size() - s.text.size(), s.text.size(), s.text) == 0)
            matched_ = true;
    }
}

// Runs as many steps as possible at the one time `now`, and returns when a step must wait, after a
// reset, or when the script has ended or failed.
void ScriptRunner::advance(Time now)
{
    for (;;) {
        if (state_ == DONE)
            return;
        if (state_ == WAITING) {
            if (now < until_)
                return;
            state_ = RUNNING;
            pc_++;
        } else if (state_ == EXPECTING) {
            const Step &s = script_.steps[pc_];
            // Tested before the deadline, so a text that completed in time counts even if this
            // call comes at or after until_.
            if (matched_) {
                size_t at = since_[s.port].find(s.text);
                // Drops everything up to the end of the match and keeps what follows for the next
                // expect: with "xOK>" and the text "OK", at is 1, three characters go and ">"
                // stays.
                since_[s.port].erase(0, at + s.text.size());
                state_ = RUNNING;
                pc_++;
            } else if (now >= until_) {
                fail(s, "expect" + std::string(s.port ? "1" : "") + " \"" + printable(s.text) +
                            "\" timed out after " + std::to_string(s.ms) + " ms; port " +
                            std::to_string(s.port) + " sent since the previous expect: \"" +
                            printable(since_[s.port]) + "\"");
                return;
            } else {
                return;
            }
        }
        // Also reached on the first call for a script without steps, which stops with status 0.
        if (pc_ >= script_.steps.size()) {
            state_ = DONE;
            if (out_)
                fflush(out_);
            m_.request_stop(0);
            return;
        }
        const Step &s = script_.steps[pc_];
        switch (s.op) {
        case Step::SEND:
            m_.uart(s.port).line_send(reinterpret_cast<const uint8_t *>(s.text.data()),
                                      s.text.size(), now);
            pc_++;
            break;
        case Step::WAIT:
            // Milliseconds to nanoseconds: wait 250 ends 250,000,000 ns from now. After wait 0 the
            // next pass of the loop goes straight on.
            until_ = now + s.ms * 1000000ULL;
            state_ = WAITING;
            break;
        case Step::EXPECT: {
            // The text may have arrived during earlier steps, so the unconsumed output is searched
            // before waiting.
            size_t at = since_[s.port].find(s.text);
            if (at != std::string::npos) {
                since_[s.port].erase(0, at + s.text.size());
                pc_++;
            } else {
                // Cleared for each new wait; a flag left from an earlier expect would end this one
                // at once.
                matched_ = false;
                until_ = now + s.ms * 1000000ULL;
                state_ = EXPECTING;
            }
            break;
        }
        case Step::SCREENSHOT:
        case Step::RESET:
        case Step::POWER_CUT:
        case Step::TOUCH:
        case Step::MOVE:
        case Step::RELEASE:
        case Step::CARD_REMOVE:
        case Step::CARD_INSERT:
        case Step::BAUD:
        case Step::BREAK:
        case Step::LINE_NOISE:
        case Step::LINE_DROP: {
            std::string err;
            int status = act_on_board(m_, s, now, "script", err);
            if (status != 0) {
                fail(s, err, status);
                return;
            }
            // Must come before the return for a reset, or the next call would perform the same
            // reset again.
            pc_++;
            // The power cycle happens before the next step: the machine
            // comes back to this runner at power-on, before the firmware runs.
            if (s.op == Step::RESET)
                return;
            break;
        }
        }
    }
}

}   // namespace sim
