// Power cuts while the data flash is erased and programmed over the host
// port: the flash keeps what the chip would (bits only ever cleared towards
// the image), and after the restart the module gives a verdict on what it
// found, keeps within its buffer and answers commands again.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_files.h"

using namespace testfiles;

namespace {

std::string demoImage()
{
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
            "content/demo/card/VOXA1.BIN")
        .string();
}

std::string hexBytes(const std::string &bytes, size_t at, size_t n)
{
    std::string out;
    char b[5];
    for (size_t i = at; i < at + n && i < bytes.size(); i++) {
        snprintf(b, sizeof b, "\\x%02X", (unsigned char)bytes[i]);
        out += b;
    }
    return out;
}

// The module's xmp line for up to 128 bytes.
std::string xmpLine(const std::string &bytes, size_t at, size_t n)
{
    std::string out;
    for (size_t i = at; i < at + n && i < bytes.size(); i++) {
        unsigned char c = (unsigned char)bytes[i];
        const char *esc = nullptr;
        switch (c) {
        case 0x20:
            esc = "  ";
            break;
        case 0x00:
            esc = " 0";
            break;
        case 0x08:
            esc = " B";
            break;
        case 0x0A:
            esc = " N";
            break;
        case 0x0D:
            esc = " R";
            break;
        case 0x11:
            esc = " X";
            break;
        case 0x13:
            esc = " Y";
            break;
        case 0x1B:
            esc = " [";
            break;
        default:
            break;
        }
        if (esc != nullptr) {
            out += esc;
        } else {
            char b[5];
            snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

std::string transfer(const std::string &method, const std::string &img)
{
    std::string s;
    if (method == "bdld") {
        s += "send \"bdld 4 0 " + std::to_string(img.size()) + " 2000\\r\"\nexpect \">\\r\"\n";
        for (size_t at = 0; at < img.size(); at += 512)
            s += "send \"" + hexBytes(img, at, 512) + "\"\n";
    } else {
        s += "send \"xmp 0 0 0\\r\"\n";
        for (size_t at = 0; at < img.size(); at += 128)
            s += "send \"" + xmpLine(img, at, 128) + "\\r\"\n";
        s += "send \" Q\\r\"\n";
    }
    return s;
}

// Programs the image whole, then erases units 0 and 1 and programs it again
// with the power failing `cut` ms of virtual time into that second round
// (the erases take the first 8 s); then asks the module for a short answer
// once the line has settled.
std::string script(const std::string &method, const std::string &img, int cut)
{
    std::string s = "expect \">\\r\"\n";
    s += transfer(method, img);
    s += "wait " + std::to_string(img.size() * 2 / 11 + 1000) + "\n";   // the line's pace, ms
    s += "send \"\\rxmpmax\\r\"\nexpect \"128\\r>\\r\"\n";
    // Sector erases take up to 3 s; the script does not wait for XON.
    const int eraseAt[] = {0, 4000};
    int now = 0;
    bool cutDone = false;
    auto until = [&](int t) {
        if (!cutDone && cut < t) {
            s += "wait " + std::to_string(cut - now) + "\nreset\n";
            now = cut;
            cutDone = true;
        }
        if (t > now)
            s += "wait " + std::to_string(t - now) + "\n";
        now = t;
    };
    for (int u = 0; u < 2; u++) {
        until(eraseAt[u]);
        s += "send \"xmc FEEB " + std::to_string(u) + "\\r\"\n";
    }
    until(8000);
    s += transfer(method, img);
    until(cut + 1);
    s += "wait " + std::to_string(img.size() * 2 / 11 + 3000) + "\nsend \"" +
         std::string(140, 'x') + "\\r\\rxmpmax\\r\"\nexpect \"128\\r>\\r\"\n";
    return s;
}

}   // namespace

TEST(FlashProgramPowerCut, ModuleJudgesWhatACutTransferLeft)
{
    if (!fs::exists(voxa_sim()) || !fs::exists(demoImage()))
        FAIL() << "no voxa-sim or demo image beside the test binary: the build left them out";
    std::string img = read_file(demoImage());
    ASSERT_GT(img.size(), 0x10000u);
    // The erases, then the transfer at the line's pace (xmp's escapes make
    // its lines a little longer).
    int span = 8000 + (int)(img.size() * 1000 / 11520);
    const char *verdicts[] = {"Magic was", "size is not valid", ":loading "};
    for (const char *method : {"bdld", "xmp"}) {
        for (int cut = 300; cut < span; cut += 600) {
            SCOPED_TRACE(std::string(method) + " power cut at " + std::to_string(cut) + " ms");
            TempDir dir;
            ASSERT_FALSE(dir.path.empty());
            std::string flash = dir.file("flash.bin");
            std::string out, err;
            int status =
                run_voxa_sim(dir, "--flash '" + flash + "'", script(method, img, cut), out, err);
            EXPECT_EQ(status, 0) << err;
            // The restart after the cut: the start-up message after the whole
            // first transfer.
            size_t first = out.find("128\r>\r");
            ASSERT_NE(first, std::string::npos);
            std::string after = out.substr(first);
            bool judged = false;
            for (const char *v : verdicts)
                judged = judged || after.find(v) != std::string::npos;
            EXPECT_TRUE(judged) << after.substr(0, 300);
            std::string chip = read_file(flash);
            ASSERT_GE(chip.size(), img.size());
            size_t bad = 0;
            for (size_t i = 0; i < img.size(); i++)
                if (((unsigned char)chip[i] & (unsigned char)img[i]) != (unsigned char)img[i])
                    bad++;
            EXPECT_EQ(bad, 0u) << "bytes with bits the image does not have cleared";
        }
    }
}
