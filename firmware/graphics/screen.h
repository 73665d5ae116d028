// The screen as a whole: back to a clean page for the next picture.
#pragma once

// Clears the hot spots and widgets and puts the origin and the text cursor
// back to the top left; bitmap 0 clears the screen, -1 leaves it as it is,
// any other number draws that bitmap at (0, 0).
void GUIDEMO_Clear(int bitmap);
