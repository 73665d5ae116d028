// Writes the slider scenarios' cards: one FAT image per name given, each
// holding the slider test image as VOXA1.BIN (a card is locked while a
// simulator has it, so every scenario gets its own).
//
//   slider-card OUTDIR NAME...     writes OUTDIR/NAME.img
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/scenarios/slider_card.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: slider-card OUTDIR NAME...\n";
        return 2;
    }
    std::vector<uint8_t> card = slidercard::card();
    std::filesystem::create_directories(argv[1]);
    for (int i = 2; i < argc; i++) {
        std::filesystem::path out =
            std::filesystem::path(argv[1]) / (std::string(argv[i]) + ".img");
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char *>(card.data()), (std::streamsize)card.size());
        if (!f.good()) {
            std::cerr << "slider-card: cannot write " << out << "\n";
            return 1;
        }
    }
    return 0;
}
