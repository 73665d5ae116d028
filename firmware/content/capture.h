// Screen capture to the SD card as "VOXA%04d.BMP" files.
#pragma once

enum { CAPTURE_MAX_NUMBER = 999 };

// Writes the screen to the first free number's file (999 when all are
// taken, overwritten); 1 on success, 0 after a message to the host. A file
// that could not be written whole is removed again.
int ZN_ScreenCapture(void);
