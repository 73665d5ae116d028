// Commands that set, save and report the graphics state: colours, draw mode,
// pen, origin, ss/sr and *STATE.
#include <cstdio>
#include <cstring>

#include "cmd/commands.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"

namespace {

constexpr unsigned PEN_MAX_KIT = 255;   // the kit keeps the pen in a byte
constexpr size_t STATE_LINE = 160;   // longer than any *STATE line
constexpr size_t TX_PIECE = 120;   // leaves room for the RS-485 prefix

// A colour index of `s`; a bad one is reported and black is used.
uint32_t mapColor(int index, const char *complaint)
{
    if (index < 0 || index >= COLOR_MAP_SIZE) {
        txString(complaint);
        index = 0;
    }
    return color_map[index];
}

// A state line can outgrow one transmission when the origin and the cursor
// are negative; it then goes out in pieces.
void sendLine(const char *s)
{
    char piece[TX_PIECE + 1];
    size_t len = strlen(s);
    for (size_t at = 0; at < len; at += TX_PIECE) {
        size_t n = len - at < TX_PIECE ? len - at : TX_PIECE;
        memcpy(piece, s + at, n);
        piece[n] = 0;
        txString(piece);
    }
}

}   // namespace

int cmd_s(char *line)
{
    int f = 0, b = 0;
    sscanf(line, "s %d %d", &f, &b);
    uint32_t fg = mapColor(f, "Invalid Foreground Color");
    uint32_t bg = mapColor(b, "Invalid Background Color");
    GUI_SetColor(fg);
    GUI_SetBkColor(bg);
    return CMD_OK;
}

int cmd_S_query(char *)
{
    uint32_t fg = GUI_GetColor(), bg = GUI_GetBkColor();
    pout("%06X (%04X) %06X (%04X)\r", (unsigned)swapRedBlue(fg), (unsigned)LCD_L0_Color2Index(fg),
         (unsigned)swapRedBlue(bg), (unsigned)LCD_L0_Color2Index(bg));
    return CMD_OK;
}

// Two words of three characters are the short colour form (F80); anything
// else is read as two hexadecimal numbers, so F00 00FF00 is 000F00 on green.
int cmd_S(char *line)
{
    char w1[10] = "", w2[10] = "";
    uint32_t fg, bg;
    if (sscanf(line, "S %9s %9s", w1, w2) == 2 && strlen(w1) == 3 && strlen(w2) == 3) {
        fg = atoRGB(w1);
        bg = atoRGB(w2);
    } else {
        unsigned f = 0, b = 0;
        sscanf(line, "S %x %x", &f, &b);
        fg = f;
        bg = b;
    }
    GUI_SetColor(swapRedBlue(fg & 0xFFFFFF));
    GUI_SetBkColor(swapRedBlue(bg & 0xFFFFFF));
    return CMD_OK;
}

int cmd_d(char *line)
{
    char word[10] = "";
    sscanf(line, "d %9s", word);
    if (strcmp(word, "n") == 0)
        GUI_SetDrawMode(GUI_DM_NORMAL);
    else if (strcmp(word, "x") == 0)
        GUI_SetDrawMode(GUI_DM_XOR);
    else
        return CMD_FAIL;
    return CMD_OK;
}

// Pens up to the screen height are accepted; the kit's byte holds at most
// 255, so wider pens draw 255 pixels wide rather than wrapping to a thin one.
int cmd_p(char *line)
{
    unsigned n = 0;
    sscanf(line, "p %u", &n);
    unsigned limit = (unsigned)(LCD_GetXSize() < LCD_GetYSize() ? LCD_GetXSize() : LCD_GetYSize());
    if (n < 1 || n > limit)
        return CMD_FAIL;
    GUI_SetPenSize((uint8_t)(n > PEN_MAX_KIT ? PEN_MAX_KIT : n));
    return CMD_OK;
}

int cmd_o(char *line)
{
    int x = 0, y = 0;
    if (sscanf(line, "o %d %d", &x, &y) == 2)
        ZN_Move_Origin(x, y);
    else
        perr("%d %d\r", (int)Origin_X, (int)Origin_Y);
    return CMD_OK;
}

int cmd_ss(char *)
{
    ZN_GDI_Save(ZN_GDI_CurrentRecord());
    return CMD_OK;
}

int cmd_sr(char *)
{
    ZN_GDI_Restore(ZN_GDI_CurrentRecord());
    return CMD_OK;
}

// *STATE in numbers, *STATEF with labels.
int cmd_star_STATE(char *line)
{
    char text[STATE_LINE];
    uint32_t bg = GUI_GetBkColor(), fg = GUI_GetColor();
    unsigned pen = GUI_GetPenSize(), style = GUI_GetLineStyle();
    unsigned mode = (unsigned)GUI_GetDrawMode(), align = (unsigned)GUI_GetTextAlign() & 0xFF;
    unsigned ox = (unsigned)Origin_X, oy = (unsigned)Origin_Y;
    unsigned cx = (unsigned)GUI_GetDispPosX(), cy = (unsigned)GUI_GetDispPosY();
    if (strncmp(line, "*STATEF", 7) == 0)
        snprintf(text, sizeof text,
                 "*STATE:Bclr 0x%06lX Fclr 0x%06lX p 0x%02X line 0x%02X dm 0x%02X ta 0x%02X tm %s "
                 "oX 0x%04X oY 0x%04X X 0x%04X Y 0x%04X\r",
                 (unsigned long)bg, (unsigned long)fg, pen, style, mode, align, curTextMode, ox, oy,
                 cx, cy);
    else
        snprintf(text, sizeof text,
                 "*STATE:0x%06lX 0x%06lX 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X %s 0x%04X "
                 "0x%04X 0x%04X 0x%4X\r",
                 (unsigned long)bg, (unsigned long)fg, LCD_L0_Color2Index(bg) & 0xFFu,
                 LCD_L0_Color2Index(fg) & 0xFFu, pen, style, mode, align, curTextMode, ox, oy, cx,
                 cy);
    sendLine(text);
    return CMD_OK;
}
