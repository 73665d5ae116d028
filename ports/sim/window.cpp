/*
 * Draws the simulated module's front and turns mouse input into touches. module_face() reads the
 * LEDs, backlight and beeper from the machine, and compose_face() paints them in a strip beside
 * the glass into a plain pixel buffer, needing no SDL. ScreenWindow puts that buffer on screen:
 * open() must have succeeded before update() is called, and each update() first takes the waiting
 * events, then redraws everything. Fingers set here are written straight into the machine, and
 * screenshots hold the glass alone, without the strip.
 */
#include "ports/sim/window.h"
#include "ports/sim/png_writer.h"
#include "ports/sim/quiet_stderr.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "firmware/board/board.h"

namespace sim {

// ---------------------------------------------------------------------------
// The face, composed without a display

ModuleFace module_face(const Machine &m)
{
    ModuleFace f;
    // The status LED lights on a low output, the SD LED on a high one.
    f.status_led = m.gpio.get(OUT_STATUS_LED) == 0;
    f.sd_led = m.gpio.get(OUT_SD_LED) == 1;
    f.light = panel_signals(m.gpio, m.contrast).light;
    const BeeperChange &b = m.beeper.state();
    f.loudness = b.loudness();
    // A tone at zero loudness counts as silence, and beep_hz is then 0.
    f.beeping = b.tone && f.loudness > 0;
    f.beep_hz = f.beeping ? b.hz() : 0;
    return f;
}

namespace {

using L = FaceLayout;
using C = FaceColours;

// Labels in a 5x7 font of the few characters the face writes, drawn twice
// the size. Each row is five bits, the leftmost in bit 4.
struct Glyph {
    char c;
    uint8_t rows[7];
};
// A character without an entry is drawn as a gap, so a label that uses a new letter needs its
// glyph added here.
constexpr Glyph GLYPHS[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
};
// A character cell is five columns and one blank one, doubled: 12 pixels.
constexpr int TEXT_SCALE = 2, CHAR_W = 6 * TEXT_SCALE;

class Canvas {
public:
    explicit Canvas(std::vector<uint32_t> &px) : px_(px) {}

