// The display panel: timing commands and the controller they program, the
// frame period, the scan wait against the simulated scan, orientation and
// what the glass shows, the adjustment screens, and screen captures on the
// card read back by independent BMP and FAT tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/core/tick.h"
#include "firmware/content/capture.h"
#include "firmware/panel/panel.h"
#include "firmware/panel/scan_wait.h"
#include "firmware/settings/eeprom.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_fat_support.h"
#include "tools/cardimage/card_image.h"

using namespace fattest;

namespace {

const std::string BOOT = "expect \">\\r\" 20000\n";

std::string sendExpect(const std::string &line, const std::string &reply, int ms = 2000)
{
    return "send \"" + line + "\\r\"\nexpect \"" + reply + "\" " + std::to_string(ms) + "\n";
}

// Frame period in ns of a timing, from the panel's clock counts.
double framePeriodNs(int hfp, int hpw, int hbp, int vfp, int vpw, int vbp)
{
    return (800.0 + hfp + hpw + hbp) * (480.0 + vfp + vpw + vbp) * 1e9 / 16384000.0;
}

// A card holding the given files (name -> content).
std::vector<uint8_t> cardOf(const std::vector<std::pair<std::string, std::string>> &files)
{
    TempDir dir;
    for (const auto &[name, text] : files)
        save(dir.path / name, std::vector<uint8_t>(text.begin(), text.end()));
    return cardimage::build_from_folder(dir.path).image;
}

// A file of the card in the slot, copied out with mtools; empty if missing.
std::vector<uint8_t> cardFile(const TempDir &tmp, const std::string &name)
{
    std::vector<uint8_t> image = sim::machine().card.contents();
    fs::path img = tmp.path / "card.img";
    save(img, image);
    fs::path out = tmp.path / name;
    fs::remove(out);
    RunResult r = run("mcopy -n -i " + mtarget(img, cardimage::volume_info(image).offset) + " ::/" +
                      name + " " + quote(out));
    if (r.status != 0 || !fs::exists(out))
        return {};
    return load(out);
}

std::vector<std::string> cardNames(const TempDir &tmp)
{
    std::vector<uint8_t> image = sim::machine().card.contents();
    fs::path img = tmp.path / "card.img";
    save(img, image);
    RunResult r = run("mdir -b -i " + mtarget(img, cardimage::volume_info(image).offset) + " ::/");
    std::vector<std::string> names;
    size_t b = 0;
    while (b < r.output.size()) {
        size_t e = r.output.find('\n', b);
        if (e == std::string::npos)
            e = r.output.size();
        std::string n = r.output.substr(b, e - b);
        if (n.rfind("::/", 0) == 0)
            n = n.substr(3);
        if (!n.empty())
            names.push_back(n);
        b = e + 1;
    }
    return names;
}

using Panel = FreshModule;

}   // namespace

// Each timing command keeps only its bits, stores 0 as 1, answers its query
// with the stored value and reprograms the controller at once, without
// saving the settings block.
TEST_F(Panel, TimingCommandsStoreTheirBitsAndProgramTheController)
{
    struct Case {
        const char *cmd;
        int value;
        int stored;
    } cases[] = {
        {"*hfp", 256, 1}, {"*hfp", 40, 40}, {"*hpw", 64, 1}, {"*hpw", 70, 6},   {"*hbp", 300, 44},
        {"*vfp", 0, 1},   {"*vfp", 65, 1},  {"*vpw", 3, 3},  {"*vbp", 100, 36}, {"*vbp", -1, 63},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + std::to_string(c.value));
        freshBench();
        std::string set = std::string(c.cmd) + " " + std::to_string(c.value);
        SimRun r = run_script(BOOT + sendExpect(set, ">\\r") +
                              sendExpect(c.cmd, std::to_string(c.stored) + "\\r>\\r"));
        ASSERT_EQ(r.status, 0) << r.out[0];
        int t[6] = {32, 2, 32, 8, 2, 20};   // hfp hpw hbp vfp vpw vbp
        const char *names[6] = {"*hfp", "*hpw", "*hbp", "*vfp", "*vpw", "*vbp"};
        for (int i = 0; i < 6; i++)
            if (std::string(names[i]) == c.cmd)
                t[i] = c.stored;
        EXPECT_NEAR((double)sim::machine().lcd.frame_period(),
                    framePeriodNs(t[0], t[1], t[2], t[3], t[4], t[5]), 1.0);
        for (int at = 83; at <= 88; at++)
            EXPECT_EQ(sim::machine().eeprom.peek(at), 0xFF) << "the settings block stays unsaved";
    }
}

