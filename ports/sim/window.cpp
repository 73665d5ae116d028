#include "ports/sim/window.h"
#include "ports/sim/quiet_stderr.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sim {

ScreenWindow::~ScreenWindow()
{
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

std::string ScreenWindow::open(int scale, bool offscreen)
{
    if (offscreen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    int init;
    {
        QuietStderr quiet;
        init = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (init != 0)
        return std::string("no display for the window: ") + SDL_GetError();
    // Without a display SDL falls back on drivers that show nothing; a
    // window nobody can see is no window.
    const char *driver = SDL_GetCurrentVideoDriver();
    std::string name = driver ? driver : "";
    if (!offscreen && (name == "offscreen" || name == "dummy" || name == "evdev")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return "there is no display to show it on (no X11 or Wayland session: DISPLAY and "
               "WAYLAND_DISPLAY are unset or unusable); --window=offscreen draws it off screen";
    }
    if (offscreen)
        fprintf(stderr, "voxa-sim: --window=offscreen: the window is drawn off screen; "
                        "nothing is shown\n");
    window_ = SDL_CreateWindow("VOXA5", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               Lcd::XSIZE * scale, Lcd::YSIZE * scale, SDL_WINDOW_RESIZABLE);
    if (!window_)
        return std::string("cannot open the window: ") + SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_)
        return std::string("cannot draw in the window: ") + SDL_GetError();
    // The panel keeps its 800x480 pixels whatever the window's size; mouse
    // positions come back in panel pixels.
    SDL_RenderSetLogicalSize(renderer_, Lcd::XSIZE, Lcd::YSIZE);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                 Lcd::XSIZE, Lcd::YSIZE);
    if (!texture_)
        return std::string("cannot make the window's picture: ") + SDL_GetError();
    return {};
}

static void place_finger(Machine &m, int x, int y, bool down)
{
    m.finger.down = down;
    m.finger.x = std::clamp(x, 0, Lcd::XSIZE - 1);
    m.finger.y = std::clamp(y, 0, Lcd::YSIZE - 1);
}

bool ScreenWindow::update(Machine &m)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                pressed_ = true;
                place_finger(m, e.button.x, e.button.y, true);
                m.trace.event(m.now(), "touch", "down %d %d", m.finger.x, m.finger.y);
            }
            break;
        case SDL_MOUSEMOTION:
            if (pressed_)
                place_finger(m, e.motion.x, e.motion.y, true);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && pressed_) {
                pressed_ = false;
                m.finger.down = false;
                m.trace.event(m.now(), "touch", "up");
            }
            break;
        default:
            break;
        }
    }
    // What the glass shows: mirrored, blanked and dimmed as the panel is driven.
    std::vector<uint16_t> glass = m.lcd.glass(panel_signals(m.gpio, m.contrast));
    SDL_UpdateTexture(texture_, nullptr, glass.data(), Lcd::XSIZE * 2);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return true;
}

}   // namespace sim