    // Drops pixels outside the face. The other drawing methods all end here, so shapes and labels
    // may run over an edge without writing outside the buffer.
    void put(int x, int y, uint32_t c)
    {
        if (x >= 0 && x < L::WIDTH && y >= 0 && y < L::HEIGHT)
            px_[(size_t)y * L::WIDTH + x] = c;
    }
    void fill(int x0, int y0, int x1, int y1, uint32_t c)   // inclusive corners
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                put(x, y, c);
    }
    void disc(int cx, int cy, int r, uint32_t c)
    {
        // Takes the points within r of the centre, the rim included: r = 2 gives rows of 1, 3, 5,
        // 3 and 1 pixels.
        for (int y = -r; y <= r; y++)
            for (int x = -r; x <= r; x++)
                if (x * x + y * y <= r * r)
                    put(cx + x, cy + y, c);
    }
    // Text centred on x, its top at y.
    void text(int cx, int y, const char *s, uint32_t c)
    {
        // The blank column after the last character isn't counted, or the text would sit left of
        // centre. "LED" is 3 * 12 - 2 = 34 pixels wide and starts 17 left of cx.
        int x = cx - ((int)strlen(s) * CHAR_W - TEXT_SCALE) / 2;
        for (; *s; s++, x += CHAR_W) {
            const Glyph *g = nullptr;
            for (const Glyph &k : GLYPHS)
                if (k.c == *s)
                    g = &k;
            if (!g)
                continue;   // a space
            // Bit 4 is column 0, so a row of 0x04 lights column 2 only, and that becomes a 2x2
            // block at x + 4.
            for (int row = 0; row < 7; row++)
                for (int col = 0; col < 5; col++)
                    if (g->rows[row] & (0x10 >> col))
                        fill(x + col * TEXT_SCALE, y + row * TEXT_SCALE,
                             x + col * TEXT_SCALE + TEXT_SCALE - 1,
                             y + row * TEXT_SCALE + TEXT_SCALE - 1, c);
        }
    }

private:
    std::vector<uint32_t> &px_;
};

// Multiplies each colour channel by k and puts it back in its place. k must lie within 0-1: a
// channel above 255 would spill into the one above it.
uint32_t scaled(uint32_t rgb, double k)
{
    auto ch = [&](int shift) {
        return (uint32_t)std::lround(((rgb >> shift) & 0xFF) * k) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

}   // namespace

// `glass` must hold XSIZE * YSIZE RGB565 pixels, row by row. `out` is resized and overwritten
// completely, so one buffer can be used again for each frame; its pixels are 0xRRGGBB.
void compose_face(const std::vector<uint16_t> &glass, const ModuleFace &face,
                  std::vector<uint32_t> &out)
{
    out.assign((size_t)L::WIDTH * L::HEIGHT, C::BEZEL);
    for (int y = 0; y < Lcd::YSIZE; y++)
        for (int x = 0; x < Lcd::XSIZE; x++) {
            // The glass takes the left of each face row, hence the two different row widths.
            // Repeating the top bits makes full scale come out as 255: 31 gives 248 | 7. A mid
            // grey of 0x8410 (16, 32, 16) becomes 132, 130, 132.
            uint16_t p = glass[(size_t)y * Lcd::XSIZE + x];
            uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // Widened by repeating the top bits, as the screenshots are.
            out[(size_t)y * L::WIDTH + x] =
                ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
        }
    Canvas cv(out);

    cv.text(L::CX, L::STATUS_LED_Y - 36, "LED", C::LABEL);
    cv.disc(L::CX, L::STATUS_LED_Y, L::LED_R, face.status_led ? C::STATUS_ON : C::STATUS_OFF);
    cv.text(L::CX, L::SD_LED_Y - 36, "SD", C::LABEL);
    cv.disc(L::CX, L::SD_LED_Y, L::LED_R, face.sd_led ? C::SD_ON : C::SD_OFF);

    // The backlight: a bar filled from the bottom, and the level in percent.
    double light = std::clamp(face.light, 0.0, 1.0);
    cv.text(L::CX, L::BAR_Y0 - 22, "LIGHT", C::LABEL);
    cv.fill(L::BAR_X0 - 2, L::BAR_Y0 - 2, L::BAR_X1 + 2, L::BAR_Y1 + 2, C::BAR_FRAME);
    cv.fill(L::BAR_X0, L::BAR_Y0, L::BAR_X1, L::BAR_Y1, C::BAR_DARK);
    int height = L::BAR_Y1 - L::BAR_Y0 + 1;
    // With light held to 0-1, lit runs from 0 to the bar's height. The bar's corners are
    // inclusive, which is why the height and the top of the lit part each add 1: at full light
    // that part starts exactly at BAR_Y0.
    int lit = (int)std::lround(light * height);
    if (lit > 0)
        cv.fill(L::BAR_X0, L::BAR_Y1 - lit + 1, L::BAR_X1, L::BAR_Y1, C::BAR_LIT);
    char buf[16];
    snprintf(buf, sizeof buf, "%d%%", (int)std::lround(light * 100));
    cv.text(L::CX, L::BAR_Y1 + 9, buf, C::LABEL);

    // The beeper: its lamp lit while it sounds (brighter when louder), and
    // the tone's frequency.
    cv.text(L::CX, L::BEEP_Y0 - 20, "BEEP", C::LABEL);
    // The lamp starts at 0.4 of its colour so that a quiet tone still differs from silence; a
    // loudness of 0.5 gives 0.7.
    uint32_t lamp = face.beeping
                        ? scaled(C::BEEP_ON, 0.4 + 0.6 * std::clamp(face.loudness, 0.0, 1.0))
                        : C::BEEP_OFF;
    cv.fill(L::BEEP_X0, L::BEEP_Y0, L::BEEP_X1, L::BEEP_Y1, lamp);
    if (face.beeping) {
        // The cap keeps the label to seven characters at most, "99999Hz".
        snprintf(buf, sizeof buf, "%dHz", (int)std::min(std::lround(face.beep_hz), 99999L));
        cv.text(L::CX, L::BEEP_Y1 + 10, buf, C::LABEL);
    }
}

// Returns the first unused name from number `next` on and moves `next` past it. With next = 3 and
// files 0003 and 0004 present it gives 0005 and leaves next at 6. Numbers below `next` aren't
// tried again, even if their files have since been deleted. An empty result means the numbers up
// to 9999 are used up.
std::string next_screenshot_path(const std::string &dir, int &next)
{
    for (; next < 10000; next++) {
        char name[32];
        snprintf(name, sizeof name, "voxa-screen-%04d.png", next);
        std::string path = dir.empty() || dir == "." ? name : dir + "/" + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            next++;
            return path;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// The window

ScreenWindow::~ScreenWindow()
{
    // Released in the reverse order of creation, as the texture belongs to the renderer and the
    // renderer to the window. Each pointer is tested because open() may have stopped partway.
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
    // Off screen: SDL's dummy driver, whose windows the software renderer
    // draws in memory; it loads no graphics libraries (the off-screen driver
    // loads EGL, and leaks what it allocates there).
    if (offscreen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    int init;
    {
        QuietStderr quiet;
        // SDL picks its video driver inside this call, so the hint has to be set before it. The
        // guard lives only as long as this block and is gone before the messages below are
        // printed.
        init = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (init != 0)
        return std::string("no display for the window: ") + SDL_GetError();
    // Without a display SDL falls back on drivers that show nothing; a
    // window nobody can see is no window.
    const char *driver = SDL_GetCurrentVideoDriver();
    std::string name = driver ? driver : "";
    if (!offscreen && (name == "offscreen" || name == "dummy" || name == "evdev")) {
        // window_ is still null here, so the destructor won't shut the video subsystem down a
        // second time.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return "there is no display to show it on (no X11 or Wayland session: DISPLAY and "
               "WAYLAND_DISPLAY are unset or unusable); --window=offscreen draws it off screen";
    }
    if (offscreen)
        fprintf(stderr, "voxa-sim: --window=offscreen: the window is drawn off screen; "
                        "nothing is shown\n");
    window_ = SDL_CreateWindow("VOXA5", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               L::WIDTH * scale, L::HEIGHT * scale, SDL_WINDOW_RESIZABLE);
    if (!window_)
        return std::string("cannot open the window: ") + SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, -1, offscreen ? SDL_RENDERER_SOFTWARE : 0);
    if (!renderer_)
        return std::string("cannot draw in the window: ") + SDL_GetError();
    // The face keeps its pixels whatever the window's size; mouse positions
    // come back in face pixels, the glass's own at its left.
    SDL_RenderSetLogicalSize(renderer_, L::WIDTH, L::HEIGHT);
    // This format is 32 bits per pixel laid out as 0xRRGGBB, the same as compose_face() writes, so
    // the buffer is uploaded without conversion. Streaming suits a texture that is replaced on
    // every update.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 L::WIDTH, L::HEIGHT);
    if (!texture_)
        return std::string("cannot make the window's picture: ") + SDL_GetError();
    return {};
}

// The clamp holds a drag that leaves the glass at its nearest edge pixel, so the finger stays down
// there instead of getting a position off the screen.
static void place_finger(Machine &m, int x, int y, bool down)
{
    m.finger.down = down;
    m.finger.x = std::clamp(x, 0, Lcd::XSIZE - 1);
    m.finger.y = std::clamp(y, 0, Lcd::YSIZE - 1);
}

std::string ScreenWindow::screenshot(Machine &m)
{
    // next_shot_ moves on as soon as the name is chosen, so a failed write uses up its number.
    // Failures are only reported on standard error and give an empty path; the run goes on, and
    // the trace records successful screenshots only.
    std::string path = next_screenshot_path(shot_dir_, next_shot_);
    if (path.empty()) {
        fprintf(stderr, "voxa-sim: no screenshot: voxa-screen-0000.png to 9999 all exist\n");
        return {};
    }
    std::string e = write_png(path, m.lcd.glass(panel_signals(m.gpio, m.contrast)).data(),
                              Lcd::XSIZE, Lcd::YSIZE);
    if (!e.empty()) {
        fprintf(stderr, "voxa-sim: %s\n", e.c_str());
        return {};
    }
    fprintf(stderr, "voxa-sim: screenshot %s\n", path.c_str());
    m.trace.event(m.now(), "window", "screenshot %s", path.c_str());
    return path;
}

// Returns false when the window is closed; the events still waiting are then left unread and
// nothing is drawn.
bool ScreenWindow::update(Machine &m)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_KEYDOWN:
            // Key repeats are ignored, so holding the key down takes one screenshot.
            if (!e.key.repeat && (e.key.keysym.sym == SDLK_F12 || e.key.keysym.sym == SDLK_s))
                screenshot(m);
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Only the glass is touch-sensitive, not the strip beside it.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.x < Lcd::XSIZE) {
                // pressed_ marks a press that began on the glass. Motion and release count only
                // while it is set, so a drag that starts on the strip never becomes a touch.
                pressed_ = true;
                place_finger(m, e.button.x, e.button.y, true);
                m.trace.event(m.now(), "touch", "down %d %d", m.finger.x, m.finger.y);
            }
            break;
        case SDL_MOUSEMOTION:
            // Moves change the finger's position but write no trace event.
            if (pressed_)
                place_finger(m, e.motion.x, e.motion.y, true);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && pressed_) {
                pressed_ = false;
                // Only `down` is cleared; the finger keeps its last position.
                m.finger.down = false;
                m.trace.event(m.now(), "touch", "up");
            }
            break;
        default:
            break;
        }
    }
    // What the glass shows: mirrored, blanked and dimmed as the panel is
    // driven; the LEDs, the backlight and the beeper beside it.
    compose_face(m.lcd.glass(panel_signals(m.gpio, m.contrast)), module_face(m), face_);
    // The last argument is the length of a row in bytes, at four bytes per pixel.
    SDL_UpdateTexture(texture_, nullptr, face_.data(), L::WIDTH * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return true;
}

}   // namespace sim
