/*
 * Keeps a table of bitmap buttons that runs parallel to the touch hot spots: entry n of buttonInfo
 * holds the look and state, entry n of TouchHotSpots the rectangle, type and reporting options. A
 * definition is parsed and checked first, then written to both entries and drawn through
 * updateSpot. Later drawing reads both tables, so the two entries must describe the same button.
 * An enabled momentary button takes its state from the draw call, while a toggle keeps its own
 * until buttonToggle flips it.
 */
#include "widgets/button.h"

#include <cstdio>
#include <cstring>

#include "core/arith.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "touch/hotspot.h"

ButtonInfo buttonInfo[BUTTONS];

struct ButtonKind {
    int kind;
    bool toggle;
    uint8_t reports;   // HSO_PRESS / HSO_RELEASE for momentary kinds
    bool repeat;
    uint8_t firstState;   // stored before the first drawing flips a toggle
};

// A toggle stores the opposite of the state it comes up in: kinds 2 and 20 store 1 and flip to 0,
// kind 21 stores 0 and flips to 1.
static const ButtonKind kinds[] = {
    {1, false, HSO_PRESS, false, 0},
    {3, false, HSO_PRESS, true, 0},
    {4, false, HSO_RELEASE, false, 0},
    {5, false, HSO_PRESS | HSO_RELEASE, false, 0},
    {2, true, 0, false, 1},
    {20, true, 0, false, 1},
    {21, true, 0, false, 0},
};

