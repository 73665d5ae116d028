#include "graphics/gfx_state.h"

#include <cstring>

#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"

int32_t Origin_X;
int32_t Origin_Y;
int32_t text_border;

void GUIDEMO_SetTextBorder(int32_t x)
{
    text_border = x;
    GUI_SetLBorder(x);
}

// Until the font table is built, the kit's generated fonts are reached by
// their table names.
int GUIDEMO_SetFont(const char *name)
{
    if (strcmp(name, "12") == 0) {
        GUI_SetFont(&GUI_FontArial12AA4);
        return 1;
    }
    if (strcmp(name, "16") == 0) {
        GUI_SetFont(&GUI_FontArial16AA4);
        return 1;
    }
    return 0;
}

// Stub until the graphics state records are built.
void ZN_GDI_Save(int record)
{
    (void)record;
}
