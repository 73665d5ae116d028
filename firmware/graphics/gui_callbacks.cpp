// Messages from the graphics kit go to the host port.
#include <cstdio>

#include "core/host_link.h"
#include "lib/gui/gui.h"

static void kitMessage(const char *tag, const char *s)
{
    if (s[0] == '\n')
        s++;
    perr("%s%s\r", tag, s);
}

void GUI_X_Warn(const char *s)
{
    kitMessage(":GUI_WARN:", s);
}

void GUI_X_ErrorOut(const char *s)
{
    kitMessage(":GUI_ERR:", s);
}

void GUI_X_Log(const char *s)
{
    kitMessage(":GUI:", s);
}
