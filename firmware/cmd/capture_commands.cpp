// Saving the screen to the card as a BMP file.
#include "cmd/commands.h"

#include <cstdio>

#include "content/capture.h"
#include "content/card.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "lib/gui/gui.h"

int cmd_star_getScreenAsBMPFile(char *)
{
    return ZN_ScreenCapture() ? CMD_OK : CMD_FAIL;
}
