// Bitmaps: lookup by number in the image, the built-in button images, and
// the drawing routines that commands, buttons and widgets share.
//
// A bitmap handle is a record entry: type byte, three reserved bytes, the
// converted reference to its 20-byte descriptor, size. Handles of the image
// point into ExtMemBuffer; the two built-in button images have entries of
// their own in the firmware, told apart by where they lie.
#pragma once

#include <cstdint>

#include "lib/gui/gui.h"

typedef const uint8_t *ZN_Bitmap;

enum { BUTTON_IMAGE_SIZE = 64 };

// The built-in button images as kit bitmaps, and their handles.
extern const GUI_BITMAP bmbbutton_up;
extern const GUI_BITMAP bmbbutton_dn;
extern const ZN_Bitmap zn_bmbutton_up;
extern const ZN_Bitmap zn_bmbutton_dn;

// Bitmap n of the image (types 1, 2, 5), converting its offsets on first
// use; nullptr when there is none.
ZN_Bitmap ZN_GetExtBitmap(int n);
int ZN_BitmapWidth(ZN_Bitmap bitmap);   // 0 for no bitmap
int ZN_BitmapHeight(ZN_Bitmap bitmap);
int ZN_BitmapType(ZN_Bitmap bitmap);   // record type, -1 for no bitmap
uint16_t ZN_BitmapKey(ZN_Bitmap bitmap);   // a transparent bitmap's key pixel

// 1 drawn, 0 not: compressed through the kit's run-length method, a
// transparent one skipping its key, others through GUI_DrawBitmap; the kit's
// clip rectangle applies.
int ZN_DrawBitmap(ZN_Bitmap bitmap, int x, int y);
// The same after waiting for the refresh to pass the bitmap's last row.
int ZN_DrawBitmapW(ZN_Bitmap bitmap, int x, int y);
// Straight copies into the frame buffer, without the kit's clip rectangle:
// only what lies on the screen is written, only the bitmap's pixels read.
void ZN_DrawBitmapTr(ZN_Bitmap bitmap, int x, int y, uint16_t key);
// The bitmap at (bx, by), only its part inside the screen rectangle
// (x0, y0)-(x1, y1) inclusive; nothing when x0 < bx, y0 < by, x0 > x1 or
// y0 > y1.
void ZN_DrawBitmapTrClipAbs(ZN_Bitmap bitmap, int bx, int by, int x0, int y0, int x1, int y1,
                            uint16_t key);
// Bitmap columns sx0..sx1-1 and rows sy0..sy1-1 with their top-left at
// (x, y). The counts are held to the bitmap's size: 0 when that cut them.
int ZN_DrawBitmapCutOff(ZN_Bitmap bitmap, int x, int y, int sx0, int sy0, int sx1, int sy1);

// Loads the display controller's colour table: entry i is the kit's colour
// of pixel value i with 4 bits per channel.
void ZN_Reset_LUT(void);
