/*
 * Turns script text into a list of steps, one per line, and turns steps and bytes back into script
 * notation for messages. Each line is read by a small cursor that moves left to right; its first
 * word picks a row from a table, which supplies the operation, the port and the function that
 * reads the arguments. Those functions fill in the step or leave a reason in the cursor, and the
 * main loop adds the script name and line number to it. Parsing stops at the first bad line. The
 * same table serves parsing, the word lists in messages and the way back from step to word.
 */
#include "ports/sim/script_lang.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {

// Returns -1 for a character that is no hexadecimal digit, the end of the text included, since
// callers pass -1 on themselves there.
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

// On failure `pos` stays where it was, while `out` may already hold the part decoded before the
// error.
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
        // A backslash as the last character leaves the loop, so it is reported as a missing
        // closing quote.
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
            // Exactly two digits are taken: \x1B gives 1 * 16 + 11 = 27, and \x414 is the byte
            // 0x41 followed by the character 4. The size checks keep a text that ends early from
            // being read past its end.
            int hi = i + 1 < s.size() ? hexval(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexval(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hexadecimal digits";
                return false;
            }
            out += (char)(hi * 16 + lo);
            // Leaves `i` on the second digit; the loop's own increment then steps past it.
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

// The escapes match those parse_quoted decodes, so the result put between double quotes reads back
// as the same bytes. The loop variable is unsigned so that bytes from 0x80 up compare as 128 to
// 255 and print as two digits.
std::string printable(const std::string &s)
{
    std::string r;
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

std::string parse_rate(const std::string &text, double &out)
{
    const char *b = text.c_str();
    char *e = nullptr;
    errno = 0;
    double v = strtod(b, &e);
    // The end pointer must reach the end of the text, which rejects trailing characters such as
    // "0.1x". The range test is written as a negated condition so that NaN, for which both
    // comparisons are false, is rejected too. `out` is untouched on failure.
    if (text.empty() || e != b + text.size() || errno != 0 || !(v >= 0 && v <= 1))
        return "expected a rate from 0 to 1 (as 0.001 or 1e-3), not '" + text + "'";
    out = v;
    return {};
}

namespace {

// The rest of one script line, read from left to right.
struct Line {
    // A reference, so the line's string must outlive this cursor; parse_script makes a new one for
    // each line.
    const std::string &s;
    size_t pos;
    std::string why;   // what is wrong with it

    void skip_blanks()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
            pos++;
    }
    bool at_end()
    {
        skip_blanks();
        return pos >= s.size();
    }
    bool fail(const std::string &what)
    {
        why = what;
        return false;
    }
    // A blank-separated word.
    std::string word()
    {
        skip_blanks();
        size_t b = pos;
        while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t')
            pos++;
        return s.substr(b, pos - b);
    }
    // A double-quoted text, or (quoted: false) a bare word as well.
    bool text(std::string &out, bool quoted = true)
    {
        skip_blanks();
        if (!quoted && (pos >= s.size() || s[pos] != '"')) {
            out = word();
            return true;
        }
        return parse_quoted(s, pos, out, why);
    }
    // Reads a decimal integer that must end at a blank or at the end of the line, so "12x" is
    // refused. A minus sign is accepted and left to the caller to judge; a plus sign is not. `pos`
    // moves only on success.
    bool number(long long &v, const char *what)
    {
        skip_blanks();
        const char *b = s.data() + pos, *e = s.data() + s.size();
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc::result_out_of_range)
            return fail(std::string("the number is too large: expected ") + what);
        if (r.ec != std::errc() || (r.ptr < e && *r.ptr != ' ' && *r.ptr != '\t'))
            return fail(std::string("expected ") + what);
        pos = (size_t)(r.ptr - s.data());
        return true;
    }
    // Milliseconds from 0 to MAX_SCRIPT_MS; `what` names them in messages.
    bool millis(uint64_t &out, const char *expected, const std::string &negative,
                const std::string &what)
    {
        long long v = 0;
        if (!number(v, expected))
            return false;
        // Tested before the cast below, where -1 would become a huge unsigned value and be
        // reported as too long.
        if (v < 0)
            return fail(negative);
        if ((uint64_t)v > MAX_SCRIPT_MS)
            return fail(what + " is too long (at most " + std::to_string(MAX_SCRIPT_MS) + " ms)");
        out = (uint64_t)v;
        return true;
    }
};

bool args_none(Line &, Step &)
{
    return true;
}

bool args_send(Line &l, Step &st)
{
    return l.text(st.text);
}

// TEXT [MS], the text not empty.
bool args_expect(Line &l, Step &st)
{
    if (!l.text(st.text))
        return false;
    // Set first, so that it stands when no time-out follows the text.
    st.ms = DEFAULT_EXPECT_MS;
    if (!l.at_end() && !l.millis(st.ms, "a time-out in milliseconds after the text",
                                 "the time-out must not be negative", "the time-out"))
        return false;
    // step_word can name the step here because parse_script fills in the operation and port before
    // it calls this function.
    if (st.text.empty())
        return l.fail(step_word(st) + " needs a non-empty text" +
                      (st.op == Step::EXPECT_EXACT ? " (for silence: expect-none MS)" : ""));
    return true;
}

bool args_expect_none(Line &l, Step &st)
{
    return l.millis(st.ms, "milliseconds", "the time must not be negative", "the time");
}

bool args_wait(Line &l, Step &st)
{
    return l.millis(st.ms, "milliseconds", "wait needs a time of 0 ms or more", "the wait");
}

bool args_screenshot(Line &l, Step &st)
{
    if (!l.text(st.text, false))
        return false;
    if (st.text.empty())
        return l.fail("screenshot needs a file name");
    // --raw: the frame buffer as it is, not the glass.
    l.skip_blanks();
    // At the end of the line this compares an empty string and simply fails to match. Anything
    // stuck to the option, as in "--rawx", is left over and refused by parse_script.
    if (l.s.compare(l.pos, 5, "--raw") == 0) {
        st.raw = true;
        l.pos += 5;
    }
    return true;
}

bool args_point(Line &l, Step &st)
{
    long long x = 0, y = 0;
    if (!l.number(x, "X Y") || !l.number(y, "X Y"))
        return false;
    // Checked in the wide type before narrowing to int; the largest valid point is 799 479.
    if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT)
        return l.fail("the point is off the 800x480 screen");
    st.x = (int)x;
    st.y = (int)y;
    return true;
}

