// An image made by voxa-img, on a FAT card made by mkfs.fat and mcopy, in
// the simulated module: it loads at power-on, `ls` lists what voxa-img's own
// listing says, the bitmaps draw pixel for pixel, the user font is selected.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_format.h"
#include "manifest.h"
#include "png_io.h"
#include "sim_run.h"

namespace fs = std::filesystem;
using namespace voxaimg;

namespace {

class VoxaImgOnTheModule : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        dir = fs::temp_directory_path() / ("voxa-img-module-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        FreshModule::TearDown();
    }

    std::string png(const std::string &name, int w, int h, std::array<uint8_t, 4> (*f)(int, int))
    {
        RgbaImage img{w, h, {}};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                auto p = f(x, y);
                img.rgba.insert(img.rgba.end(), p.begin(), p.end());
            }
        writePng((dir / name).string(), img, true);
        return (dir / name).string();
    }

    // A FAT card holding `files` (name -> bytes), made by the system's tools.
    using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
    std::vector<uint8_t> card(const Files &files)
    {
        std::string img = (dir / "card.img").string();
        std::string cmd = "mkfs.fat -C " + img + " 8192 >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        for (const auto &[name, bytes] : files) {
            std::string path = (dir / name).string();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
            cmd = "mcopy -i " + img + " " + path + " ::" + name;
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        std::ifstream in(img, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }

    // Puts `image` on a card in the slot, runs the module from power-on and
    // sends each command once the one before has been answered; returns the
    // start-up text ([0]) and each command's answer without its ">".
    std::vector<std::string> runOnCard(const std::vector<uint8_t> &image,
                                       const std::vector<std::string> &commands)
    {
        EXPECT_EQ(sim::machine().card.insert_image(card({{"VOXA1.BIN", image}})), "");
        std::string script = "expect \">\\r\" 20000\n";
        for (const std::string &c : commands)
            script += "send \"" + c + "\\r\"\nexpect \">\\r\" 60000\n";
        SimRun r = run_script(script);
        EXPECT_EQ(r.status, 0) << r.error << r.out[0];
        std::vector<std::string> answers;
        const std::string &out = r.out[0];
        for (size_t at = 0, end; (end = out.find(">\r", at)) != std::string::npos; at = end + 2)
            answers.push_back(out.substr(at, end - at));
        EXPECT_EQ(answers.size(), commands.size() + 1) << out;
        answers.resize(commands.size() + 1);
        return answers;
    }

    std::vector<uint8_t> build(const std::string &manifest)
    {
        std::ofstream(dir / "image.toml") << manifest;
        return buildImage((dir / "image.toml").string(), [](const std::string &) {});
    }

    fs::path dir;
};

std::array<uint8_t, 4> noise(int x, int y)
{
    uint32_t h = (uint32_t)(x * 2654435761u ^ y * 40503u);
    h ^= h >> 15;
    return {(uint8_t)h, (uint8_t)(h >> 8), (uint8_t)(h >> 16), 255};
}

std::array<uint8_t, 4> stripes(int x, int y)
{
    if ((x + y) % 4 == 0)
        return {255, 0, 255, 255};   // the key
    return x < 12 ? std::array<uint8_t, 4>{250, 250, 0, 255} : noise(x, y);
}

// The 800 values "%04X," of an answer to "*FB y".
std::vector<uint16_t> fbRow(const std::string &answer)
{
    std::vector<uint16_t> row;
    for (size_t at = 0; row.size() < 800 && at + 4 <= answer.size(); at += 5)
        row.push_back((uint16_t)std::stoul(answer.substr(at, 4), nullptr, 16));
    return row;
}

// A part of voxa-img's listing with the module's line ends: from the line
// that begins with `from` up to the next blank line.
std::string moduleText(const std::string &listing, const std::string &from)
{
    std::string part = listing.substr(listing.find(from));
    size_t blank = part.find("\n\n");
    if (blank != std::string::npos)
        part.resize(blank + 1);
    for (char &c : part) {
        if (c == '\n')
            c = '\r';
    }
    return part;
}

}   // namespace

