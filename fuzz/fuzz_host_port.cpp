// The whole module from its host port: any bytes on port 0 (and some on
// port 1), mostly as command lines written from the command table, through
// the simulated board in virtual time.
#include <cstddef>
#include <cstdint>

#include "fuzz/driver.h"
#include "fuzz/mutator.h"

namespace {

fuzz::TargetShape shape()
{
    fuzz::TargetShape t;
    t.op_weight[fuzz::OP_LINE] = 80;
    t.op_weight[fuzz::OP_BURST] = 4;
    t.op_weight[fuzz::OP_PORT1] = 4;
    t.op_weight[fuzz::OP_WAIT] = 4;
    t.op_weight[fuzz::OP_TOUCH] = 2;
    t.op_weight[fuzz::OP_RELEASE] = 2;
    return t;
}

const fuzz::TargetShape target = shape();

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Program p = fuzz::parse_program(data, size, target.prefix_size);
    fuzz::run_program(p, fuzz::RunOptions{});
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    return fuzz::mutate(data, size, max_size, seed, target);
}
