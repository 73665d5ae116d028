#include "graphics/gfx_state.h"

#include <cstring>

#include "core/arith.h"
#include "core/text_routines.h"
#include "lib/gui/gui.h"

int32_t Origin_X;
int32_t Origin_Y;
int32_t text_border;

namespace {

GDIStateRecord *recordAt(int record)
{
    if (record >= 0 && record < GDI_MACRO_RECORDS)
        return &GDIState[record];
    if (record == GDI_HOST_RECORD)
        return &hostGDIState;
    return nullptr;
}

}   // namespace

#define COLOR_ENTRY(rgb, name) swapRedBlue(rgb),
const uint32_t color_map[COLOR_MAP_SIZE] = {COLOR_TABLE(COLOR_ENTRY)};
#undef COLOR_ENTRY

const char *curTextMode = "N";
uint8_t lastTextMode = GUI_TM_NORMAL;

GDIStateRecord GDIState[GDI_MACRO_RECORDS];
GDIStateRecord hostGDIState;

void GUIDEMO_SetTextBorder(int32_t x)
{
    text_border = x;
    GUI_SetLBorder(x);
}

int ZN_GDI_Save(int record)
{
    GDIStateRecord *r = recordAt(record);
    if (r == nullptr)
        return 0;
    r->bkColor = GUI_GetBkColor();
    r->color = GUI_GetColor();
    r->penSize = GUI_GetPenSize();
    r->lineStyle = GUI_GetLineStyle();
    r->drawMode = (uint8_t)GUI_GetDrawMode();
    r->textAlign = GUI_GetTextAlign();
    r->originX = Origin_X;
    r->originY = Origin_Y;
    r->cursorX = GUI_GetDispPosX();
    r->cursorY = GUI_GetDispPosY();
    r->textModeName = curTextMode;
    r->textMode = GUI_GetTextMode();
    r->font = currFontPtr;
    return 1;
}

// In the order the state is applied: colours and pen before the origin and
// cursor, the font before the text mode.
int ZN_GDI_Restore(int record)
{
    const GDIStateRecord *r = recordAt(record);
    if (r == nullptr)
        return 0;
    GUI_SetBkColor(r->bkColor);
    GUI_SetColor(r->color);
    GUI_SetPenSize(r->penSize);
    GUI_SetLineStyle(r->lineStyle);
    GUI_SetDrawMode(r->drawMode);
    GUI_SetTextAlign(r->textAlign);
    Origin_X = r->originX;
    Origin_Y = r->originY;
    GUI_GotoX(r->cursorX);
    GUI_GotoY(r->cursorY);
    // By name, as `f` selects: a user font whose image has gone since is not
    // found, and the current font stays. A record never filled has no font.
    if (r->font != nullptr)
        GUIDEMO_SetFont(r->font->name);
    GUI_SetTextMode(r->textMode);
    if (r->textModeName != nullptr)
        curTextMode = r->textModeName;
    return 1;
}

// The macro engine says how deep its runs are nested: each level has a
// record of its own, the host (no macro running) another.
static int gdiLevel;

void ZN_GDI_SetLevel(int level)
{
    gdiLevel = level;
}

int ZN_GDI_CurrentRecord(void)
{
    if (gdiLevel >= 1 && gdiLevel <= GDI_MACRO_RECORDS)
        return gdiLevel - 1;
    return GDI_HOST_RECORD;
}

void ZN_Move_Origin(int32_t x, int32_t y)
{
    int64_t cx = (int64_t)GUI_GetDispPosX() - Origin_X;
    int64_t cy = (int64_t)GUI_GetDispPosY() - Origin_Y;
    int64_t bx = (int64_t)text_border - Origin_X;
    Origin_X = x;
    Origin_Y = y;
    int64_t nx = cx + x, ny = cy + y, nb = bx + x;
    GUI_GotoXY(saturate32(nx > x ? nx : x), saturate32(ny > y ? ny : y));
    GUIDEMO_SetTextBorder(saturate32(nb > x ? nb : x));
}

char ZN_AlignLetterH(int align)
{
    return "LRCX"[align & GUI_TA_HMASK];
}

char ZN_AlignLetterV(int align)
{
    switch (align & GUI_TA_VMASK) {
    case GUI_TA_BASELINE:
        return 'B';
    case GUI_TA_BOTTOM:
        return 'L';
    case GUI_TA_VCENTER:
        return 'C';
    default:
        return 'T';
    }
}
