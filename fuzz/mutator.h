// The structure-aware mutator shared by the targets: it edits a program
// (program.h) step by step, writing new command lines from the command
// table with arguments at their limits, quoted texts, colour texts, comments,
// CRC prefixes, binary commands and flow-control bytes, so that mutations
// reach the command handlers and not only the line parser. Byte-level
// mutations (libFuzzer's own, with the command dictionary) are one of its
// moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "fuzz/program.h"

namespace fuzz {

struct TargetShape {
    size_t prefix_size = 0;
    // Keywords a generated line starts with more often than the others
    // (the target's subject); the rest of the table still comes up.
    const char *const *focus = nullptr;
    size_t focus_count = 0;
    int focus_percent = 0;
    // Relative weights of the operations of inserted steps.
    unsigned op_weight[OP_COUNT] = {80, 3, 3, 4, 0, 0, 0};
    // A change to the prefix that knows its layout (may be null).
    void (*mutate_prefix)(std::string &prefix, std::mt19937 &rng) = nullptr;
};

// One generated command line, with its CR (or a binary command).
std::string generate_line(std::mt19937 &rng, const TargetShape &t);

// One generated step of an operation chosen by the target's weights.
Step generate_step(std::mt19937 &rng, const TargetShape &t);

// libFuzzer's custom mutator, for a target of this shape.
size_t mutate(uint8_t *data, size_t size, size_t max_size, unsigned seed, const TargetShape &t);

// A number a host might send at a limit: 0, -1, 799, 800, 2^31 - 1, ...
std::string limit_number(std::mt19937 &rng);

}   // namespace fuzz
