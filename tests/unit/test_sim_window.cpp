// Live mode's window: the module's face composed without a display (the
// glass, the LEDs, the backlight level, the beeper), its state read from the
// board the firmware drives, screenshot names, and the window itself drawn
// in memory (--window=offscreen): keys write screenshots, the mouse touches
// only the glass.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "ports/sim/window.h"
#include "tests/unit/sim_run.h"

namespace fs = std::filesystem;

namespace {

using L = sim::FaceLayout;
using C = sim::FaceColours;

uint32_t at(const std::vector<uint32_t> &face, int x, int y)
{
    return face[(size_t)y * L::WIDTH + x];
}

// The bar's lit height in pixels, counted up its middle column.
int barLit(const std::vector<uint32_t> &face)
{
    int lit = 0;
    for (int y = L::BAR_Y0; y <= L::BAR_Y1; y++)
        lit += at(face, L::CX, y) == C::BAR_LIT;
    return lit;
}

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        path = fs::temp_directory_path() / ("voxa-window-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        fs::remove_all(path);
    }
};

}   // namespace

// The glass at the left, colour for colour; beside it the LEDs, the bar and
// the beeper's lamp as the state says, and nothing of the strip on the glass.
TEST(ModuleFace, ComposedFromTheGlassAndTheState)
{
    std::vector<uint16_t> glass(800 * 480, 0);
    glass[0] = 0xF800;
    glass[1] = 0x07E0;
    glass[2] = 0x001F;
    glass[479 * 800 + 799] = 0xFFFF;
    glass[100 * 800 + 400] = 0x8410;   // mid grey: 16/31, 32/63, 16/31
    struct Case {
        sim::ModuleFace f;
        int bar;   // lit pixels of the bar's 200
    } cases[] = {
        {{false, false, 0.0, false, 0, 0}, 0},
        {{true, false, 1.0, false, 0, 0}, 200},
        {{false, true, 0.5, true, 2600, 1.0}, 100},
        {{true, true, 135 / 255.0, true, 440, 0.2}, 106},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bar);
        std::vector<uint32_t> face;
        sim::compose_face(glass, c.f, face);
        ASSERT_EQ(face.size(), (size_t)L::WIDTH * L::HEIGHT);
        EXPECT_EQ(at(face, 0, 0), 0xFF0000u);
        EXPECT_EQ(at(face, 1, 0), 0x00FF00u);
        EXPECT_EQ(at(face, 2, 0), 0x0000FFu);
        EXPECT_EQ(at(face, 799, 479), 0xFFFFFFu);
        EXPECT_EQ(at(face, 400, 100), 0x848284u);
        EXPECT_EQ(at(face, 3, 0), 0u) << "black stays black";
        EXPECT_EQ(at(face, L::CX, L::STATUS_LED_Y), c.f.status_led ? C::STATUS_ON : C::STATUS_OFF);
        EXPECT_EQ(at(face, L::CX, L::SD_LED_Y), c.f.sd_led ? C::SD_ON : C::SD_OFF);
        EXPECT_EQ(barLit(face), c.bar);
        EXPECT_EQ(at(face, L::CX, L::BAR_Y1), c.bar > 0 ? C::BAR_LIT : C::BAR_DARK)
            << "filled from the bottom";
        EXPECT_EQ(at(face, L::CX, L::BAR_Y0), c.bar < 200 ? C::BAR_DARK : C::BAR_LIT);
        uint32_t lamp = at(face, L::CX, (L::BEEP_Y0 + L::BEEP_Y1) / 2);
        if (c.f.beeping) {
            EXPECT_NE(lamp, C::BEEP_OFF);
            EXPECT_GT(lamp >> 16, 0x60u) << "lit, brighter when louder";
        } else {
            EXPECT_EQ(lamp, C::BEEP_OFF);
        }
        EXPECT_EQ(at(face, L::WIDTH - 1, L::HEIGHT - 1), C::BEZEL);
    }
    // Louder is brighter.
    std::vector<uint32_t> soft, loud;
    sim::compose_face(glass, {false, false, 1, true, 2600, 0.1}, soft);
    sim::compose_face(glass, {false, false, 1, true, 2600, 0.9}, loud);
    int y = (L::BEEP_Y0 + L::BEEP_Y1) / 2;
    EXPECT_LT(at(soft, L::CX, y) >> 16, at(loud, L::CX, y) >> 16);
}

using ModuleFaceOfTheBoard = FreshModule;