// Unset bytes take their defaults at start; set ones are used as they are,
// and msPerFrame is the frame period in whole milliseconds of that timing.
TEST_F(Panel, StartUpTimingAndFramePeriod)
{
    struct Case {
        std::vector<int> bytes;   // hfp hpw hbp vfp vpw vbp as the settings block holds them
        int t[6];   // the timing in force
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {32, 2, 32, 8, 2, 20}},
        {{200, 0xFF, 100, 60, 0xFF, 63}, {200, 2, 100, 60, 2, 63}},
        {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {{0xFE, 0x3F, 0xFE, 0x3F, 0x3F, 0x3F}, {0xFE, 0x3F, 0xFE, 0x3F, 0x3F, 0x3F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t[0]);
        freshBench();
        // A valid block (marker 0x1255), all else unset.
        std::vector<uint8_t> block(EEPROM_BLOCK_SIZE, 0xFF);
        block[0] = 0x55;
        block[1] = 0x12;
        for (int i = 0; i < 6; i++)
            block[83 + i] = (uint8_t)c.bytes[i];
        givenEeprom(block);
        boot();
        double period = framePeriodNs(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]);
        EXPECT_NEAR((double)sim::machine().lcd.frame_period(), period, 1.0);
        EXPECT_EQ(msPerFrame, (uint32_t)(period / 1e6));
    }
    EXPECT_EQ((uint32_t)(framePeriodNs(32, 2, 32, 8, 2, 20) / 1e6), 26u);
}

// wvr returns just after the simulated scan has sent the given line, or at
// once when the scan is far from it, so drawing above the line never meets
// the scan. Timed by the reply's first byte, which leaves one byte time
// after the command returns.
TEST_F(Panel, ScanWaitReturnsJustAfterTheScanPassesTheLine)
{
    const int lines[] = {0, 1, 100, 239, 240, 400, 479};
    const int phases = 12;
    std::string steps = BOOT;
    for (int line : lines)
        for (int phase = 0; phase < phases; phase++)
            steps += "wait " + std::to_string((phase * 7) % 27 + 1) + "\n" +
                     sendExpect("wvr " + std::to_string(line), ">\\r");
    SimRun r = run_script(steps);
    ASSERT_EQ(r.status, 0) << r.out[0];
    sim::Machine &m = sim::machine();
    const double period = (double)m.lcd.frame_period();
    const double tick = 16384.0 * 1e9 / 16666666.0;
    const double byteNs = 10 * 1e9 / 115200;
    size_t at = r.out[0].find(">\r");
    int soon = 0;
    for (int line : lines) {
        for (int phase = 0; phase < phases; phase++) {
            SCOPED_TRACE("line " + std::to_string(line) + " phase " + std::to_string(phase));
            at = r.out[0].find(">\r", at + 2);
            ASSERT_NE(at, std::string::npos);
            sim::Time back = r.times[0][at] - (sim::Time)byteNs;
            sim::Time done = m.lcd.line_done(line, back);
            double since = (double)back - (double)done;
            if (since < 0)
                since += period;
            // frameTimer counts whole ticks from the first tick after the
            // frame start, so it lags the scan by up to two ticks.
            EXPECT_LT(since, period / 2 + 4 * tick) << "the scan is about to reach the line";
            if (since < 4 * tick)
                soon++;
        }
    }
    EXPECT_GT(soon, (int)(sizeof lines / sizeof lines[0]) * phases / 2)
        << "most waits end just after the line";
}

