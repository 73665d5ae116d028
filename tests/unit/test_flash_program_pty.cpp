// voxa-img program against a live voxa-sim on a pseudo-terminal: the image
// lands in the data flash file byte for byte with either method, and the
// tool's refusals say what is wrong.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "live_pty_sim.h"
#include "test_files.h"

using namespace testfiles;

namespace {

std::string voxa_img()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / "voxa-img").string();
}

// A voxa-sim in live mode with its host port on a new pseudo-terminal.
struct LiveSim : LivePtySim {
    LiveSim(const TempDir &dir, const std::string &flash)
        : LivePtySim(dir.file("sim.log"), {"--flash", flash})
    {}
};

int run_img(const TempDir &dir, const std::string &args, std::string &err)
{
    std::string cmd =
        "'" + voxa_img() + "' " + args + " > /dev/null 2> '" + dir.file("img.err") + "'";
    int status = std::system(cmd.c_str());
    err = read_file(dir.file("img.err"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The demo image the build makes: more than one 64 KB unit, and not a whole
// number of blocks or lines.
std::string demoImage()
{
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
            "content/demo/card/VOXA1.BIN")
        .string();
}

// An image's magic followed by random bytes.
std::string testImage(size_t size)
{
    std::mt19937 rng(7);
    std::string img(size, '\0');
    for (auto &c : img)
        c = (char)(rng() & 0xFF);
    img[0] = (char)0xEB;
    img[1] = (char)0xFE;
    return img;
}

}   // namespace

TEST(VoxaImgProgram, ImageLandsInTheDataFlashWithEitherMethod)
{
    if (!fs::exists(voxa_sim()) || !fs::exists(voxa_img()))
        FAIL() << "no voxa-sim or voxa-img beside the test binary: the build left them out";
    if (!fs::exists(demoImage()))
        FAIL() << "no demo image in the build: the demo card step did not run";
    for (const char *method : {"bdld", "xmp"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::string image = read_file(demoImage());
        ASSERT_GT(image.size(), 0x10000u);
        write_file(dir.file("img.bin"), image);
        std::string flash = dir.file("flash.bin");
        LiveSim sim(dir, flash);
        ASSERT_FALSE(sim.pty.empty()) << read_file(sim.log);
        std::string err;
        int rc = run_img(
            dir, "program '" + dir.file("img.bin") + "' --port " + sim.pty + " --method " + method,
            err);
        EXPECT_EQ(rc, 0) << err;
        EXPECT_NE(err.find("programmed and verified " + std::to_string(image.size()) + " bytes"),
                  std::string::npos)
            << err;
        sim.stop();
        std::string chip = read_file(flash);
        ASSERT_GE(chip.size(), image.size() + 1);
        EXPECT_TRUE(chip.compare(0, image.size(), image) == 0);
        EXPECT_EQ((uint8_t)chip[image.size()], 0xFF);
    }
}

TEST(VoxaImgProgram, RefusalsSayWhatIsWrong)
{
    if (!fs::exists(voxa_sim()) || !fs::exists(voxa_img()))
        FAIL() << "no voxa-sim or voxa-img beside the test binary: the build left them out";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_file(dir.file("text.bin"), "not an image at all");
    write_file(dir.file("big.bin"), testImage(0x400001));
    write_file(dir.file("ok.bin"), testImage(1000));
    LiveSim sim(dir, dir.file("flash.bin"));
    ASSERT_FALSE(sim.pty.empty()) << read_file(sim.log);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"text.bin --port " + sim.pty, "is not an image"},
        {"big.bin --port " + sim.pty, "the module's data flash holds 4194304"},
        {"ok.bin --port " + dir.file("no-such-port"), "cannot open"},
        {"ok.bin --port tcp:127.0.0.1", "tcp:HOST:PORT expected"},
        // The magic is there but the rest is noise: the module's reload at
        // the end of the transfer fails, and the tool passes that on.
        {"ok.bin --method xmp --port " + sim.pty, "Failed to copy new image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        std::string args = "program '" + dir.path + "/" + c.args;
        args.insert(args.find(' ', 9), "'");
        EXPECT_EQ(run_img(dir, args, err), 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}