bool args_power_cut(Line &l, Step &st)
{
    long long v = 0;
    if (!l.number(v, "a number of writes"))
        return false;
    if (v < 1)
        return l.fail("power-cut-after-writes needs a count of 1 or more");
    // The count travels in the step's `ms` field, as the baud rate does in args_baud.
    st.ms = (uint64_t)v;
    return true;
}

// card remove | card insert [PATH]: hot-plugging the SD card.
bool args_card(Line &l, Step &st)
{
    // One table row covers both card steps, so the operation set from the table is replaced here
    // according to the second word.
    std::string what = l.word();
    if (what == "remove") {
        st.op = Step::CARD_REMOVE;
        return true;
    }
    if (what == "insert") {
        st.op = Step::CARD_INSERT;
        // The path may be missing: an unquoted read at the end of the line succeeds with an empty
        // text.
        return l.text(st.text, false);
    }
    return l.fail("card needs 'remove' or 'insert [PATH]'");
}

bool args_baud(Line &l, Step &st)
{
    long long v = 0;
    if (!l.number(v, "a baud rate"))
        return false;
    if (v < MIN_BAUD || v > MAX_BAUD)
        return l.fail("the baud rate must be " + std::to_string(MIN_BAUD) + " to " +
                      std::to_string(MAX_BAUD));
    st.ms = (uint64_t)v;
    return true;
}

bool args_rate(Line &l, Step &st)
{
    // parse_rate returns its error text, so an empty `why` means success. A missing rate arrives
    // as an empty word and is refused.
    l.why = parse_rate(l.word(), st.rate);
    return l.why.empty();
}

struct StepKind {
    const char *word;
    Step::Op op;
    int port;
    bool (*args)(Line &, Step &);
};

