/*
 * Resets the widget tables together and gives the widget modules their shared token, number and
 * fill helpers.
 */
#include "widgets/widgets.h"

#include <cstdlib>

#include "core/arith.h"
#include "core/text_routines.h"
#include "graphics/draw_shapes.h"
#include "lib/gui/gui.h"
#include "widgets/slider.h"
#include "widgets/slider_circ.h"

void ZN_Widgets_Clear(void)
{
    ZN_Chart_Init();
    ZN_LevelBar_Init();
    ZN_Slider_Init();
    CircSliderInit();
}

char *_ZN_Widget_Token(char **rest)
{
    char *start = const_cast<char *>(skipBlanks(*rest));
    char *token = strtokr(start, ' ', rest);
    if (!token)
        *rest = start;
    return token;
}

int32_t _ZN_Widget_Number(const char *token)
{
    // strtoll clamps at 64 bits, then saturate32 narrows: "3000000000" gives 2147483647.
    return saturate32(strtoll(token, nullptr, 10));
}

void _ZN_Widget_Fill(uint32_t bgr, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // The drawing colour is shared GUI state, so it is put back afterwards.
    uint32_t keep = GUI_GetColor();
    GUI_SetColor(bgr);
    ZN_Fill_Rect(x0, y0, x1, y1);
    GUI_SetColor(keep);
}
