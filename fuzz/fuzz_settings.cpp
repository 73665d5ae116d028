// The settings block: any EEPROM contents at power-on (the input's first
// 256 bytes, the part of the chip the firmware uses), then mostly commands
// that read, change and save settings, and restarts that load them again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/settings/eeprom.h"
#include "fuzz/driver.h"
#include "fuzz/mutator.h"

namespace {

constexpr size_t IMAGE = sim::EepromChip::MIN_FILE;

const char *const focus[] = {
    "*eer %x",
    "*eew %x %x",
    "*eed",
    "*eec",
    "*ees",
    "*RESET",
    "*MFGRESET",
    "*config",
    "*firmware",
    "vers",
    "bv",
    "bvs %d",
    "bv %d",
    "bf",
    "bf %d",
    "bfs %d",
    "bMaX %u",
    "xbb",
    "xbb %d",
    "xbbs %d",
    "*maxBrite %d",
    "*minBrite %d",
    "*invEnaHiTrue %d",
    "*pwmIsEnable %d",
    "*tplo %d",
    "*tphi %d",
    "*tsamp %d",
    "*tspan %d",
    "*tpDeltaLim %d",
    "*tcTimeout %d",
    "*debounce %d",
    "typematic %d %d",
    "*touchSwap %d",
    "*touchMode %s",
    "*autoCal %d",
    "*RT",
    "*PONMAC %d",
    "*DEMOMAC %d",
    "*SPL %d",
    "*touchParm %d %d %d",
    "beep %u",
    "temp",
};

// Offsets of the block's fields where a handful of values decide the
// behaviour (markers, modes, ports, rates).
void settings_prefix(std::string &image, std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    static const uint8_t values[] = {0x00, 0x01, 0x02, 0x07, 0x08, 0x0F, 0x10, 0x7F, 0x80,
                                     0xA5, 0xFE, 0xFF, 'Z',  'L',  'P',  'W',  '0',  '1'};
    switch (pick(4)) {
    case 0:   // the block valid, so that its fields are used
        image[0] = (char)(EEPROM_VALID_MARKER & 0xFF);
        image[1] = (char)(EEPROM_VALID_MARKER >> 8);
        break;
    case 1:   // one field of the block at a telling value
        image[pick(EEPROM_BLOCK_SIZE)] = (char)values[pick(sizeof values)];
        break;
    case 2:   // the start marker
        image[EEPROM_START_BYTE] = (char)values[pick(sizeof values)];
        break;
    default:   // one field of the block at random
        image[pick(EEPROM_BLOCK_SIZE)] = (char)pick(256);
        break;
    }
}

fuzz::TargetShape shape()
{
    fuzz::TargetShape t;
    t.prefix_size = IMAGE;
    t.focus = focus;
    t.focus_count = std::size(focus);
    t.focus_percent = 70;
    t.op_weight[fuzz::OP_LINE] = 90;
    t.op_weight[fuzz::OP_BURST] = 2;
    t.op_weight[fuzz::OP_PORT1] = 3;
    t.op_weight[fuzz::OP_WAIT] = 5;
    t.mutate_prefix = settings_prefix;
    return t;
}

const fuzz::TargetShape target = shape();

// Writes the image into the chip the way a bus master would, page by page,
// each page's write cycle over before the next is addressed.
void program_eeprom(sim::EepromChip &chip, const std::string &image, sim::Time t)
{
    constexpr sim::Time STEP = 100000;   // 0.1 ms between bus events
    for (size_t at = 0; at < image.size(); at += sim::EepromChip::PAGE) {
        chip.address(sim::EepromChip::DEVICE, t += STEP);
        chip.write((uint8_t)(at >> 8), t += STEP);
        chip.write((uint8_t)at, t += STEP);
        for (size_t i = at; i < at + sim::EepromChip::PAGE && i < image.size(); i++)
            chip.write((uint8_t)image[i], t += STEP);
        chip.stop(t += STEP);
        t += sim::EepromChip::WRITE_CYCLE + STEP;
        chip.advance(t);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Program p = fuzz::parse_program(data, size, target.prefix_size);
    fuzz::RunOptions opt;
    opt.setup = [&p](sim::Machine &m) { program_eeprom(m.eeprom, p.prefix, m.now()); };
    fuzz::run_program(p, opt);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    return fuzz::mutate(data, size, max_size, seed, target);
}
