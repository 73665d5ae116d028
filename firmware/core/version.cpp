/*
 * Formats the identity line, cut to 47 characters plus the NUL.
 */
#include "core/version.h"

#include <cstdio>

void ZN_Copy_Version(char *buf)
{
    snprintf(buf, 48, "VOXA5 V%d.%d.%d WVGA \"%s\"", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH,
             PANEL_NAME);
}
