// An SD card image for the simulated slot, made from files given by name
// and contents (built in a scratch folder that is removed again).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/cardimage/card_image.h"

inline std::vector<uint8_t> cardOf(const std::map<std::string, std::string> &files)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("voxa-card-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto &[name, bytes] : files)
        std::ofstream(dir / name, std::ios::binary) << bytes;
    std::vector<uint8_t> image = cardimage::build_from_folder(dir).image;
    fs::remove_all(dir);
    return image;
}

// A card holding one image file VOXA1.BIN.
inline std::vector<uint8_t> cardOfImage(const std::vector<uint8_t> &bin)
{
    return cardOf({{"VOXA1.BIN", std::string(bin.begin(), bin.end())}});
}
