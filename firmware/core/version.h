// The module's identity, as the version screen and the vers command show it.
#pragma once

enum { VERSION_MAJOR = 1, VERSION_MINOR = 2, VERSION_PATCH = 0 };
#define PANEL_NAME "VGG8048_PVLED"

// Writes the version line (VOXA5 V1.2.0 WVGA "VGG8048_PVLED") into buf, which
// must hold at least 48 bytes.
void ZN_Copy_Version(char *buf);
