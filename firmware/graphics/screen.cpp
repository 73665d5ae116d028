/*
 * Resets the page for the next picture, reaching hot spots, widgets and bitmaps only through an
 * installed callback table.
 */
#include "graphics/screen.h"

#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"

static const ScreenOps *screenOps;

void screenSetOps(const ScreenOps *ops)
{
    screenOps = ops;
}

void GUIDEMO_Clear(int bitmap)
{
    if (screenOps)
        screenOps->clearAbove();
    Origin_X = 0;
    Origin_Y = 0;
    // Before screenSetOps, bitmap 5 draws nothing, yet cursor and border still reset.
    if (bitmap == 0)
        GUI_Clear();
    else if (bitmap != -1 && screenOps)
        screenOps->drawBitmap(bitmap);
    GUI_GotoXY(Origin_X, Origin_Y);
    GUIDEMO_SetTextBorder(Origin_X);
}