// The parameter has 64 bits so that a negated INT_MIN arrives as 2147483648 and matches no row.
static const ButtonKind *kindOf(int64_t kind)
{
    for (const ButtonKind &k : kinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// The label of a state, with the font, colour and left border of the
// button; the caller has saved the rest of the drawing state.
static void drawButton(int n, int state, int waitForScan)
{
    if (n < 0 || n >= BUTTONS)
        return;
    ButtonInfo &b = buttonInfo[n];
    const HotSpot &h = TouchHotSpots[n];
    int s = state ? 1 : 0;
    if (b.font != nullptr)
        ZN_SetFont(b.font, &CmdFont);
    if (waitForScan)
        ZN_DrawBitmapW(b.bitmap[s], h.x0, h.y0);
    else
        ZN_DrawBitmap(b.bitmap[s], h.x0, h.y0);
    // Only a toggle, enabled or disabled, has a second label; a momentary button shows label 0
    // over both of its images.
    int label = h.type == HS_TOGGLE || h.type == HS_TOGGLE + HS_DISABLED_OFFSET ? s : 0;
    GUI_SetColor(b.color);
    GUI_SetTextMode(GUI_TM_TRANS);
    GUI_SetTextAlign(GUI_TA_LEFT | GUI_TA_TOP);
    // With the border at the label's own x, further lines of a multi-line label start below the
    // first one.
    int border = GUI_SetLBorder(b.textX[label]);
    GUI_DispStringAt(b.text[label], b.textX[label], b.textY[label]);
    GUI_SetLBorder(border);
    if (currFontPtr != nullptr)
        ZN_SetFont(currFontPtr, &CmdFont);
}

void buttonDraw(int n, int down, int waitForScan)
{
    if (n < 0 || n >= BUTTONS)
        return;
    // A disabled button has a different type value, so it ignores `down` and is drawn in its
    // stored state.
    if (TouchHotSpots[n].type == HS_MOMENTARY)
        buttonInfo[n].state = down ? 1 : 0;
    drawButton(n, buttonInfo[n].state, waitForScan);
}

int buttonToggle(int n)
{
    if (n < 0 || n >= BUTTONS)
        return 0;
    ButtonInfo &b = buttonInfo[n];
    b.state = b.state >= 1 ? 0 : 1;
    return b.state;
}

// Cuts the text to 79 characters plus the NUL and turns a null pointer into an empty label.
static void keepText(char *to, const char *from)
{
    snprintf(to, BUTTON_TEXT, "%s", from != nullptr ? from : "");
}

int cmd_ButtonDefine(char *rest, int n, int32_t x, int32_t y, int kind)
{
    if (n < 0 || n >= BUTTONS)
        return 0;
    ZN_Touch_HotSpot_Unset(n);
    bool disabled = kind < 0;
    // A negative kind defines the same button disabled: -2 is a toggle of kind 2.
    const ButtonKind *k = kindOf(disabled ? -(int64_t)kind : kind);   // INT_MIN too
    if (k == nullptr) {
        txString("Err: invalid <type>\r");
        return 0;
    }

    ButtonInfo &b = buttonInfo[n];
    int lx[2] = {0, 0}, ly[2] = {0, 0};
    int up = 0, down = 0;
    bool ownBitmaps = false;
    char *after = nullptr;
    char *label0 = escstr(rest, '"', &after);
    char *label1 = nullptr;
    if (!k->toggle) {
        if (label0 == nullptr) {
            txString("Err: missing button arguments\r");
            return 0;
        }
        // The longer form is tried first. With three numbers, such as "10 5 7", it fails, the
        // two-number form takes 10 and 5, and the built-in images stay.
        if (sscanf(after, "%d %d %d %d", &lx[0], &ly[0], &up, &down) == 4)
            ownBitmaps = true;
        else if (sscanf(after, "%d %d", &lx[0], &ly[0]) != 2) {
            txString("Err: missing button arguments\r");
            return 0;
        }
        lx[1] = lx[0];
        ly[1] = ly[0];
    } else {
        char *after1 = nullptr;
        label1 = label0 != nullptr ? escstr(after, '"', &after1) : nullptr;
        if (label1 == nullptr) {
            txString("Err: missing state arguments\r");
            return 0;
        }
        if (sscanf(after1, "%d %d %d %d %d %d", &lx[0], &ly[0], &lx[1], &ly[1], &up, &down) == 6)
            ownBitmaps = true;
        else if (sscanf(after1, "%d %d %d %d", &lx[0], &ly[0], &lx[1], &ly[1]) != 4) {
            txString("Err: missing state arguments\r");
            return 0;
        }
    }

    // A number that names no bitmap of the image gives that state's
    // built-in image.
    ZN_Bitmap bm[2] = {zn_bmbutton_up, zn_bmbutton_dn};
    if (ownBitmaps) {
        ZN_Bitmap u = ZN_GetExtBitmap(up), d = ZN_GetExtBitmap(down);
        if (u != nullptr)
            bm[0] = u;
        if (d != nullptr)
            bm[1] = d;
    }
    // Both images must match in size because the hot spot gets a single rectangle, measured from
    // the up image.
    int w0 = ZN_BitmapWidth(bm[0]), h0 = ZN_BitmapHeight(bm[0]);
    int w1 = ZN_BitmapWidth(bm[1]), h1 = ZN_BitmapHeight(bm[1]);
    if (w0 < 1 || h0 < 1 || w1 < 1 || h1 < 1) {
        txString("Err: bitmap dimension less than 1\r");
        return 0;
    }
    if (w0 != w1) {
        txString("Err: bitmaps have different width\r");
        return 0;
    }
    if (h0 != h1) {
        txString("Err: bitmaps have different height\r");
        return 0;
    }

    // The button's record is written only from here on, after the last check that can refuse the
    // line.
    for (int s = 0; s < 2; s++) {
        b.textX[s] = addSat32(x, lx[s]);
        b.textY[s] = addSat32(y, ly[s]);
        b.bitmap[s] = bm[s];
    }
    keepText(b.text[0], label0);
    keepText(b.text[1], k->toggle ? label1 : "");
    b.state = k->firstState;
    b.font = currFontPtr;
    b.color = GUI_GetColor();

    HotSpot &h = TouchHotSpots[n];
    h.type = k->toggle ? HS_TOGGLE : HS_MOMENTARY;
    uint8_t opts = (uint8_t)((h.options & HSO_QUIET_REPEAT) | HSO_REPORTS | HSO_BEEP | k->reports);
    if (!k->toggle)
        opts &= (uint8_t)~HSO_QUIET_REPEAT;
    h.options = opts;
    if (k->repeat)
        h.status |= HSS_REPEAT;
    else
        h.status &= (uint8_t)~HSS_REPEAT;
    h.x0 = x;
    h.y0 = y;
    h.x1 = addSat32(x, w0);
    h.y1 = addSat32(y, h0);

    // Drawn while the type is still the enabled one; the disabled offset is added only afterwards,
    // since buttonDraw compares the type with HS_MOMENTARY.
    if (k->toggle)
        updateSpot(1, n, 0, 0, 0, 1);
    else
        updateSpot(0, n, 0, 0, 0, 1);
    if (disabled)
        h.type += HS_DISABLED_OFFSET;
    h.pressMacro = 0;
    h.releaseMacro = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Commands

// bd n x y kind, then the labels and numbers of the kind.
