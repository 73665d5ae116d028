// The screen as a whole: back to a clean page for the next picture.
#pragma once

// What a clean page asks of the subsystems above graphics (hot spots,
// widgets, bitmaps); start-up installs it.
struct ScreenOps {
    void (*clearAbove)(void);   // forget the hot spots and widgets of the page
    void (*drawBitmap)(int bitmap);   // bitmap n of the image at (0, 0)
};
void screenSetOps(const ScreenOps *ops);

// Clears the hot spots and widgets and puts the origin and the text cursor
// back to the top left; bitmap 0 clears the screen, -1 leaves it as it is,
// any other number draws that bitmap at (0, 0).
void GUIDEMO_Clear(int bitmap);