TEST_F(Panel, ScanWaitTargets)
{
    struct Case {
        int64_t line;
        uint32_t frameMs;
        int64_t target;
    } cases[] = {
        {479, 26, 26},        {0, 26, 2},           {240, 26, 15},
        {-100000, 26, -5414}, {2147483647, 26, 26}, {100, 40, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZN_ScanTarget(c.line, c.frameMs), c.target) << c.line << " " << c.frameMs;
}

TEST_F(Panel, WrfNeedsTwoNumbersAndAddsTheOrigin)
{
    SimRun r = run_script(BOOT + sendExpect("wrf 5", ":Incorrect parameters\\r!\\r") +
                          sendExpect("wrf", ":Incorrect parameters\\r!\\r") +
                          sendExpect("o 0 300", ">\\r") + sendExpect("wrf 0 100", ">\\r") +
                          sendExpect("wvr", ">\\r") + sendExpect("wvr 479", ">\\r"));
    EXPECT_EQ(r.status, 0) << r.out[0];
}

// *orient keeps two bits, drives the scan direction and saves; the glass is
// mirrored by those bits while the frame buffer stays as drawn.
TEST_F(Panel, OrientationMirrorsTheGlassNotTheFrameBuffer)
{
    struct Case {
        int value, bits;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        freshBench();
        SimRun r = run_script(BOOT + sendExpect("*orient " + std::to_string(c.value), ">\\r") +
                              sendExpect("*orient", std::to_string(c.bits) + "\\r>\\r"));
        ASSERT_EQ(r.status, 0) << r.out[0];
        sim::Machine &m = sim::machine();
        // A different colour at every probed point.
        for (int y : {0, 20, 479})
            for (int x : {0, 10, 799})
                m.lcd.framebuffer()[y * 800 + x] = (uint16_t)(x * 31 + y * 7 + 1);
        EXPECT_EQ(m.lcd.scan_direction(), c.bits);
        EXPECT_EQ(m.eeprom.peek(92), c.bits) << "saved";
        const std::vector<uint16_t> &fb = m.lcd.pixels();
        std::vector<uint16_t> glass = m.lcd.glass(sim::panel_signals(m.gpio, m.contrast));
        for (int y : {0, 20, 479})
            for (int x : {0, 10, 799}) {
                int gx = c.bits & 1 ? 799 - x : x;
                int gy = c.bits & 2 ? 479 - y : y;
                EXPECT_EQ(glass[gy * 800 + gx], fb[y * 800 + x]) << x << "," << y;
            }
    }
}

// The glass is blank while the panel supply or its data is off or the
// backlight is dark, and dimmed by the brightness PWM's duty.
TEST_F(Panel, GlassBlanksAndDimsWithThePanelSignals)
{
    struct Case {
        const char *cmds;
        double light;   // 0: black
    } cases[] = {
        {"", 1.0},
        {"v of", 0},
        {"xbl of", 0},
        {"xbb 0", 13 / 255.0},
        {"xbb 128", 135 / 255.0},
        {"v of\\rv on", 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmds);
        freshBench();
        std::string steps = BOOT;
        if (*c.cmds)
            steps += "send \"" + std::string(c.cmds) + "\\r\"\nwait 300\n";
        SimRun r = run_script(steps);
        ASSERT_EQ(r.status, 0) << r.out[0];
        sim::Machine &m = sim::machine();
        uint16_t *fb = m.lcd.framebuffer();
        fb[0] = 0xFFFF;
        fb[1] = 0xF800;
        fb[2] = 0x07E0;
        std::vector<uint16_t> glass = m.lcd.glass(sim::panel_signals(m.gpio, m.contrast));
        struct Px {
            int i, r, g, b;
        } px[] = {{0, 31, 63, 31}, {1, 31, 0, 0}, {2, 0, 63, 0}};
        for (const Px &p : px) {
            uint16_t g = glass[p.i];
            EXPECT_NEAR(g >> 11, p.r * c.light, 0.51) << p.i;
            EXPECT_NEAR((g >> 5) & 63, p.g * c.light, 0.51) << p.i;
            EXPECT_NEAR(g & 31, p.b * c.light, 0.51) << p.i;
        }
        EXPECT_EQ(m.lcd.pixels()[0], 0xFFFF) << "the frame buffer is not changed";
    }
}

// The adjustment screen: keys select a pair and step its values within
// 1..200, each key answered with the timing line and applied at once; escape
// or return ends without saving, "!" saves. On the touch screen's variant
// the keys change nothing.
TEST_F(Panel, AdjustmentScreensStepTheTiming)
{
    struct Case {
        const char *cmd;
        std::string keys;
        int hbp, vbp, hpw, vpw, hfp, vfp;
        bool saved;
    } cases[] = {
        {"*paneladj", std::string(200, '6') + "\x1b", 200, 20, 2, 2, 32, 8, false},
        {"*paneladj", "88888" + std::string(30, '2') + "!", 32, 45, 2, 2, 32, 8, true},
        {"*paneladj", "w44448f4\r", 32, 20, 1, 1, 31, 8, false},
        {"*touchadj", "6666w222f44!", 32, 20, 2, 2, 32, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.keys.substr(0, 12));
        freshBench();
        std::string keys;
        for (char k : c.keys)
            keys += k == '\x1b' ? std::string("\\x1B")
                    : k == '\r' ? std::string("\\r")
                                : std::string(1, k);
        SimRun r = run_script(BOOT + "send \"" + c.cmd + "\\r\"\nwait 100\nsend \"" + keys +
                              "\"\nexpect \">\\r\" 10000\n" + (c.saved ? "wait 1500\n" : ""));
        ASSERT_EQ(r.status, 0) << r.out[0];
        const std::string &o = r.out[0];
        std::string title = std::string(c.cmd) == "*touchadj" ? ":Touch Operation Adjustment\r"
                                                              : ":Panel Timing Adjustment\r";
        EXPECT_NE(o.find(":\r" + title), std::string::npos) << o.substr(0, 300);
        char last[128];
        snprintf(last, sizeof last,
                 "hfp %2d  hpw %2d  hbp %2d (HTOT %3d) / vfp %2d  vpw %2d  vbp %2d (VTOT %3d)\r",
                 c.hfp, c.hpw, c.hbp, c.hfp + c.hpw + c.hbp + 800, c.vfp, c.vpw, c.vbp,
                 c.vfp + c.vpw + c.vbp + 480);
        size_t at = o.rfind("hfp ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(o.substr(at, strlen(last)), last);
        // One timing line at the start and one for every key but the last.
        size_t lines = 0;
        for (size_t p = o.find("(VTOT"); p != std::string::npos; p = o.find("(VTOT", p + 1))
            lines++;
        EXPECT_EQ(lines, c.keys.size());
        sim::Machine &m = sim::machine();
        EXPECT_NEAR((double)m.lcd.frame_period(),
                    framePeriodNs(c.hfp, c.hpw, c.hbp, c.vfp, c.vpw, c.vbp), 1.0);
        EXPECT_EQ(m.eeprom.peek(85), c.saved ? c.hbp : 0xFF);
        EXPECT_EQ(m.eeprom.peek(88), c.saved ? c.vbp : 0xFF);
    }
}

TEST_F(Panel, PanelNameFromTheConfigurationText)
{
    SimRun r = run_script(BOOT + sendExpect("*panel", "VGG8048_PVLED\\r>\\r") +
                          sendExpect("*config \\\"WIDE-7\\\"", ">\\r", 3000) +
                          sendExpect("*panel", "WIDE-7\\r>\\r"));
    EXPECT_EQ(r.status, 0) << r.out[0];
}

// A capture is a Windows BMP of the frame buffer: ImageMagick reads it back
// pixel for pixel (every RGB565 value appears once at least), under the
// first free number.
TEST_F(Panel, CaptureIsTheFrameBufferAsABmpFile)
{
    FAT_REQUIRE_TOOLS("mcopy", "/usr/bin/convert");
    ASSERT_EQ(sim::machine().card.insert_image(
                  cardOf({{"VOXA0000.BMP", "old"}, {"VOXA0001.BMP", "older"}})),
              "");
    boot();
    uint16_t *fb = sim::machine().lcd.framebuffer();
    for (int i = 0; i < 800 * 480; i++)
        fb[i] = (uint16_t)(i * 40503u);   // odd multiplier: all 65536 values
    std::vector<uint16_t> drawn(fb, fb + 800 * 480);
    EXPECT_EQ(ZN_ScreenCapture(), 1);

    TempDir tmp;
    std::vector<uint8_t> bmp = cardFile(tmp, "VOXA0002.BMP");
    ASSERT_EQ(bmp.size(), 768054u);
    EXPECT_EQ(cardFile(tmp, "VOXA0000.BMP").size(), 3u) << "existing files are kept";
    save(tmp.path / "shot.bmp", bmp);
    RunResult r = run("/usr/bin/convert BMP:" + quote(tmp.path / "shot.bmp") +
                      " -depth 8 RGB:" + quote(tmp.path / "shot.rgb"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> rgb = load(tmp.path / "shot.rgb");
    ASSERT_EQ(rgb.size(), 800u * 480 * 3);
    int wrong = 0;
    for (int i = 0; i < 800 * 480 && wrong < 5; i++) {
        uint16_t c = drawn[i];
        int r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
        int g5 = ((g6 * 255 / 63) * 31 + 127) / 255;
        // ImageMagick widens the file's 5-bit channels to 8 bits; back to 5.
        int got[3] = {(rgb[i * 3] * 31 + 127) / 255, (rgb[i * 3 + 1] * 31 + 127) / 255,
                      (rgb[i * 3 + 2] * 31 + 127) / 255};
        if (got[0] != r5 || got[1] != g5 || got[2] != b5) {
            wrong++;
            ADD_FAILURE() << "pixel " << i % 800 << "," << i / 800 << " of " << std::hex << c
                          << ": " << got[0] << " " << got[1] << " " << got[2];
        }
    }
}

// Ten captures leave a volume fsck.fat finds clean, numbered on; after a
// power cycle the numbering goes on from the files on the card.
TEST_F(Panel, CapturesNumberOnAcrossARestartAndKeepTheVolumeClean)
{
    FAT_REQUIRE_TOOLS("fsck.fat", "mdir");
    ASSERT_EQ(sim::machine().card.insert_image(cardOf({{"README.TXT", "card"}})), "");
    std::string steps = BOOT;
    for (int i = 0; i < 10; i++)
        steps += sendExpect("*getScreenAsBMPFile", ">\\r", 30000);
    SimRun r = run_script(steps);
    ASSERT_EQ(r.status, 0) << r.out[0];
    r = run_script(BOOT + sendExpect("*getScreenAsBMPFile", ">\\r", 30000));
    ASSERT_EQ(r.status, 0) << r.out[0];

    TempDir tmp;
    std::vector<uint8_t> image = sim::machine().card.contents();
    RunResult f = fsck(image, cardimage::volume_info(image).offset, tmp.path);
    EXPECT_TRUE(fsck_clean(f)) << f.output;
    std::vector<std::string> names = cardNames(tmp);
    std::vector<std::string> want = {"README.TXT"};
    for (int i = 0; i <= 10; i++) {
        char n[16];
        snprintf(n, sizeof n, "VOXA%04d.BMP", i);
        want.push_back(n);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, want);
    EXPECT_EQ(cardFile(tmp, "VOXA0010.BMP").size(), 768054u);
}

TEST_F(Panel, CaptureWithoutACardSaysSo)
{
    SimRun r = run_script(
        BOOT + sendExpect("*getScreenAsBMPFile", ":Unable to initialize SD Card\\r!\\r"));
    EXPECT_EQ(r.status, 0) << r.out[0];
}

// A FAT16 card without room for the whole picture, full to the last byte or
// with part of it free: the write failure is reported once (not for each of
// the bytes after it), the capture answers failure, and no file is left
// behind, truncated or empty; the volume stays sound with its space free
// again.
TEST_F(Panel, CaptureThatDoesNotFitLeavesNoFileAndFails)
{
    FAT_REQUIRE_TOOLS("fsck.fat", "mdir");
    cardimage::BuildOptions fat16;
    fat16.bytes = 8 * cardimage::MiB;
    fat16.fatType = 16;
    cardimage::VolumeInfo empty = cardimage::volume_info(cardimage::format(fat16.bytes, fat16));
    ASSERT_EQ(empty.fatType, 16);
    const uint64_t room = (uint64_t)empty.clusters * empty.clusterBytes;
    for (uint64_t freeBytes : {uint64_t{0}, uint64_t{300 * 1024}}) {
        SCOPED_TRACE("bytes free: " + std::to_string(freeBytes));
        freshBench();
        TempDir src;
        save(src.path / "FILLER.DAT", std::vector<uint8_t>(room - freeBytes, 0x5A));
        ASSERT_EQ(sim::machine().card.insert_image(
                      cardimage::build_from_folder(src.path, fat16).image),
                  "");
        SimRun r = run_script(BOOT + sendExpect("*getScreenAsBMPFile",
                                                ":file VOXA0000.BMP not created\\r!\\r", 30000));
        ASSERT_EQ(r.status, 0) << r.out[0];
        const std::string &o = r.out[0];
        size_t first = o.find(":error writing BMP file\r");
        ASSERT_NE(first, std::string::npos) << o;
        EXPECT_EQ(o.find(":error writing BMP file\r", first + 1), std::string::npos);

        TempDir tmp;
        EXPECT_EQ(cardNames(tmp), std::vector<std::string>{"FILLER.DAT"});
        std::vector<uint8_t> image = sim::machine().card.contents();
        RunResult f = fsck(image, cardimage::volume_info(image).offset, tmp.path);
        EXPECT_TRUE(fsck_clean(f)) << f.output;
        RunResult d = run("mdir -i " + mtarget(tmp.path / "card.img",
                                                cardimage::volume_info(image).offset) + " ::/");
        // mdir groups the digits with spaces: "307 200 bytes free".
        size_t end = d.output.find(" bytes free");
        ASSERT_NE(end, std::string::npos) << d.output;
        std::string digits;
        for (size_t i = d.output.rfind('\n', end) + 1; i < end; i++)
            if (d.output[i] != ' ')
                digits += d.output[i];
        EXPECT_EQ(digits, std::to_string(freeBytes)) << d.output;
    }
}

// The script's screenshot shows the glass, mirrored; --raw the frame buffer.
TEST_F(Panel, ScreenshotShowsTheGlassAndRawTheFrameBuffer)
{
    FAT_REQUIRE_TOOLS("/usr/bin/convert");
    TempDir tmp;
    std::string glass = (tmp.path / "glass.png").string(), raw = (tmp.path / "raw.png").string();
    SimRun r = run_script(BOOT + sendExpect("*orient 3", ">\\r", 3000) +
                          sendExpect("s 2 1", ">\\r") + sendExpect("r 0 0 9 4 1", ">\\r") +
                          "screenshot \"" + glass + "\"\nscreenshot \"" + raw + "\" --raw\n");
    ASSERT_EQ(r.status, 0) << r.out[0] << r.error;
    const std::vector<uint16_t> &fb = sim::machine().lcd.pixels();
    const uint16_t corner = fb[0], opposite = fb[479 * 800 + 799];
    ASSERT_NE(corner, opposite) << "the rectangle is drawn at the top left";
    for (const std::string &png : {glass, raw}) {
        RunResult c =
            run("/usr/bin/convert " + quote(png) + " -depth 8 RGB:" + quote(png + ".rgb"));
        ASSERT_EQ(c.status, 0) << c.output;
    }
    std::vector<uint8_t> g = load(glass + ".rgb"), w = load(raw + ".rgb");
    ASSERT_EQ(g.size(), 800u * 480 * 3);
    ASSERT_EQ(w.size(), g.size());
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 800; x += 3)
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(g[((479 - y) * 800 + 799 - x) * 3 + k], w[(y * 800 + x) * 3 + k])
                    << x << "," << y;
    EXPECT_NE(g[0] + 256 * g[1] + 65536 * g[2], w[0] + 256 * w[1] + 65536 * w[2])
        << "the glass shows the corner the frame buffer holds at the opposite one";
}
