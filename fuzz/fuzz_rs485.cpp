// RS-485 addressed mode from the bus: the module is given a start-of-frame
// character and an address (the input's two prefix bytes) with *rs485, then
// every step's bytes go into port 1, the bus, whatever the step's kind
// (waits and touches stay what they are). At the end the bus is quiet for a
// moment and a frame for the module asks for its version.
//
// Beyond the sanitizers and the board's fault stops: when nothing on the bus
// was addressed to the module (no start-of-frame and address digits in a
// row, after the flow-control bytes the receiver drops, and too few bytes to
// fill the ring), the module must have said nothing but discovery answers,
// nothing at all on port 0, and must answer the final frame. Frames that
// reach it may run any command (a restart, a long wait, *rs485 off), so
// then only the faults count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/driver.h"
#include "fuzz/mutator.h"
#include "fuzz/program.h"
#include "ports/sim/fresh_bench.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"

namespace {

constexpr size_t PREFIX = 2;   // start-of-frame selector, address
// Below this many bytes in all the receive ring (512) cannot overflow and
// drop bytes, which could join two parts into an address.
constexpr size_t RING_SAFE = 500;

fuzz::TargetShape shape()
{
    fuzz::TargetShape t;
    t.prefix_size = PREFIX;
    t.op_weight[fuzz::OP_LINE] = 40;
    t.op_weight[fuzz::OP_BURST] = 20;
    t.op_weight[fuzz::OP_PORT1] = 30;
    t.op_weight[fuzz::OP_WAIT] = 6;
    t.op_weight[fuzz::OP_TOUCH] = 2;
    t.op_weight[fuzz::OP_RELEASE] = 2;
    return t;
}

const fuzz::TargetShape target = shape();

char hexDigit(unsigned v)
{
    return "0123456789ABCDEF"[v & 15];
}

sim::Step step(sim::Step::Op op, int port = 0, std::string text = "", uint64_t ms = 0)
{
    sim::Step s{};
    s.op = op;
    s.port = port;
    s.text = std::move(text);
    s.ms = ms;
    return s;
}

[[noreturn]] void finding(const char *what, const std::string &port0, const std::string &port1)
{
    fprintf(stderr, "finding: %s\nport 0: %s\nport 1: %s\n", what, sim::printable(port0).c_str(),
            sim::printable(port1).c_str());
    abort();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Program p = fuzz::parse_program(data, size, target.prefix_size);
    // A start-of-frame the *rs485 line can carry: no blank or control byte.
    const uint8_t sof = (uint8_t)(0x21 + (uint8_t)p.prefix[0] % (0x100 - 0x21));
    const uint8_t adr = (uint8_t)p.prefix[1];
    const std::string header = {(char)sof, hexDigit(adr >> 4), hexDigit(adr)};
    const std::string prefix = {(char)sof, 'F', 'F'};
    const std::string confirm = "ADR " + header.substr(1) + "\r";

    sim::Script script;
    script.name = "fuzz-rs485";
    script.steps.push_back(step(sim::Step::EXPECT, 0, ">\r", 20000));
    script.steps.push_back(step(sim::Step::SEND, 0, "*rs485 " + header + "\r"));
    script.steps.push_back(step(sim::Step::EXPECT, 0, confirm, 2000));
    script.steps.push_back(step(sim::Step::WAIT, 0, "", 1000));
    std::string bus;
    for (const fuzz::Step &s : p.steps) {
        switch (s.op) {
        case fuzz::OP_LINE:
        case fuzz::OP_BURST:
        case fuzz::OP_PORT1:
            script.steps.push_back(step(sim::Step::SEND, 1, s.data));
            bus += s.data;
            break;
        case fuzz::OP_WAIT:
            script.steps.push_back(
                step(sim::Step::WAIT, 0, "", fuzz::payload_u16(s.data, 0) % 4000));
            break;
        case fuzz::OP_TOUCH: {
            sim::Step t = step(sim::Step::TOUCH);
            t.x = (int)(fuzz::payload_u16(s.data, 0) % 800);
            t.y = (int)(fuzz::payload_u16(s.data, 2) % 480);
            script.steps.push_back(t);
            break;
        }
        case fuzz::OP_RELEASE:
            script.steps.push_back(step(sim::Step::RELEASE));
            break;
        default:
            break;
        }
    }
    // A CR ends whatever line was left open; then the module is asked.
    script.steps.push_back(step(sim::Step::SEND, 1, "\r"));
    script.steps.push_back(step(sim::Step::WAIT, 0, "", 300));
    script.steps.push_back(step(sim::Step::SEND, 1, header + "vers\r"));
    script.steps.push_back(step(sim::Step::EXPECT, 1, prefix + "VOXA5 V", 5000));

    std::string seen;
    for (char c : bus)
        if (c != 0x11 && c != 0x13)
            seen += c;
    const bool strict = seen.find(header) == std::string::npos && bus.size() + 1 < RING_SAFE;

    sim::Machine &m = sim::machine();
    sim::fresh_bench(m, m.strict_irq());
    uint64_t restarts = m.restarts();
    sim::ScriptRunner runner(m, script, nullptr);
    int status = m.run(runner);
    const std::string &out0 = runner.output(0);
    const std::string &out1 = runner.output(1);
    if (status != 0 && status != 1)
        finding("the simulated board stopped on a fault", out0, out1);
    if (!strict)
        return 0;
    if (status != 0)
        finding("no answer to a frame for the module", out0, out1);
    if (m.restarts() != restarts)
        finding("the module restarted by itself", out0, out1);
    size_t at = out0.find(confirm);
    if (at == std::string::npos || at + confirm.size() != out0.size())
        finding("port 0 spoke after the switch", out0, out1);
    // Only discovery answers before the version line.
    char answer[32];
    snprintf(answer, sizeof answer, "%sSOF%02XADR%02X\r", prefix.c_str(), sof, adr);
    std::string rest = out1;
    while (rest.rfind(answer, 0) == 0)
        rest.erase(0, strlen(answer));
    if (rest.rfind(prefix + "VOXA5 V", 0) != 0)
        finding("the module spoke on the bus without being addressed", out0, out1);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    return fuzz::mutate(data, size, max_size, seed, target);
}