TEST_F(VoxaImgOnTheModule, CardImageLoadsListsDrawsAndSelectsItsFont)
{
    png("noise.png", 40, 3, noise);
    png("stripes.png", 30, 4, stripes);
    std::vector<uint8_t> image = build(R"(
        [[record]]
        type = "bitmap"
        file = "noise.png"
        [[record]]
        type = "compressed"
        file = "stripes.png"
        [[record]]
        type = "transparent"
        file = "stripes.png"
        key = "#FF00FF"
        [[record]]
        type = "blank"
        [[record]]
        type = "font"
        file = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"
        name = "vimgserif"
        size = 26
    )");
    Image ours(image);
    std::vector<std::string> commands = {"ls",       "S 000000 0000FF", "z",
                                         "xi 1 0 0", "xi 2 0 10",       "xi 3 0 20"};
    const int rows[] = {0, 1, 2, 10, 11, 12, 13, 20, 21, 22, 23};
    for (int y : rows)
        commands.push_back("*FB " + std::to_string(y));
    commands.push_back("f vimgserif");
    commands.push_back("f");
    std::vector<std::string> answers = runOnCard(image, commands);
    auto answer = [&](const std::string &c) {
        for (size_t i = 0; i < commands.size(); i++) {
            if (commands[i] == c)
                return answers[i + 1];
        }
        return std::string("(not sent)");
    };

    char loading[80];
    std::snprintf(loading, sizeof loading, ":loading %zuKB bitmap/macro file from SD card\r",
                  image.size() / 1024);
    EXPECT_NE(answers[0].find(loading), std::string::npos) << answers[0];

    // The module's listing is voxa-img's, line end for line end.
    EXPECT_EQ(answer("ls"), moduleText(ours.listing(), ""));

    // Pixels: each bitmap as voxa-img stored it; the key shows the blue screen.
    struct Drawn {
        int record, top;
    } drawn[] = {{1, 0}, {2, 10}, {3, 20}};
    for (const Drawn &d : drawn) {
        Bitmap bm = ours.bitmap(d.record);
        for (int y = 0; y < bm.height; y++) {
            std::vector<uint16_t> row = fbRow(answer("*FB " + std::to_string(d.top + y)));
            ASSERT_EQ(row.size(), 800u) << "row " << d.top + y;
            for (int x = 0; x < bm.width; x++) {
                uint16_t want = bm.pixels[size_t(y) * bm.width + x];
                if (d.record == 3 && want == 0xF81F)
                    want = 0x001F;
                ASSERT_EQ(row[x], want) << "bitmap " << d.record << " at " << x << "," << y;
            }
            EXPECT_EQ(row[bm.width], 0x001F) << "bitmap " << d.record << " ends at its width";
        }
    }

    // The user font is found by its name.
    EXPECT_EQ(answer("f vimgserif"), "");
    EXPECT_EQ(answer("f"), "vimgserif\r");
}

TEST_F(VoxaImgOnTheModule, MacroTableListsAndRunsAsWritten)
{
    std::ofstream(dir / "m.mac") << "# 2 is a gap\n"
                                    "@macro 3 third\n"
                                    "S 000000 FF0000\n"
                                    ":blue\n"
                                    "S 000000 0000FF\n"
                                    ":green\n"
                                    "S 000000 00FF00\n"
                                    "z\n"
                                    "@macro 1 first\n"
                                    "z\n";
    std::vector<uint8_t> image = build("macros = \"m.mac\"\n");
    // Run by name with a label: the line before the first label, then the
    // label's section, which leaves the screen green.
    std::vector<std::string> answers =
        runOnCard(image, {"lsmac", "S 000000 0000FF", "z", "m third:green", "*FB 479"});
    EXPECT_EQ(answers[1], moduleText(Image(image).listing(), "    Macro Definitions"));
    std::vector<uint16_t> last = fbRow(answers[5]);
    ASSERT_EQ(last.size(), 800u);
    EXPECT_EQ(last[799], 0x07E0);
}
