// The frame buffer for tests that call the firmware directly: pixels, a copy
// of the whole screen, a pattern that shows a misplaced copy, and a command
// line run through the dispatcher.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "firmware/cmd/parse_command.h"
#include "firmware/core/host_link.h"

namespace screentest {

constexpr int W = LCD_XSIZE, H = LCD_YSIZE;

using Screen = std::vector<uint16_t>;

inline uint16_t *fb()
{
    return board_lcd_framebuffer();
}

inline uint16_t pixel(int64_t x, int64_t y)
{
    return fb()[y * W + x];
}

inline Screen screen()
{
    return Screen(fb(), fb() + W * H);
}

// Every pixel different from its neighbours, so that a misplaced copy shows.
inline void showPattern()
{
    for (int i = 0; i < W * H; i++)
        fb()[i] = (uint16_t)((i * 2654435761u >> 11) | 0x0821);
}

inline int run(const std::string &line)
{
    char buf[CMD_LINE_MAX + 1];
    strncpy(buf, line.c_str(), sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    return parse_command(buf);
}

}   // namespace screentest
