/*
 * Resets the page: hot spots, widgets and origin go first, then the screen is handled, and cursor
 * and border follow the zeroed origin.
 */
#include "graphics/screen.h"

#include "content/bitmap.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "touch/hotspot.h"
#include "widgets/widgets.h"

void GUIDEMO_Clear(int bitmap)
{
    ZN_Touch_HotSpot_Clear();
    ZN_Widgets_Clear();
    Origin_X = 0;
    Origin_Y = 0;
    if (bitmap == 0)
        GUI_Clear();
    else if (bitmap != -1)
        ZN_DrawBitmap(ZN_GetExtBitmap(bitmap), 0, 0);
    GUI_GotoXY(Origin_X, Origin_Y);
    GUIDEMO_SetTextBorder(Origin_X);
}
