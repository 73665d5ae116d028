// The module booted from a card for the meter and animation benchmarks: an
// image with a 160x160 gauge face (bitmap 1) and a 48x48 frame (bitmap 2),
// loaded at power-on; the run stays open so that firmware calls made
// afterwards can wait on the simulated board (the scan wait of a meter).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/cmd/parse_command.h"
#include "firmware/core/host_link.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "tests/unit/test_card.h"
#include "tools/voxa-img/image_format.h"

namespace widgetcard {

struct Booted {
    sim::Script script;
    std::unique_ptr<sim::ScriptRunner> runner;
    int status = -1;
};

// Boots to the first prompt and leaves the module idle there.
inline Booted &boot()
{
    static Booted b;
    sim::fw_ram_snapshot();
    voxaimg::ImageWriter w;
    voxaimg::Bitmap face{160, 160, std::vector<uint16_t>(160 * 160, 0xFFDF)};
    for (int i = 0; i < 160 * 160; i += 7)
        face.pixels[i] = 0x39E7;
    w.addBitmap(voxaimg::kUncompressed, face);
    w.addBitmap(voxaimg::kUncompressed,
                voxaimg::Bitmap{48, 48, std::vector<uint16_t>(48 * 48, 0x051F)});
    sim::Machine &m = sim::machine();
    m.card.insert_image(cardOfImage(w.finish()));
    std::string err;
    sim::parse_script("bench", "expect \">\\r\" 20000\n", b.script, err);
    b.runner = std::make_unique<sim::ScriptRunner>(m, b.script, nullptr);
    b.status = m.run(*b.runner);
    return b;
}

// A command line run through the dispatcher, as the host would send it.
inline int command(const char *line)
{
    char buf[CMD_LINE_MAX + 1];
    strncpy(buf, line, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    return parse_command(buf);
}

}   // namespace widgetcard
