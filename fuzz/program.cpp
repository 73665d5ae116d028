/*
 * Converts between fuzz input bytes and a program of one prefix and a list of steps. The parser
 * cuts or pads what does not fit instead of failing, and the serializer writes the layout the
 * parser reads, so its output parses back as long as the prefix has the size given to the parser.
 */
#include "fuzz/program.h"

namespace fuzz {

Program parse_program(const uint8_t *data, size_t size, size_t prefix_size)
{
    Program p;
    size_t take = size < prefix_size ? size : prefix_size;
    p.prefix.assign(reinterpret_cast<const char *>(data), take);
    // A missing prefix reads as erased memory.
    p.prefix.resize(prefix_size, '\xFF');
    size_t i = take;
    while (i < size) {
        Step s;
        s.op = (Op)(data[i++] % OP_COUNT);
        size_t n = i < size ? data[i++] : 0;
        if (n > size - i)
            n = size - i;
        s.data.assign(reinterpret_cast<const char *>(data + i), n);
        i += n;
        p.steps.push_back(std::move(s));
    }
    return p;
}

std::string serialize_program(const Program &p)
{
    std::string out = p.prefix;
    for (const Step &s : p.steps) {
        size_t at = 0;
        // The body runs once even for an empty payload, so a release keeps its step; 600 bytes
        // become steps of 255, 255 and 90.
        do {
            size_t n = s.data.size() - at;
            if (n > MAX_PAYLOAD)
                n = MAX_PAYLOAD;
            out += (char)s.op;
            out += (char)n;
            out.append(s.data, at, n);
            at += n;
        } while (at < s.data.size());
    }
    return out;
}

unsigned payload_u16(const std::string &s, size_t i)
{
    unsigned lo = i < s.size() ? (uint8_t)s[i] : 0;
    unsigned hi = i + 1 < s.size() ? (uint8_t)s[i + 1] : 0;
    return lo | hi << 8;
}

}   // namespace fuzz
