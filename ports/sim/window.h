// Live mode's window: the module's face on this computer. The glass as the
// panel shows it, and beside it the status LED, the SD LED, the backlight
// level and the beeper while it sounds; the mouse is a finger on the touch
// screen, F12 or S writes a screenshot.
//
// The face is composed into a plain RGB image by compose_face(), which needs
// no display (the unit tests call it directly); the window only shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/sim/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sim {

// What the face shows beside the glass.
struct ModuleFace {
    bool status_led = false;   // lit
    bool sd_led = false;   // lit
    double light = 0;   // the backlight reaching the glass, 0 (dark) to 1 (full)
    bool beeping = false;   // the tone runs with some volume
    double beep_hz = 0;
    double loudness = 0;   // 0 to 1
};

// The face's state from the board's pins, brightness PWM and beeper (the
// status LED is lit by a low pin, the SD LED by a high one).
ModuleFace module_face(const Machine &m);

// Where things are on the face, in face pixels (the window scales them).
struct FaceLayout {
    static constexpr int SIDE = 120;   // the strip right of the glass
    static constexpr int WIDTH = Lcd::XSIZE + SIDE, HEIGHT = Lcd::YSIZE;
    static constexpr int CX = Lcd::XSIZE + SIDE / 2;   // centre line of the strip
    static constexpr int LED_R = 12;
    static constexpr int STATUS_LED_Y = 48, SD_LED_Y = 112;
    // The backlight bar: filled from its bottom by the level.
    static constexpr int BAR_X0 = CX - 15, BAR_X1 = CX + 15;
    static constexpr int BAR_Y0 = 166, BAR_Y1 = 365;   // inclusive
    // The beeper's lamp, lit while it sounds.
    static constexpr int BEEP_X0 = CX - 16, BEEP_X1 = CX + 16;
    static constexpr int BEEP_Y0 = 420, BEEP_Y1 = 446;
};

// The face's colours, 0xRRGGBB.
struct FaceColours {
    static constexpr uint32_t BEZEL = 0x202428;
    static constexpr uint32_t LABEL = 0xC0C4C8;
    static constexpr uint32_t STATUS_ON = 0x40FF40, STATUS_OFF = 0x143014;
    static constexpr uint32_t SD_ON = 0xFFB020, SD_OFF = 0x3A2A10;
    static constexpr uint32_t BAR_FRAME = 0x808488, BAR_LIT = 0xF0F0C0, BAR_DARK = 0x101010;
    static constexpr uint32_t BEEP_OFF = 0x303030;   // lit: BEEP_ON scaled by the loudness
    static constexpr uint32_t BEEP_ON = 0xFFD040;
};

// Composes the face: `glass` (800x480 RGB565, as Lcd::glass gives it:
// already mirrored, blanked and dimmed) at the left, the strip at the right.
// `out` becomes FaceLayout::WIDTH x HEIGHT pixels 0xRRGGBB, row by row.
void compose_face(const std::vector<uint16_t> &glass, const ModuleFace &face,
                  std::vector<uint32_t> &out);

// The first "voxa-screen-NNNN.png" in `dir` that does not exist yet, from
// number `next` on; `next` moves past it. Empty when all 10000 are taken.
std::string next_screenshot_path(const std::string &dir, int &next);

class ScreenWindow {
public:
    ScreenWindow() = default;
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow &) = delete;
    ScreenWindow &operator=(const ScreenWindow &) = delete;

    // Opens the window at `scale` times the face's size; returns an error
    // text. Without a display that is an error, unless `offscreen` asks for
    // a window drawn in memory (nothing is shown; for tests and headless
    // machines).
    std::string open(int scale, bool offscreen = false);

    // Shows the face, and turns the mouse into the finger: pressing the left
    // button on the glass touches, moving with it held slides, letting go
    // lifts. F12 or S writes a screenshot. Returns false once the window has
    // been closed.
    bool update(Machine &m);

    // Writes the glass as the next voxa-screen-NNNN.png in the screenshot
    // folder (the current directory unless set); returns the path written,
    // or empty with a message on standard error.
    std::string screenshot(Machine &m);
    void set_screenshot_dir(const std::string &dir)
    {
        shot_dir_ = dir;
    }

private:
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    bool pressed_ = false;
    std::vector<uint32_t> face_;
    std::string shot_dir_ = ".";
    int next_shot_ = 0;
};

}   // namespace sim
