// Drawing commands: lines, rectangles, circles and triangles relative to the
// origin; pixels and frame-buffer rows at absolute screen coordinates; and
// the two clears.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "cmd/commands.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/draw_shapes.h"
#include "graphics/gfx_state.h"
#include "graphics/screen.h"
#include "lib/gui/gui.h"
#include "widgets/widgets.h"

namespace {

// Host coordinates plus the origin, in 64 bits: the sum may leave the int
// range, and the shape routines judge it whole.
int64_t atX(int x)
{
    return (int64_t)x + Origin_X;
}

int64_t atY(int y)
{
    return (int64_t)y + Origin_Y;
}

bool onScreen(int x, int y)
{
    return x >= 0 && x < LCD_XSIZE && y >= 0 && y < LCD_YSIZE;
}

// 0xRRGGBB to RGB565: the top 5, 6 and 5 bits.
uint16_t packRgb565(uint32_t rgb)
{
    return (uint16_t)(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb & 0xFF) >> 3));
}

// Fills with a colour given as text, then goes back to the foreground.
void fillRectIn(uint32_t bgr, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    uint32_t keep = GUI_GetColor();
    GUI_SetColor(bgr);
    ZN_Fill_Rect(x0, y0, x1, y1);
    GUI_SetColor(keep);
}

}   // namespace

int cmd_l(char *line)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    sscanf(line, "l %d%d%d%d", &x0, &y0, &x1, &y1);
    ZN_Draw_Line(atX(x0), atY(y0), atX(x1), atY(y1));
    return CMD_OK;
}

// r x0 y0 x1 y1 [kind [colour]]: 0 outline, 1 filled (in the colour if one
// is given), 2 dotted, 3 filled in the colour only if it has 3 or 6
// characters.
int cmd_r(char *line)
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, kind = 0;
    char word[10] = "";
    int n = sscanf(line, "r %d%d%d%d%d %9s", &x0, &y0, &x1, &y1, &kind, word);
    if (n < 4)
        return CMD_FAIL;
    int64_t ax = atX(x0), ay = atY(y0), bx = atX(x1), by = atY(y1);
    bool colour = n == 6;
    switch (kind) {
    case 0:
        if (colour)
            return CMD_FAIL;
        ZN_Draw_RectOutline(ax, ay, bx, by);
        return CMD_OK;
    case 1:
        if (colour)
            fillRectIn(atoBGR(word), ax, ay, bx, by);
        else
            ZN_Fill_Rect(ax, ay, bx, by);
        return CMD_OK;
    case 2:
        if (colour)
            return CMD_FAIL;
        ZN_Draw_DottedRect(ax, ay, bx, by);
        return CMD_OK;
    case 3: {
        size_t len = strlen(word);
        if (colour && (len == 3 || len == 6))
            fillRectIn(atoBGR(word), ax, ay, bx, by);
        else
            ZN_Fill_Rect(ax, ay, bx, by);
        return CMD_OK;
    }
    default:
        return CMD_FAIL;
    }
}

// c x y r: the outline; a fourth number, whatever it is, fills.
int cmd_c(char *line)
{
    int x = 0, y = 0, r = 0, f = 0;
    int n = sscanf(line, "c %d%d%d%d", &x, &y, &r, &f);
    ZN_Draw_Circle(atX(x), atY(y), r, n == 4);
    return CMD_OK;
}

// tr x1 y1 x2 y2 x3 y3 [colour]: the outline in the pen size, or filled in
// the colour.
int cmd_tr(char *line)
{
    int v[6] = {};
    char word[10] = "";
    int n = sscanf(line, "tr %d%d %d%d %d%d %9s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], word);
    if (n < 6)
        return CMD_FAIL;
    const int64_t x[3] = {atX(v[0]), atX(v[2]), atX(v[4])};
    const int64_t y[3] = {atY(v[1]), atY(v[3]), atY(v[5])};
    if (n == 6) {
        ZN_Draw_Triangle(x, y, false);
        return CMD_OK;
    }
    uint32_t keep = GUI_GetColor();
    GUI_SetColor(atoBGR(word));
    ZN_Draw_Triangle(x, y, true);
    GUI_SetColor(keep);
    return CMD_OK;
}

// pr x y, prx x y. A pixel off the screen has no value to report: failure.
int cmd_pr(char *line)
{
    int x = 0, y = 0;
    if (sscanf(line, "%*s %d %d", &x, &y) != 2 || !onScreen(x, y))
        return CMD_FAIL;
    uint16_t p = LCD_GetPixelIndex(x, y);
    if (line[2] == 'x')
        pout("%02X%02X%02X\r", (unsigned)(p >> 11) << 3, (unsigned)((p >> 5) & 0x3F) << 2,
             (unsigned)(p & 0x1F) << 3);
    else
        pout("%04X\r", (unsigned)p);
    return CMD_OK;
}

// pw x y: a pixel in the foreground colour and draw mode; pw x y v stores v
// as it is, pwx x y rgb packs 0xRRGGBB first. Off the screen nothing is
// drawn, as with any shape there.
int cmd_pw(char *line)
{
    int x = 0, y = 0;
    unsigned v = 0;
    int n = sscanf(line, "%*s %d %d %x", &x, &y, &v);
    if (n < 2)
        return CMD_FAIL;
    if (n == 2)
        GUI_DrawPixel(x, y);
    else
        LCD_SetPixelIndex(x, y, line[2] == 'x' ? packRgb565(v) : (uint16_t)v);
    return CMD_OK;
}

int cmd_z(char *)
{
    ZN_Animation_DeleteAll();
    GUIDEMO_Clear(0);
    return CMD_OK;
}

// zs [n]: clears without touching the screen, or draws bitmap n over it.
int cmd_zs(char *line)
{
    int n = 0;
    if (sscanf(line, "zs %d", &n) != 1)
        n = 0;
    GUIDEMO_Clear(n == 0 ? -1 : n);
    return CMD_OK;
}

// *FB y: the row's 800 pixels, comma-separated, no line end. A row off the
// screen fails with nothing sent.
int cmd_star_FB(char *line)
{
    int y = -1;
    sscanf(line, "*FB %d", &y);
    if (y < 0 || y >= LCD_YSIZE)
        return CMD_FAIL;
    for (int x = 0; x < LCD_XSIZE - 1; x++)
        perr("%04X,", (unsigned)LCD_GetPixelIndex(x, y));
    perr("%04X", (unsigned)LCD_GetPixelIndex(LCD_XSIZE - 1, y));
    return CMD_OK;
}
