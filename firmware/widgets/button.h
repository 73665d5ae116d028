// Bitmap buttons: hot spots 0-127 drawn as an up and a down bitmap of equal
// size with a label in the font and colour current at their definition;
// momentary buttons show the down image while pressed, toggle buttons flip
// between their two states on each press.
#pragma once

#include <cstdint>

#include "content/bitmap.h"
#include "graphics/fonts.h"

enum { BUTTONS = 128, BUTTON_TEXT = 80 };

struct ButtonInfo {
    uint8_t state;   // 0 up, 1 down (toggle: its current state)
    int32_t textX[2], textY[2];   // label positions on the screen, by state
    const ZN_FontEntry *font;
    uint32_t color;
    char text[2][BUTTON_TEXT];
    ZN_Bitmap bitmap[2];   // up, down
};

extern ButtonInfo buttonInfo[BUTTONS];

// What touch asks of the buttons (installed by start-up): draw button n up
// or down (a toggle one in its state), without tearing when waitForScan;
// flip toggle button n and give its new state.
void buttonDraw(int n, int down, int waitForScan);
int buttonToggle(int n);

// Defines button n at screen point (x, y) of the kind, from the rest of the
// bd line (labels, label positions, bitmap numbers). 1 done, 0 failed (after
// its message).
int cmd_ButtonDefine(char *rest, int n, int32_t x, int32_t y, int kind);