// The words must be unique, because the lookup in parse_script keeps the last match. A step that
// exists for both ports has a row for each, and step_word finds its word by operation and port
// together.
const StepKind STEPS[] = {
    {"send", Step::SEND, 0, args_send},
    {"send1", Step::SEND, 1, args_send},
    {"wait", Step::WAIT, 0, args_wait},
    {"expect", Step::EXPECT, 0, args_expect},
    {"expect1", Step::EXPECT, 1, args_expect},
    {"expect-exact", Step::EXPECT_EXACT, 0, args_expect},
    {"expect1-exact", Step::EXPECT_EXACT, 1, args_expect},
    {"expect-none", Step::EXPECT_NONE, 0, args_expect_none},
    {"expect1-none", Step::EXPECT_NONE, 1, args_expect_none},
    {"screenshot", Step::SCREENSHOT, 0, args_screenshot},
    {"reset", Step::RESET, 0, args_none},
    {"touch", Step::TOUCH, 0, args_point},
    {"move", Step::MOVE, 0, args_point},
    {"release", Step::RELEASE, 0, args_none},
    {"card", Step::CARD_INSERT, 0, args_card},
    {"power-cut-after-writes", Step::POWER_CUT, 0, args_power_cut},
    {"baud", Step::BAUD, 0, args_baud},
    {"baud1", Step::BAUD, 1, args_baud},
    {"break", Step::BREAK, 0, args_none},
    {"break1", Step::BREAK, 1, args_none},
    {"line-noise", Step::LINE_NOISE, 0, args_rate},
    {"line-drop", Step::LINE_DROP, 0, args_rate},
};

std::string step_words()
{
    std::string all;
    for (const StepKind &k : STEPS)
        all += std::string(all.empty() ? "" : ", ") + k.word;
    return all;
}

}   // namespace

std::string board_step_words()
{
    std::string all;
    for (const StepKind &k : STEPS)
        if (!is_line_step(k.op))
            all += std::string(all.empty() ? "" : ", ") + k.word;
    return all;
}

std::string step_word(const Step &s)
{
    // Handled apart from the table, which has no row for removal and only the bare word "card" for
    // insertion.
    if (s.op == Step::CARD_INSERT || s.op == Step::CARD_REMOVE)
        return s.op == Step::CARD_INSERT ? "card insert" : "card remove";
    for (const StepKind &k : STEPS)
        if (k.op == s.op && k.port == s.port)
            return k.word;
    return "?";
}

// `out` is emptied first; after a failure it still holds the steps before the bad line. For
// example, expect1 "OK" 500 becomes an EXPECT step on port 1 with text OK and ms 500.
bool parse_script(const std::string &name, const std::string &text, Script &out, std::string &error)
{
    out.name = name;
    out.steps.clear();
    std::istringstream in(text);
    std::string raw;
    int n = 0;
    while (std::getline(in, raw)) {
        n++;
        // Accepts files with CR LF line ends; a CR is not a blank here and would otherwise stick
        // to the last word.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line l{raw, 0, {}};
        // Such lines are skipped but already counted, so reported numbers match the file. A # is a
        // comment only as the first non-blank character.
        if (l.at_end() || raw[l.pos] == '#')
            continue;
        std::string word = l.word();
        const StepKind *kind = nullptr;
        for (const StepKind &k : STEPS)
            if (word == k.word)
                kind = &k;
        Step st{};
        st.line = n;
        bool ok = false;
        if (!kind) {
            l.why = "unknown step '" + word + "' (" + step_words() + ")";
        } else {
            st.op = kind->op;
            st.port = kind->port;
            ok = kind->args(l, st);
        }
        // The argument readers stop after what they need, so surplus text is caught here once for
        // every step.
        if (ok && !l.at_end()) {
            ok = false;
            l.why = "unexpected text after the step: " + raw.substr(l.pos);
        }
        if (!ok) {
            error = name + ":" + std::to_string(n) + ": " + l.why;
            return false;
        }
        out.steps.push_back(std::move(st));
    }
    return true;
}

}   // namespace sim
