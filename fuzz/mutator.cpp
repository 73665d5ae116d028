/*
 * Turns a fuzz input into a list of steps, changes it and writes it back, so that mutated inputs
 * stay mostly well-formed command lines instead of random bytes. The mutate function parses the
 * input, applies one to three moves, then serializes the result and cuts it to the room given. New
 * steps get their kind from the target's weights, and their text from filling in a pattern of the
 * target's focus list or of the command table. Choices made here come from one generator seeded by
 * the caller, so adding or reordering draws changes what a given seed produces.
 */
#include "fuzz/mutator.h"

#include <cstring>

#include "firmware/cmd/dispatch.h"
#include "firmware/core/crc16.h"
#include "firmware/core/host_link.h"

// Defined by the libFuzzer runtime: changes the buffer in place, may grow it up to max_size, and
// returns the new length.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace fuzz {
namespace {

struct Row {
    const char *text;
    // True when the text carries conversions for fill to replace; for the other rows generate_line
    // appends arguments of its own.
    bool format;
};

#define ROW(test, kind, text, ...)                                                                 \
    {text, DK_##kind == DK_FORMAT || DK_##kind == DK_FORMAT_MIN || DK_##kind == DK_FORMAT_BLANK},
const Row rows[] = {DISPATCH_TABLE(ROW)};
#undef ROW

// Kept as text, so that numbers beyond 32 bits and spellings such as "+5", "-0" and "007" reach
// the parser exactly as written.
const char *const limits[] = {
    "0",          "1",           "-1",           "2",          "3",           "7",
    "8",          "15",          "16",           "127",        "128",         "129",
    "255",        "256",         "479",          "480",        "799",         "800",
    "1023",       "1024",        "4095",         "32767",      "32768",       "-32768",
    "65535",      "65536",       "2147483647",   "2147483648", "-2147483648", "4294967295",
    "4294967296", "99999999999", "-99999999999", "+5",         "-0",          "007"};
const char *const hexes[] = {"0",     "1",  "7f", "80",  "ff",       "100",       "fe", "ffff",
                             "1ffff", "83", "84", "fff", "ffffffff", "100000000", "FE", "a5"};
const char *const words[] = {
    "on",     "off",   "of",      "all", "sys", "N",  "X",   "T",  "R",     "TR",  "L",   "P",
    "W",      "LP",    "PW",      "m10", "12",  "16", "24B", "32", "dummy", "F00", "FFF", "FFFFFF",
    "000000", "12345", "1234567", "GGG", "x",   "s",  "nb",  "?",  "Z",     "on?"};

size_t pick(std::mt19937 &rng, size_t n)
{
    // With n zero, n - 1 would wrap to the largest size_t. The 0 returned then is no valid index,
    // so callers that index check for an empty list first.
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

bool chance(std::mt19937 &rng, int percent)
{
    return (int)pick(rng, 100) < percent;
}

std::string quoted(std::mt19937 &rng)
{
    // Doubled backslashes send the escape as typed text: "\\xFF" is four characters, while "\xFF"
    // is the single raw byte.
    static const char *const parts[] = {
        "A",  "hello", " ",  "\\n", "\\r", "\\x41",    "\\xFF",        "\\x",  "\\\"", "\\\\", "\\",
        "//", "\"",    "%d", "%s",  "%n",  "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "~",    ">"};
    std::string s = "\"";
    for (size_t n = pick(rng, 8); n > 0; n--)
        s += parts[pick(rng, std::size(parts))];
    // About one string in ten stays unterminated.
    if (!chance(rng, 10))
        s += '"';
    return s;
}

std::string argument(std::mt19937 &rng)
{
    // Cases 0 to 3 get one draw in ten each, the remaining six in ten give a limit number.
    switch (pick(rng, 10)) {
    case 0:
        return hexes[pick(rng, std::size(hexes))];
    case 1:
        return words[pick(rng, std::size(words))];
    case 2:
        return quoted(rng);
    case 3:
        return std::to_string((int)pick(rng, 2000) - 500);
    default:
        return limit_number(rng);
    }
}

// The row's text with its conversions replaced by arguments.
std::string fill(std::mt19937 &rng, const char *text)
{
    std::string out;
    // Set while the last thing handled was a conversion. It makes "%d%d" come out as two numbers,
    // such as "7 255", not as the single number 7255, while "%d:%d" gets no extra blank.
    bool after_conversion = false;
    for (const char *p = text; *p; p++) {
        if (*p != '%') {
            out += *p;
            after_conversion = false;
            continue;
        }
        p++;
        // Width digits and length letters are skipped, so that "%02x" and "%ld" are chosen by
        // their last letter.
        while (*p >= '0' && *p <= '9')
            p++;
        while (*p == 'l')
            p++;
        switch (*p) {
        case 'x':
            out += hexes[pick(rng, std::size(hexes))];
            break;
        case 'c':
            out += "Zz01N x"[pick(rng, 7)];
            break;
        case 's':
            out += chance(rng, 30) ? quoted(rng) : words[pick(rng, std::size(words))];
            break;
        // The pattern ended inside a conversion. Returning here keeps the loop's p++ from stepping
        // past the terminator.
        case 0:
            return out;
        default:
            // The table's patterns run conversions together ("%d%d%d").
            if (after_conversion)
                out += ' ';
            out += chance(rng, 80) ? limit_number(rng) : argument(rng);
            break;
        }
        after_conversion = true;
    }
    return out;
}

void insert_at_random(std::mt19937 &rng, std::string &s, const std::string &what)
{
    s.insert(pick(rng, s.size() + 1), what);
}

std::string crc_prefix(const std::string &cmd, bool right)
{
    uint16_t crc = CalcCRC(reinterpret_cast<const uint8_t *>(cmd.data()), (uint32_t)cmd.size());
    // Flipping one bit guarantees a wrong CRC: 0x1234 is sent as ~1334.
    if (!right)
        crc ^= 0x0100;
    char b[8];
    snprintf(b, sizeof b, "~%04X", crc);
    return b;
}

std::string binary_command(std::mt19937 &rng)
{
    std::string b;
    switch (pick(rng, 4)) {
    case 0:
        b = {'\x82', 'M', (char)pick(rng, 256)};
        break;
    case 1:
        b = {'\x81', (char)pick(rng, 256)};
        break;
    case 2:
        b = {'\x82', (char)pick(rng, 256), (char)pick(rng, 256)};
        break;
    default:
        // The first byte ranges from 0x83 to 0xFF, since pick gives at most 0x7C.
        b = {(char)(0x83 + pick(rng, 0x7D)), 'x', 'y', '\r'};
        break;
    }
    return b;
}

}   // namespace

std::string limit_number(std::mt19937 &rng)
{
    return limits[pick(rng, std::size(limits))];
}

std::string generate_line(std::mt19937 &rng, const TargetShape &t)
{
    // Returned as it is, without the CR, comment, CRC or edits that text lines may get below.
    if (chance(rng, 4))
        return binary_command(rng);
    std::string cmd;
    if (t.focus_count && chance(rng, t.focus_percent)) {
        cmd = fill(rng, t.focus[pick(rng, t.focus_count)]);
    } else {
        const Row &r = rows[pick(rng, std::size(rows))];
        // The cast matters where char is signed: such a byte would be negative and never reach
        // 0x80.
        if ((unsigned char)r.text[0] >= 0x80)
            return binary_command(rng);
        cmd = fill(rng, r.text);
        // Rows without conversions get zero to six arguments; rows already filled get surplus ones
        // now and then.
        if (!r.format || chance(rng, 15))
            for (size_t n = pick(rng, 7); n > 0; n--)
                cmd += " " + argument(rng);
    }
    if (chance(rng, 8))
        cmd += chance(rng, 50) ? " // note" : "//\"x\"";
    if (chance(rng, 3))
        cmd.append(100 + pick(rng, 40), 'A' + (char)pick(rng, 26));
    // The CRC covers the comment and padding added above, but not the control bytes inserted below
    // nor the final CR, so this order decides what it matches.
    if (chance(rng, 10))
        cmd = crc_prefix(cmd, !chance(rng, 25)) + cmd;
    if (chance(rng, 3))
        insert_at_random(rng, cmd, "\b");
    if (chance(rng, 3))
        insert_at_random(rng, cmd, chance(rng, 50) ? "\x13" : "\x11");
    if (chance(rng, 3))
        cmd = "\n" + cmd;
    return cmd + "\r";
}

Step generate_step(std::mt19937 &rng, const TargetShape &t)
{
    unsigned total = 0;
    for (unsigned w : t.op_weight)
        total += w;
    // A weighted draw: with weights 60, 8 and 32, a draw of 65 passes the first, becomes 5 and
    // falls in the second. A kind of weight 0 cannot be drawn, and if the weights are all zero the
    // step stays OP_LINE.
    unsigned r = (unsigned)pick(rng, total ? total : 1);
    Op op = OP_LINE;
    for (int i = 0; i < OP_COUNT; i++) {
        if (r < t.op_weight[i]) {
            op = (Op)i;
            break;
        }
        r -= t.op_weight[i];
    }
    Step s;
    s.op = op;
    // Low byte first: 479 is appended as DF 01.
    auto u16 = [&](unsigned v) {
        s.data += (char)(v & 0xFF);
        s.data += (char)(v >> 8 & 0xFF);
    };
    switch (op) {
    case OP_LINE:
        s.data = generate_line(rng, t);
        break;
    case OP_BURST:
    case OP_PORT1:
        for (size_t n = 1 + pick(rng, 4); n > 0; n--)
            s.data += generate_line(rng, t);
        // The cut may fall inside the last line and take its CR away.
        if (s.data.size() > MAX_PAYLOAD)
            s.data.resize(MAX_PAYLOAD);
        break;
    case OP_WAIT:
        // Mostly short waits of 0 to 59, otherwise anything up to 3999.
        u16(chance(rng, 70) ? (unsigned)pick(rng, 60) : (unsigned)pick(rng, 4000));
        break;
    case OP_TOUCH: {
        // Near the edges and the corners as often as anywhere else.
        static const unsigned xs[] = {0, 1, 19, 20, 21, 399, 400, 778, 779, 780, 798, 799};
        static const unsigned ys[] = {0, 1, 19, 20, 21, 239, 240, 458, 459, 460, 478, 479};
        u16(chance(rng, 50) ? xs[pick(rng, std::size(xs))] : (unsigned)pick(rng, 800));
        u16(chance(rng, 50) ? ys[pick(rng, std::size(ys))] : (unsigned)pick(rng, 480));
        break;
    }
    case OP_PRESSURE: {
        static const unsigned ps[] = {0, 1, 249, 250, 251, 400, 699, 700, 701, 1023, 4095};
        u16(chance(rng, 60) ? ps[pick(rng, std::size(ps))] : (unsigned)pick(rng, 4096));
        break;
    }
    default:
        break;
    }
    return s;
}

// The buffer must have room for max_size bytes, as the result may be longer than the input.
// Returns the new length.
size_t mutate(uint8_t *data, size_t size, size_t max_size, unsigned seed, const TargetShape &t)
{
    std::mt19937 rng(seed);
    Program p = parse_program(data, size, t.prefix_size);
    int moves = 1 + (int)pick(rng, 3);
    for (int m = 0; m < moves; m++) {
        // Read again for each move, because the one before may have added or removed steps.
        size_t n = p.steps.size();
        switch (pick(rng, 11)) {
        case 0:
        case 1:
        case 2:   // a new step
            // Choosing from n + 1 places allows the end, and lets an empty program gain its first
            // step.
            p.steps.insert(p.steps.begin() + (long)pick(rng, n + 1), generate_step(rng, t));
            break;
        case 3:   // a step rewritten
            if (n)
                p.steps[pick(rng, n)] = generate_step(rng, t);
            break;
        case 4:   // a step dropped
            if (n)
                p.steps.erase(p.steps.begin() + (long)pick(rng, n));
            break;
        case 5:   // a step repeated or moved
            if (n) {
                size_t from = pick(rng, n);
                // A copy, since the erase below may remove the original; the new place is then
                // drawn from the size after that erase.
                Step s = p.steps[from];
                if (chance(rng, 50))
                    p.steps.erase(p.steps.begin() + (long)from);
                p.steps.insert(p.steps.begin() + (long)pick(rng, p.steps.size() + 1), s);
            }
            break;
        case 6:   // one argument of a line at a limit
            if (n) {
                Step &s = p.steps[pick(rng, n)];
                // Searching from a random offset lets later arguments be hit too. In "xi 1 22 3" a
                // start at 3 finds the blank at 4, the argument ends at 7, and "22" is replaced.
                size_t sp = s.data.find(' ', pick(rng, s.data.size() + 1));
                if (s.op == OP_LINE && sp != std::string::npos) {
                    size_t end = s.data.find_first_of(" \r", sp + 1);
                    if (end == std::string::npos)
                        end = s.data.size();
                    s.data.replace(sp + 1, end - sp - 1, argument(rng));
                }
            }
            break;
        case 7:
        case 8: {   // libFuzzer's byte moves (and the dictionary) on one payload
            if (!n)
                break;
            Step &s = p.steps[pick(rng, n)];
            if (s.data.empty())
                s.data = "\r";
            std::string buf = s.data;
            size_t room = MAX_PAYLOAD;
            // Stretched to full room so that libFuzzer can lengthen the payload in place; the true
            // length is passed separately.
            buf.resize(room);
            size_t len =
                LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(buf.data()), s.data.size(), room);
            s.data = buf.substr(0, len);
            if (chance(rng, 10))
                s.op = (Op)pick(rng, OP_COUNT);
            break;
        }
        case 9:   // the target's set-up
            if (t.prefix_size) {
                if (t.mutate_prefix && chance(rng, 60)) {
                    t.mutate_prefix(p.prefix, rng);
                } else {
                    std::string buf = p.prefix;
                    size_t len = LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(buf.data()),
                                                  buf.size(), buf.size());
                    // Cutting first drops stale bytes after a shrink, then padding restores the
                    // fixed length: 12 bytes shortened to 9 end in three 0xFF. The steps behind
                    // the prefix thus keep their position.
                    buf.resize(len);
                    buf.resize(t.prefix_size, '\xFF');
                    p.prefix = buf;
                }
            }
            break;
        default:   // a burst of flow-control and line-edit bytes into a line
            if (n) {
                Step &s = p.steps[pick(rng, n)];
                static const char *const edits[] = {"\x13", "\x11",   "\b",       "\n",    "\r",
                                                    "\r\n", "\x1B\r", "\x13\x11", "\b\b\b"};
                insert_at_random(rng, s.data, edits[pick(rng, std::size(edits))]);
            }
            break;
        }
    }
    std::string out = serialize_program(p);
    if (out.size() > max_size) {
        // Drop whole steps from the end until it fits.
        while (!p.steps.empty() && out.size() > max_size) {
            p.steps.pop_back();
            out = serialize_program(p);
        }
        // Reached when the program is too long even with no steps left; only then is it cut at a
        // byte.
        if (out.size() > max_size)
            out.resize(max_size);
    }
    memcpy(data, out.data(), out.size());
    return out.size();
}

}   // namespace fuzz
