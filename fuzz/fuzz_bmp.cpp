// The kit's BMP drawing (splash.bmp) on any file: the first six bytes place
// it (x, y as int16, anything from far off the screen to inside it) and set a
// clip rectangle, the rest is the file. Beyond the sanitizers it checks that
// nothing outside the clip rectangle changes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A shorter input is placed with its missing bytes as zeros and draws an
    // empty file: every input reaches the kit, so a run can start from an
    // empty corpus (the target's own code gives no coverage feedback).
    uint8_t place[6] = {};
    size_t head = size < sizeof place ? size : sizeof place;
    if (head != 0)
        memcpy(place, data, head);
    int16_t x = (int16_t)(place[0] | (place[1] << 8));
    int16_t y = (int16_t)(place[2] | (place[3] << 8));
    GUI_RECT clip = {place[4] % LCD_XSIZE, place[5] % LCD_YSIZE, LCD_XSIZE - 1 - place[4] % 64,
                     LCD_YSIZE - 1 - place[5] % 64};
    uint16_t *fb = board_lcd_framebuffer();
    std::vector<uint16_t> before(fb, fb + LCD_XSIZE * LCD_YSIZE);
    GUI_SetClipRect(&clip);
    // The file in a buffer of its own size, so that any read past it is seen.
    std::vector<uint8_t> file(data + head, data + size);
    GUI_BMP_Draw(file.data(), (uint32_t)file.size(), x, y);
    GUI_SetClipRect(nullptr);
    for (int py = 0; py < LCD_YSIZE; py++)
        for (int px = 0; px < LCD_XSIZE; px++) {
            bool inside = px >= clip.x0 && px <= clip.x1 && py >= clip.y0 && py <= clip.y1;
            if (!inside && fb[py * LCD_XSIZE + px] != before[py * LCD_XSIZE + px]) {
                fprintf(stderr, "finding: pixel (%d, %d) outside the clip rectangle changed\n", px,
                        py);
                abort();
            }
        }
    return 0;
}