// The face follows the pins and PWMs the firmware drives: the status LED by
// `led`, the light by the brightness and the panel's power, the beeper while
// `beep` sounds; the SD LED is lit by a high pin.
TEST_F(ModuleFaceOfTheBoard, FollowsWhatTheFirmwareDrives)
{
    SimRun r = run_script("expect \">\\r\" 20000\nsend \"led on\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    sim::Machine &m = sim::machine();
    sim::ModuleFace f = sim::module_face(m);
    EXPECT_TRUE(f.status_led);
    EXPECT_FALSE(f.sd_led);
    EXPECT_DOUBLE_EQ(f.light, 1.0);
    EXPECT_FALSE(f.beeping);
    m.gpio.set(OUT_SD_LED, 1, m.now());
    EXPECT_TRUE(sim::module_face(m).sd_led);

    freshBench();
    r = run_script("expect \">\\r\" 20000\nsend \"led off\\rxbb 128\\rbeep 500\\r\"\n"
                   "expect \">\\r>\\r>\\r\"\nwait 50\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    f = sim::module_face(m);
    EXPECT_FALSE(f.status_led);
    EXPECT_NEAR(f.light, 135 / 255.0, 1e-9);
    EXPECT_TRUE(f.beeping);
    EXPECT_NEAR(f.beep_hz, m.beeper.state().hz(), 1e-9);
    EXPECT_GT(f.beep_hz, 100);
    EXPECT_GT(f.loudness, 0);

    freshBench();
    r = run_script("expect \">\\r\" 20000\nsend \"beep 100\\rxbl of\\r\"\nexpect \">\\r>\\r\"\n"
                   "wait 300\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    f = sim::module_face(m);
    EXPECT_FALSE(f.beeping) << "the beep is over";
    EXPECT_EQ(f.beep_hz, 0);
    EXPECT_EQ(f.light, 0.0) << "the backlight switched off";
}

// Screenshot names number on past the files already there.
TEST(ScreenshotNames, NextFreeNumber)
{
    TempFolder dir;
    std::ofstream(dir.path / "voxa-screen-0000.png") << "x";
    std::ofstream(dir.path / "voxa-screen-0002.png") << "x";
    int next = 0;
    std::string d = dir.path.string();
    EXPECT_EQ(sim::next_screenshot_path(d, next), d + "/voxa-screen-0001.png");
    EXPECT_EQ(next, 2);
    EXPECT_EQ(sim::next_screenshot_path(d, next), d + "/voxa-screen-0003.png");
    next = 9999;
    EXPECT_EQ(sim::next_screenshot_path(d, next), d + "/voxa-screen-9999.png");
    EXPECT_EQ(sim::next_screenshot_path(d, next), "") << "all 10000 taken";
    next = 0;
    EXPECT_EQ(sim::next_screenshot_path(".", next), "voxa-screen-0000.png")
        << "the current directory by a bare name";
}

using ScreenWindowOffscreen = FreshModule;

// The window drawn off screen: F12 and S write numbered screenshots of the
// glass; a press on the glass is a touch, one on the strip beside it is not;
// closing the window ends the update loop.
TEST_F(ScreenWindowOffscreen, KeysWriteScreenshotsAndTheMouseTouchesTheGlassOnly)
{
    SimRun r =
        run_script("expect \">\\r\" 20000\nsend \"r 0 0 99 99 1 F00\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    sim::Machine &m = sim::machine();
    TempFolder dir;
    sim::ScreenWindow w;
    std::string e = w.open(1, true);
    if (!e.empty())
        GTEST_SKIP() << "no window in memory: " << e;
    w.set_screenshot_dir(dir.path.string());

    auto key = [](SDL_Keycode k) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = k;
        SDL_PushEvent(&ev);
    };
    auto button = [](Uint32 type, int x, int y) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = x;
        ev.button.y = y;
        SDL_PushEvent(&ev);
    };
    key(SDLK_F12);
    key(SDLK_s);
    key(SDLK_a);
    button(SDL_MOUSEBUTTONDOWN, L::CX, 200);
    ASSERT_TRUE(w.update(m));
    EXPECT_TRUE(fs::exists(dir.path / "voxa-screen-0000.png"));
    EXPECT_TRUE(fs::exists(dir.path / "voxa-screen-0001.png"));
    EXPECT_FALSE(fs::exists(dir.path / "voxa-screen-0002.png")) << "only F12 and S";
    EXPECT_FALSE(m.finger.down) << "the strip is not touch-sensitive";
    button(SDL_MOUSEBUTTONUP, L::CX, 200);

    button(SDL_MOUSEBUTTONDOWN, 120, 340);
    ASSERT_TRUE(w.update(m));
    EXPECT_TRUE(m.finger.down);
    EXPECT_EQ(m.finger.x, 120);
    EXPECT_EQ(m.finger.y, 340);
    button(SDL_MOUSEBUTTONUP, 120, 340);
    ASSERT_TRUE(w.update(m));
    EXPECT_FALSE(m.finger.down);

    // The screenshot is the glass: ImageMagick reads the red square back.
    if (fs::exists("/usr/bin/convert")) {
        fs::path rgb = dir.path / "shot.rgb";
        std::string cmd = "/usr/bin/convert " + (dir.path / "voxa-screen-0000.png").string() +
                          " -depth 8 RGB:" + rgb.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream f(rgb, std::ios::binary);
        std::vector<unsigned char> px((std::istreambuf_iterator<char>(f)), {});
        ASSERT_EQ(px.size(), 800u * 480 * 3);
        EXPECT_EQ(px[(50 * 800 + 50) * 3], 0xFF);
        EXPECT_EQ(px[(50 * 800 + 50) * 3 + 1], 0);
        EXPECT_NE(px[(300 * 800 + 300) * 3 + 1], 0) << "outside the square: the background";
    }

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(w.update(m));
}
