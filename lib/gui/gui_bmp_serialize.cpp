// The whole screen as a Windows BMP file, handed out byte by byte: 800x480,
// 16 bits per pixel in the file's 5-5-5 layout, bottom row first.
#include <cstdint>

#include "firmware/board/board.h"
#include "lib/gui/gui.h"

namespace {

enum {
    HEADER_BYTES = 54,
    ROW_BYTES = LCD_XSIZE * 2,
};

void put16(GUI_CALLBACK_VOID_U8_P *out, void *p, uint32_t v)
{
    out((uint8_t)v, p);
    out((uint8_t)(v >> 8), p);
}

void put32(GUI_CALLBACK_VOID_U8_P *out, void *p, uint32_t v)
{
    put16(out, p, v & 0xFFFF);
    put16(out, p, v >> 16);
}

// A channel of `bits` widened to 8 bits and narrowed again to 5.
uint32_t to5(uint32_t k, uint32_t max)
{
    uint32_t w = k * 255 / max;
    return (w * 31 + 127) / 255;
}

}   // namespace

uint32_t GUI_BMP_PixelOf565(uint16_t c)
{
    return to5(c >> 11, 31) << 10 | to5((c >> 5) & 0x3F, 63) << 5 | to5(c & 0x1F, 31);
}

void GUI_BMP_Serialize(GUI_CALLBACK_VOID_U8_P *out, void *p)
{
    const uint32_t size = HEADER_BYTES + (uint32_t)ROW_BYTES * LCD_YSIZE;
    out('B', p);
    out('M', p);
    put32(out, p, size);
    put32(out, p, 0);   // reserved
    put32(out, p, HEADER_BYTES);   // pixel data offset
    put32(out, p, 40);   // header size
    put32(out, p, LCD_XSIZE);
    put32(out, p, LCD_YSIZE);
    put16(out, p, 1);   // planes
    put16(out, p, 16);   // bits per pixel
    for (int i = 0; i < 6; i++)
        put32(out, p, 0);   // compression, sizes, colours
    const uint16_t *fb = board_lcd_framebuffer();
    for (int y = LCD_YSIZE - 1; y >= 0; y--) {
        const uint16_t *row = fb + y * LCD_XSIZE;
        for (int x = 0; x < LCD_XSIZE; x++)
            put16(out, p, GUI_BMP_PixelOf565(row[x]));
    }
}
