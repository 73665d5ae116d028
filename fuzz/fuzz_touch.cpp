// The touch path: the sensor mounted any way (offsets, scales, mirrored and
// swapped axes, noise and pressure from the input's first bytes, so the
// controller's readings take any value), a finger put down, moved and lifted
// anywhere, and the touch and hot spot commands, with hot spots defined.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/driver.h"
#include "fuzz/mutator.h"

namespace {

// Sensor bytes: 0-1 and 2-3 offsets (int16 / 16 counts), 4 and 5 scales
// (1 + int8 / 32), 6 flags (bit 0 mirror h, 1 mirror v, 2 swap), 7 noise
// (counts / 2), 8-9 pressure (modulo 4096), 10-11 noise seed.
constexpr size_t SENSOR = 12;

const char *const focus[] = {
    "x %d %d %d %d %d",
    "xt %d %d %d %d %d",
    "xs %d %d %d %d %d",
    "xsnb %d %d %d %d %d",
    "xxy %d %d %d %d %d",
    "xxynb %d %d %d %d %d",
    "xc %d",
    "xc all",
    "xd",
    "xd %d",
    "xe",
    "xe %d",
    "xes",
    "*xn off",
    "xset",
    "tclr",
    "typematic %d %d",
    "*touchParm %d %d %d",
    "*debounce %d",
    "*tspan %d",
    "*tsamp %d",
    "*tpDeltaLim %d",
    "*tplo %d",
    "*tphi %d",
    "*touchSwap %d",
    "*touchMode %s",
    "*getTouch",
    "*ever",
    "*debugTouch",
    "*tt",
    "*RT",
    "tc",
    "*tcTimeout %d",
    "*td2",
    "*tr",
};

// Hot spots every run starts with: overlapping ones, every report form,
// the screen's corners and its whole area.
const char *const hot_spots[] = {
    "xs 128 0 0 399 239\r",   "xsnb 129 300 200 500 300\r", "xxy 130 400 0 799 479\r",
    "xt 131 0 240 399 479\r", "x 200 0 0 799 479\r",        "xxynb 255 790 470 799 479\r",
    "typematic 5 3\r",
};

void sensor_prefix(std::string &s, std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xE0, 0xFF, 0x20, 0x04};
    s[pick(SENSOR)] = (char)(pick(2) ? values[pick(sizeof values)] : pick(256));
}

fuzz::TargetShape shape()
{
    fuzz::TargetShape t;
    t.prefix_size = SENSOR;
    t.focus = focus;
    t.focus_count = std::size(focus);
    t.focus_percent = 75;
    t.op_weight[fuzz::OP_LINE] = 35;
    t.op_weight[fuzz::OP_BURST] = 1;
    t.op_weight[fuzz::OP_PORT1] = 1;
    t.op_weight[fuzz::OP_WAIT] = 18;
    t.op_weight[fuzz::OP_TOUCH] = 28;
    t.op_weight[fuzz::OP_RELEASE] = 12;
    t.op_weight[fuzz::OP_PRESSURE] = 5;
    t.mutate_prefix = sensor_prefix;
    return t;
}

const fuzz::TargetShape target = shape();

sim::TouchSensor sensor_from(const std::string &b)
{
    auto i16 = [&](size_t i) { return (int16_t)fuzz::payload_u16(b, i); };
    sim::TouchSensor s;
    s.offset_h = i16(0) / 16.0;
    s.offset_v = i16(2) / 16.0;
    s.scale_h = 1 + (int8_t)b[4] / 32.0;
    s.scale_v = 1 + (int8_t)b[5] / 32.0;
    s.mirror_h = b[6] & 1;
    s.mirror_v = b[6] & 2;
    s.swap = b[6] & 4;
    s.noise = (uint8_t)b[7] / 2.0;
    s.pressure = fuzz::payload_u16(b, 8) % 4096;
    s.seed = fuzz::payload_u16(b, 10);
    return s;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Program p = fuzz::parse_program(data, size, target.prefix_size);
    std::vector<fuzz::Step> steps;
    for (const char *h : hot_spots)
        steps.push_back({fuzz::OP_LINE, h});
    p.steps.insert(p.steps.begin(), steps.begin(), steps.end());
    fuzz::RunOptions opt;
    opt.setup = [&p](sim::Machine &m) { m.touch.configure(sensor_from(p.prefix)); };
    fuzz::run_program(p, opt);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    return fuzz::mutate(data, size, max_size, seed, target);
}
