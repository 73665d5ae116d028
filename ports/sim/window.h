// Live mode's screen: the frame buffer in a window on this computer, with the
// mouse as a finger on the touch screen.
#pragma once

#include <cstdint>
#include <string>

#include "ports/sim/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sim {

class ScreenWindow {
public:
    ScreenWindow() = default;
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow &) = delete;
    ScreenWindow &operator=(const ScreenWindow &) = delete;

    // Opens the window at `scale` times the panel size; returns an error text.
    // Without a display that is an error, unless `offscreen` asks for SDL's
    // off-screen driver (nothing is shown; for tests and headless machines).
    std::string open(int scale, bool offscreen = false);

    // Shows the frame buffer, and turns the mouse into the finger: pressing
    // the left button touches, moving with it held slides, letting go lifts.
    // Returns false once the window has been closed.
    bool update(Machine &m);

private:
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    bool pressed_ = false;
};

}   // namespace sim
