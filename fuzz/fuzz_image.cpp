// The bitmap/macro image: the input's first bytes are a voxa1.bin of any
// content, put on a card in the slot; the module loads it at power-on (the
// fix-up pass over arbitrary bytes), then takes lines that look it up, draw
// from it, list it and run its macros with arbitrary arguments and labels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/driver.h"
#include "fuzz/mutator.h"

namespace {

// The image's bytes; past them the image buffer reads zeros.
constexpr size_t IMAGE = 2048;

const char *const focus[] = {
    "xi %d %d %d",
    "xit %d %d %d %x",
    "xic %d %d %d %d %d %d %d",
    "xio %d %d %d %d %d %d",
    "i %d %d %d",
    "ls",
    "lsbmp %d",
    "lsmac",
    "lsmac %d",
    "zs %d",
    "*LOAD",
    "f %s",
    "f?",
    "m%d",
    "m %s",
    "m %d %s %s %s",
    "m%d:%s %s",
    "xm %d %s %s",
    "xa %d %s %s %s",
    "set i%d %d",
    "set s%d",
    "mpush %d",
    "mpop %d %d",
    "*macdebug %d",
    "*macnote %d",
    "bd %d %d %d %d",
    "ssb %d %d",
    "*SPL %s",
    "*PONMAC %s",
    "*fcmpem",
    "*CEXT",
    "ss",
    "sr",
};

void image_prefix(std::string &s, std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // Header and record-table fields at their limits, or any byte.
    static const uint32_t values[] = {0,        1,        2,      3,         4,          5,
                                      6,        0xFEEB,   0xA5A5, 0xFFFF,    0xFFFFFFFF, 0x7FFFFFFF,
                                      0xB00000, 0xAFFFFF, IMAGE,  0x20200000};
    size_t at = pick(IMAGE / 4) * 4;
    uint32_t v = pick(2) ? values[pick(std::size(values))] : (uint32_t)rng();
    for (int i = 0; i < 4 && at + i < s.size(); i++)
        s[at + i] = (char)(v >> (8 * i));
}

fuzz::TargetShape shape()
{
    fuzz::TargetShape t;
    t.prefix_size = IMAGE;
    t.focus = focus;
    t.focus_count = std::size(focus);
    t.focus_percent = 80;
    t.op_weight[fuzz::OP_LINE] = 60;
    t.op_weight[fuzz::OP_BURST] = 1;
    t.op_weight[fuzz::OP_PORT1] = 1;
    t.op_weight[fuzz::OP_WAIT] = 8;
    t.op_weight[fuzz::OP_TOUCH] = 18;
    t.op_weight[fuzz::OP_RELEASE] = 10;
    t.op_weight[fuzz::OP_PRESSURE] = 2;
    t.mutate_prefix = image_prefix;
    return t;
}

const fuzz::TargetShape target = shape();

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Program p = fuzz::parse_program(data, size, target.prefix_size);
    fuzz::RunOptions opt;
    opt.setup = [&p](sim::Machine &m) {
        m.card.insert_image(fuzz::card_with({{"VOXA1.BIN", p.prefix}}));
    };
    fuzz::run_program(p, opt);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    return fuzz::mutate(data, size, max_size, seed, target);
}
