// The graphics kit on the frame buffer: colours, clipping, draw modes, text
// layout and text modes, user fonts, and the generated built-in fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/board/board.h"
#include "lib/gui/fonts.h"
#include "lib/gui/gui.h"
#include "tests/unit/sim_run.h"

// The firmware provides these; a test binary without it still links, and the
// firmware's own definitions take over where they are linked in.
__attribute__((weak)) void InitLCD(int, int, int) {}
__attribute__((weak)) void GUI_X_Warn(const char *) {}
__attribute__((weak)) void GUI_X_ErrorOut(const char *) {}
__attribute__((weak)) void GUI_X_Log(const char *) {}

namespace {

constexpr uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF;
constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000;   // 0xBBGGRR
// Screen values are 5-6-5 with red in the top five bits, the reverse of the byte order in the
// 24-bit colours: red 0x0000FF is stored as 0xF800 and blue 0xFF0000 as 0x001F. Drawing calls take
// the first kind, pixel reads return the second, so the two sets must not be mixed.
constexpr uint16_t WHITE565 = 0xFFFF, BLACK565 = 0x0000;
constexpr uint16_t RED565 = 0xF800, GREEN565 = 0x07E0, BLUE565 = 0x001F;

// The 16 px font the module starts with: line 25, baseline 20, "0" 12, "W" 21.
constexpr int LINE16 = 25, BASE16 = 20, ADV0 = 12, ADVW = 21;

// A bounding box with inclusive corners plus the number of pixels found. The corners start
// inverted, so the first pixel fed through min and max sets all four. A box is a solid rectangle
// only if the count equals its area, which is why tests compare against box_of and not just
// corners.
struct Box {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    long count = 0;
    bool operator==(const Box &o) const
    {
        // Two empty boxes are equal whatever their corners hold, so a default Box{} serves as the
        // expected value for "nothing drawn".
        return count == o.count &&
               (count == 0 || (x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1));
    }
};

std::ostream &operator<<(std::ostream &os, const Box &b)
{
    return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ") n=" << b.count;
}

Box box_of(int x0, int y0, int x1, int y1)
{
    // Corners are inclusive, hence the + 1: box_of(10, 20, 12, 25) is 3 by 6 and counts 18 pixels.
    // The cast comes before the multiplication so that the product is computed as long.
    return Box{x0, y0, x1, y1, long(x1 - x0 + 1) * (y1 - y0 + 1)};
}

// Pixels of the screen that are not `bg`.
Box changed(uint16_t bg)
{
    // Scans the whole screen through raw reads, so ink that escaped the clip rectangle is seen as
    // well. Pixels painted in `bg` itself do not show: a white cell on a white screen counts as
    // unchanged.
    Box b;
    for (int y = 0; y < LCD_GetYSize(); y++)
        for (int x = 0; x < LCD_GetXSize(); x++)
            if (LCD_GetPixelIndex(x, y) != bg) {
                b.count++;
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

std::vector<uint16_t> snapshot()
{
    // Row-major, pixel (x, y) at y * width + x, so two snapshots are equal only when the whole
    // screen matches, colours included.
    std::vector<uint16_t> s;
    for (int y = 0; y < LCD_GetYSize(); y++)
        for (int x = 0; x < LCD_GetXSize(); x++)
            s.push_back(LCD_GetPixelIndex(x, y));
    return s;
}

// Which pixels of the rectangle differ from `bg`, row by row.
std::vector<bool> mask(int x0, int y0, int x1, int y1, uint16_t bg)
{
    // Only the shape is kept, neither position nor colour, so equally sized rectangles can be
    // compared across different places or backgrounds. Keep the rectangle on the screen: reads
    // outside it return 0, which would count as ink against white.
    std::vector<bool> m;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            m.push_back(LCD_GetPixelIndex(x, y) != bg);
    return m;
}

// Starts each test from default state, a white screen and a known font. The base class is set up
// first, then the kit is initialised. The font is chosen explicitly because the line and advance
// constants above hold for Arial16AA4 alone.
class Gui : public FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        GUI_Init();
        GUI_SetFont(&GUI_FontArial16AA4);
        GUI_Clear();
    }

    void fill_screen(uint32_t bgr)
    {
        // GUI_Clear paints in the background colour, so that colour is swapped for the call and
        // put back; the text drawn next still gets its own cell colour. The clip rectangle applies
        // here too: with one set, only its inside is filled, so lift it first when the whole
        // screen is meant.
        uint32_t old = GUI_GetBkColor();
        GUI_SetBkColor(bgr);
        GUI_Clear();
        GUI_SetBkColor(old);
    }
};

// ---------------------------------------------------------------------------
// Colours and state

TEST_F(Gui, Color2IndexTakesTheTopBitsOfEachChannel)
{
    // The low three bits of red and blue and the low two of green are dropped without rounding:
    // 0x070307 becomes 0, while 0x080408 sets the lowest bit of each field. For 0x123456, red 0x56
    // >> 3 is 10, green 0x34 >> 2 is 13 and blue 0x12 >> 3 is 2, which pack to 0x51A2.
    struct Case {
        uint32_t bgr;
        uint16_t index;
    } cases[] = {
        {BLACK, 0x0000}, {WHITE, 0xFFFF},    {RED, RED565},      {GREEN, GREEN565},
        {BLUE, BLUE565}, {0x070307, 0x0000}, {0x080408, 0x0821}, {0x123456, 0x51A2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LCD_L0_Color2Index(c.bgr), c.index) << std::hex << c.bgr;
        GUI_SetColor(c.bgr);
        // Inverting a channel and then cutting its low bits gives the inverse of the cut value, so
        // the background index must be the complement of the foreground one, for example 0xAE5D
        // against 0x51A2. This also shows that the two colours are held separately.
        GUI_SetBkColor(c.bgr ^ 0xFFFFFF);
        EXPECT_EQ(GUI_GetColor(), c.bgr);
        EXPECT_EQ(GUI_GetColorIndex(), c.index);
        EXPECT_EQ(GUI_GetBkColorIndex(), uint16_t(~c.index)) << std::hex << c.bgr;
    }
}

TEST_F(Gui, InitRestoresTheDefaults)
{
    // Each piece of state is moved off its default first; otherwise an item that GUI_Init forgot
    // to reset would pass unnoticed. New state in the kit needs a line here and a matching check
    // below.
    GUI_SetColor(RED);
    GUI_SetBkColor(BLUE);
    GUI_SetPenSize(7);
    GUI_SetLineStyle(2);
    GUI_SetDrawMode(GUI_DM_XOR);
    GUI_SetTextMode(GUI_TM_TRANS | GUI_TM_REV);
    GUI_SetTextAlign(GUI_TA_RIGHT | GUI_TA_BOTTOM);
    GUI_GotoXY(5, 6);
    GUI_SetLBorder(5);
    GUI_SetFont(&GUI_FontArial12AA4);
    GUI_UC_SetEncodeUTF8();
    GUI_RECT small = {1, 1, 2, 2};
    GUI_SetClipRect(&small);

    GUI_Init();
    EXPECT_EQ(GUI_GetColor(), BLACK);
    EXPECT_EQ(GUI_GetBkColor(), WHITE);
    EXPECT_EQ(GUI_GetPenSize(), 1);
    EXPECT_EQ(GUI_GetLineStyle(), 0);
    EXPECT_EQ(GUI_GetDrawMode(), GUI_DM_NORMAL);
    EXPECT_EQ(GUI_GetTextMode(), GUI_TM_NORMAL);
    EXPECT_EQ(GUI_GetTextAlign(), GUI_TA_LEFT | GUI_TA_TOP);
    EXPECT_EQ(GUI_GetDispPosX(), 0);
    EXPECT_EQ(GUI_GetDispPosY(), 0);
    // The border is read through its setter, which returns the value it replaces.
    EXPECT_EQ(GUI_SetLBorder(0), 0);
    EXPECT_NE(GUI_GetFont(), nullptr);
    EXPECT_FALSE(GUI_UC_IsEncodeUTF8());
    GUI_RECT clip;
    GUI_GetClipRect(&clip);
    EXPECT_EQ(clip.x0, 0);
    EXPECT_EQ(clip.y0, 0);
    // Clip corners are inclusive, so an 800 by 480 screen ends at 799 and 479.
    EXPECT_EQ(clip.x1, 799);
    EXPECT_EQ(clip.y1, 479);
    EXPECT_EQ(LCD_GetXSize(), 800);
    EXPECT_EQ(LCD_GetYSize(), 480);
}

TEST_F(Gui, ContextRestoresEveryPartOfTheState)
{
    GUI_RECT clip = {10, 20, 300, 400};
    // Values differ from the defaults on purpose: GUI_Init runs between save and restore, so a
    // value the context did not carry would come back as the default and fail.
    GUI_SetColor(RED);
    GUI_SetBkColor(BLUE);
    GUI_SetPenSize(3);
    GUI_SetLineStyle(1);
    GUI_SetDrawMode(GUI_DM_XOR);
    GUI_SetTextMode(GUI_TM_REV);
    GUI_SetTextAlign(GUI_TA_CENTER | GUI_TA_BASELINE);
    // A negative x must survive the round trip, since the cursor may stand left of the screen.
    GUI_GotoXY(-7, 123);
    GUI_SetLBorder(44);
    GUI_SetFont(&GUI_FontArial12AA4);
    GUI_SetClipRect(&clip);
    GUI_UC_SetEncodeUTF8();
    GUI_CONTEXT saved;
    GUI_SaveContext_(&saved);

    GUI_Init();
    // With the border at zero here, the 44 expected below can come only from the saved context.
    GUI_SetLBorder(0);
    GUI_RestoreContext(&saved);

    EXPECT_EQ(GUI_GetColor(), RED);
    EXPECT_EQ(GUI_GetBkColor(), BLUE);
    EXPECT_EQ(GUI_GetPenSize(), 3);
    EXPECT_EQ(GUI_GetLineStyle(), 1);
    EXPECT_EQ(GUI_GetDrawMode(), GUI_DM_XOR);
    EXPECT_EQ(GUI_GetTextMode(), GUI_TM_REV);
    EXPECT_EQ(GUI_GetTextAlign(), GUI_TA_CENTER | GUI_TA_BASELINE);
    EXPECT_EQ(GUI_GetDispPosX(), -7);
    EXPECT_EQ(GUI_GetDispPosY(), 123);
    EXPECT_EQ(GUI_SetLBorder(0), 44);
    EXPECT_EQ(GUI_GetFont(), &GUI_FontArial12AA4);
    EXPECT_TRUE(GUI_UC_IsEncodeUTF8());
    GUI_RECT got;
    GUI_GetClipRect(&got);
    EXPECT_EQ(got.x0, 10);
    EXPECT_EQ(got.y0, 20);
    EXPECT_EQ(got.x1, 300);
    EXPECT_EQ(got.y1, 400);
}

TEST_F(Gui, SettersReturnThePreviousValue)
{
    // Calls are paired so that the second returns what the first one set; this proves both the
    // return value and the store.
    EXPECT_EQ(GUI_SetDrawMode(GUI_DM_XOR), GUI_DM_NORMAL);
    EXPECT_EQ(GUI_SetDrawMode(GUI_DM_NORMAL), GUI_DM_XOR);
    EXPECT_EQ(GUI_SetTextMode(GUI_TM_TRANS), GUI_TM_NORMAL);
    EXPECT_EQ(GUI_SetTextMode(GUI_TM_NORMAL), GUI_TM_TRANS);
    EXPECT_EQ(GUI_SetTextAlign(GUI_TA_RIGHT), GUI_TA_LEFT);
    EXPECT_EQ(GUI_SetLBorder(12), 0);
    EXPECT_EQ(GUI_SetLBorder(0), 12);
    EXPECT_EQ(GUI_SetFont(&GUI_FontArial12AA4), &GUI_FontArial16AA4);
    // The refused call still returns the font in force, and the next line checks that it stayed in
    // force.
    EXPECT_EQ(GUI_SetFont(nullptr), &GUI_FontArial12AA4);
    EXPECT_EQ(GUI_GetFont(), &GUI_FontArial12AA4) << "a null font is refused";
}

// ---------------------------------------------------------------------------
// Pixels, rectangles and clipping

TEST_F(Gui, RawPixelsOutsideTheScreenAreIgnored)
{
    // In a row-major buffer (800, 0) has the same offset as (0, 1), so an unchecked write could
    // appear on the next row; the white check after the loop would find it. The INT_MIN and
    // INT_MAX points need the range test before any arithmetic on the coordinates.
    const int points[][2] = {
        {-1, 0},      {0, -1},     {800, 0}, {0, 480}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX},
        {INT_MIN, 0}, {0, INT_MAX}};
    for (const auto &p : points) {
        LCD_SetPixelIndex(p[0], p[1], 0x1234);
        // A read outside the screen gives 0, which is also black, so the value alone does not tell
        // the two apart.
        EXPECT_EQ(LCD_GetPixelIndex(p[0], p[1]), 0) << p[0] << "," << p[1];
    }
    EXPECT_EQ(changed(WHITE565).count, 0);

    LCD_SetPixelIndex(799, 479, 0x1234);
    EXPECT_EQ(LCD_GetPixelIndex(799, 479), 0x1234);
    EXPECT_EQ(board_lcd_framebuffer()[800 * 480 - 1], 0x1234) << "row-major, last pixel";
}

TEST_F(Gui, FillAndClearStayInsideTheScreen)
{
    // Corners are inclusive and may come in either order. The extreme values must be clipped
    // before a width is computed, as INT_MAX - INT_MIN does not fit an int. The fourth row leaves
    // the 5 by 5 corner from (795, 475) to (799, 479).
    struct Case {
        int x0, y0, x1, y1;
        Box expect;
    } cases[] = {
        {10, 20, 12, 25, box_of(10, 20, 12, 25)},
        {12, 25, 10, 20, box_of(10, 20, 12, 25)},   // corners reversed
        {-100, -100, 5, 5, box_of(0, 0, 5, 5)},
        {795, 475, INT_MAX, INT_MAX, box_of(795, 475, 799, 479)},
        {INT_MAX, INT_MAX, 795, 475, box_of(795, 475, 799, 479)},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, box_of(0, 0, 799, 479)},
        {INT_MIN, 5, -1, 5, Box{}},   // left of the screen
        {800, 0, 900, 10, Box{}},   // right of it
        {0, 480, 10, INT_MAX, Box{}},   // below it
        {INT_MAX, INT_MIN, INT_MAX, INT_MIN, Box{}},
        {0, 0, 0, 0, box_of(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1);
        GUI_SetColor(RED);
        GUI_Clear();
        GUI_FillRect(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(changed(WHITE565), c.expect) << "fill";
        // The first count holds the pixels that are not white, the second those that are not red.
        // A pixel of a third colour would be in both, so the sum equals the screen's 384000 pixels
        // only when there is none.
        EXPECT_EQ(changed(WHITE565).count + changed(RED565).count, 800L * 480)
            << "only red and white";

        // The screen goes black so that the white painted by GUI_ClearRect stands out. fill_screen
        // puts the white background back, which the GUI_Clear of the next pass relies on.
        fill_screen(BLACK);
        GUI_ClearRect(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(changed(BLACK565), c.expect) << "clear";
    }
}

TEST_F(Gui, EveryPrimitiveHonoursTheClipRectangle)
{
    // The clip is 100 by 100 pixels with both edges included: column 199 and row 149 still take
    // paint, 200 and 150 do not. The single pixels below probe exactly these borders.
    GUI_RECT clip = {100, 50, 199, 149};
    GUI_SetClipRect(&clip);
    GUI_SetColor(RED);
    GUI_FillRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(changed(WHITE565), box_of(100, 50, 199, 149));

    GUI_SetBkColor(BLUE);
    GUI_Clear();
    EXPECT_EQ(changed(WHITE565), box_of(100, 50, 199, 149));
    EXPECT_EQ(LCD_GetPixelIndex(150, 100), BLUE565);

    GUI_SetColor(BLACK);
    GUI_DrawPixel(99, 100);
    GUI_DrawPixel(200, 100);
    GUI_DrawPixel(150, 150);
    GUI_DrawPixel(150, 149);
    EXPECT_EQ(changed(WHITE565), box_of(100, 50, 199, 149));
    EXPECT_EQ(LCD_GetPixelIndex(150, 149), BLACK565);

    GUI_SetBkColor(WHITE);
    // Ten characters of 21 pixels run from x 90 to 299, and 25 rows from y 140 to 164. The inside
    // of the clip is still partly blue, so x0 stays 100, and black ink beyond an edge would widen
    // the box.
    GUI_DispStringAt("WWWWWWWWWW", 90, 140);   // crosses the clip's left, right and bottom
    EXPECT_EQ(changed(WHITE565).x0, 100);
    EXPECT_LE(changed(WHITE565).x1, 199);
    EXPECT_LE(changed(WHITE565).y1, 149);

    LCD_SetPixelIndex(0, 0, RED565);   // raw access ignores the clip
    EXPECT_EQ(LCD_GetPixelIndex(0, 0), RED565);

    // The clip rectangle never reaches past the screen, and can be empty.
    GUI_RECT wide = {INT_MIN, -5, INT_MAX, 10000}, got;
    GUI_SetClipRect(&wide);
    GUI_GetClipRect(&got);
    EXPECT_EQ(got.x0, 0);
    EXPECT_EQ(got.y0, 0);
    EXPECT_EQ(got.x1, 799);
    EXPECT_EQ(got.y1, 479);
    // This rectangle lies wholly right of the screen, so the clip becomes empty and GUI_Clear must
    // paint nothing; the red pixel at (0, 0) is the witness.
    GUI_RECT off = {900, 0, 1000, 10};
    GUI_SetClipRect(&off);
    GUI_Clear();
    EXPECT_EQ(LCD_GetPixelIndex(0, 0), RED565);
    // A null rectangle opens the clip to the whole screen again, so this clear also removes the
    // red pixel.
    GUI_SetClipRect(nullptr);
    GUI_Clear();
    EXPECT_EQ(changed(WHITE565).count, 0);
}

TEST_F(Gui, XorDrawModeInvertsPixels)
{
    LCD_SetPixelIndex(5, 5, 0x1234);
    // Red is set to show that XOR does not use the foreground colour: the pixel becomes 0x1234 ^
    // 0xFFFF = 0xEDCB, a plain inversion of its 16 bits.
    GUI_SetColor(RED);
    GUI_SetDrawMode(GUI_DM_XOR);
    GUI_DrawPixel(5, 5);
    EXPECT_EQ(LCD_GetPixelIndex(5, 5), 0xEDCB);

    GUI_FillRect(10, 10, 19, 19);
    // One pixel from the first step plus the 10 by 10 square.
    EXPECT_EQ(changed(WHITE565).count, 1 + 100);
    EXPECT_EQ(LCD_GetPixelIndex(10, 10), BLACK565);
    // The same square with its corners reversed; each pixel must be inverted exactly once, or the
    // two fills would not cancel.
    GUI_FillRect(19, 19, 10, 10);
    EXPECT_EQ(changed(WHITE565).count, 1) << "a second XOR fill undoes the first";

    // Clearing paints the background whatever the draw mode.
    GUI_SetBkColor(BLUE);
    GUI_ClearRect(0, 0, 9, 9);
    EXPECT_EQ(LCD_GetPixelIndex(5, 5), BLUE565);
    GUI_Clear();
    EXPECT_EQ(changed(BLUE565).count, 0);

    GUI_SetDrawMode(GUI_DM_NORMAL);
    GUI_DrawPixel(1, 1);
    EXPECT_EQ(LCD_GetPixelIndex(1, 1), RED565);
}

// ---------------------------------------------------------------------------
// Text layout

TEST_F(Gui, TextAdvancesTheCursorAndBreaksLines)
{
    // Widths add up by advance: "0W" ends at 100 + 12 + 21 = 133. A line feed returns to the
    // border, not to the starting x, so "0\nW" ends at 30 + 21 = 51, one line of 25 lower. The
    // empty string must leave the cursor alone.
    struct Case {
        const char *text;
        int x, y;   // cursor afterwards, text started at (100, 50), border 30
    } cases[] = {
        {"0W", 100 + ADV0 + ADVW, 50},
        {"0\nW", 30 + ADVW, 50 + LINE16},
        {"0\r\nW", 30 + ADVW, 50 + LINE16},   // CR LF is one line feed
        {"0\rW", 30 + ADVW, 50},   // CR: back, not down
        {"\n\n", 30, 50 + 2 * LINE16},
        {"0\x01W\x80\x9F", 100 + ADV0 + ADVW, 50},   // missing characters take no room
        {"", 100, 50},
    };
    for (const Case &c : cases) {
        // Border and cursor are set on each pass, because the string before has moved the cursor.
        GUI_SetLBorder(30);
        GUI_GotoXY(100, 50);
        GUI_DispString(c.text);
        EXPECT_EQ(GUI_GetDispPosX(), c.x) << testing::PrintToString(c.text);
        EXPECT_EQ(GUI_GetDispPosY(), c.y) << testing::PrintToString(c.text);
    }

    GUI_GotoXY(100, 50);
    // The call must act as a line feed in a string does: x to the border, y one line down.
    GUI_DispNextLine();
    EXPECT_EQ(GUI_GetDispPosX(), 30);
    EXPECT_EQ(GUI_GetDispPosY(), 50 + LINE16);

    GUI_DispStringAt("W", 200, 300);
    EXPECT_EQ(GUI_GetDispPosX(), 200 + ADVW);
    EXPECT_EQ(GUI_GetDispPosY(), 300);
    // A null string counts as empty: no drawing and no cursor movement.
    GUI_DispString(nullptr);
    EXPECT_EQ(GUI_GetDispPosX(), 200 + ADVW);
}

TEST_F(Gui, MissingCharactersDrawNothing)
{
    GUI_DispStringAt("0W", 100, 50);
    GUI_DispStringAt("0\x01\x80W\x9F", 100, 150);
    // Both rectangles start 10 pixels left of the text and reach past its end at x 133, so a
    // shifted W or stray marks from the missing characters would make the masks differ.
    EXPECT_EQ(mask(90, 50, 150, 50 + LINE16 - 1, WHITE565),
              mask(90, 150, 150, 150 + LINE16 - 1, WHITE565));
}

TEST_F(Gui, AlignmentPlacesTheCellAndResetsToLeft)
{
    // "0W" is 33 wide and 25 high; the cell shows in blue on the white screen.
    const int w = ADV0 + ADVW;
    // With a width of 33 and a height of 25, halves round down: centring starts the cell at 400 -
    // 16 = 384, and vertical centring puts its top at 100 - 12 = 88.
    struct Case {
        int align;
        int x0, y0;   // cell's top left for text anchored at (400, 100)
    } cases[] = {
        {GUI_TA_LEFT | GUI_TA_TOP, 400, 100},
        {GUI_TA_RIGHT | GUI_TA_TOP, 400 - w, 100},
        {GUI_TA_CENTER | GUI_TA_TOP, 400 - w / 2, 100},
        {GUI_TA_LEFT | GUI_TA_BASELINE, 400, 100 - BASE16},
        {GUI_TA_LEFT | GUI_TA_BOTTOM, 400, 100 - LINE16},
        {GUI_TA_RIGHT | GUI_TA_VCENTER, 400 - w, 100 - LINE16 / 2},
    };
    GUI_SetBkColor(BLUE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.align);
        fill_screen(WHITE);
        // Alignment has to be set before each string, as drawing resets the horizontal part to
        // left.
        GUI_SetTextAlign(c.align);
        GUI_DispStringAt("0W", 400, 100);
        EXPECT_EQ(GUI_GetTextAlign(), c.align & GUI_TA_VMASK)
            << "horizontal back to left, vertical kept";
        // Alignment moves the cell, not the line: the cursor's x ends at the cell's right edge,
        // but its y stays at the anchor even when the cell is drawn above it.
        EXPECT_EQ(GUI_GetDispPosX(), c.x0 + w);
        EXPECT_EQ(GUI_GetDispPosY(), 100);
        // Corners of the cell carry no ink in "0W"; just outside them is untouched.
        int x1 = c.x0 + w - 1, y1 = c.y0 + LINE16 - 1;
        EXPECT_EQ(LCD_GetPixelIndex(c.x0, c.y0), BLUE565);
        EXPECT_EQ(LCD_GetPixelIndex(x1, y1), BLUE565);
        EXPECT_EQ(LCD_GetPixelIndex(c.x0 - 1, c.y0), WHITE565);
        EXPECT_EQ(LCD_GetPixelIndex(x1 + 1, y1), WHITE565);
        EXPECT_EQ(LCD_GetPixelIndex(c.x0, c.y0 - 1), WHITE565);
        EXPECT_EQ(LCD_GetPixelIndex(x1, y1 + 1), WHITE565);
    }
}

TEST_F(Gui, AlignedLinesHangOnTheStartingX)
{
    // The border is placed far from the text so that a line break which wrongly used it would move
    // the ink to x 10. For right-aligned and centred text, the break returns to the starting x
    // instead.
    GUI_SetLBorder(10);
    GUI_SetTextAlign(GUI_TA_RIGHT);
    GUI_DispStringAt("0\nW", 400, 100);
    EXPECT_EQ(GUI_GetDispPosX(), 400) << "the second line ends at x as well";
    EXPECT_EQ(GUI_GetDispPosY(), 100 + LINE16);
    Box ink = changed(WHITE565);
    // The margins of 3 and 2 pixels allow for ink that overhangs the advance.
    EXPECT_GT(ink.x0, 400 - ADVW - 3);
    EXPECT_LT(ink.x1, 400 + 2);

    GUI_SetTextAlign(GUI_TA_CENTER);
    GUI_DispStringAt("W\r0", 400, 200);
    // After the carriage return the "0" is centred on 400 by itself: it starts at 400 - 6 = 394
    // and leaves the cursor at 406, on the same row.
    EXPECT_EQ(GUI_GetDispPosX(), 400 - ADV0 / 2 + ADV0);
    EXPECT_EQ(GUI_GetDispPosY(), 200);
}

TEST_F(Gui, GlyphInkStandsOnTheBaseline)
{
    struct Case {
        const GUI_FONT *font;
        int baseline, line;
    } cases[] = {{&GUI_FontArial12AA4, 15, 18}, {&GUI_FontArial16AA4, BASE16, LINE16}};
    for (const Case &c : cases) {
        GUI_SetFont(c.font);
        GUI_Clear();
        GUI_DispStringAt("H", 100, 100);
        Box h = changed(WHITE565);
        // The baseline counts the rows above it, so the lowest ink row of "H" is one less: for the
        // 16 px font, 100 + 20 - 1 = 119.
        EXPECT_EQ(h.y1, 100 + c.baseline - 1) << "top aligned";
        EXPECT_GT(h.y0, 100);

        GUI_Clear();
        GUI_SetTextAlign(GUI_TA_BASELINE);
        GUI_DispStringAt("H", 100, 300);
        EXPECT_EQ(changed(WHITE565).y1, 299) << "baseline aligned";
        // The vertical alignment outlasts a string, so it must be put back by hand before the
        // descender check and the next font.
        GUI_SetTextAlign(GUI_TA_TOP);

        GUI_Clear();
        GUI_DispStringAt("gjpqy", 100, 100);
        Box desc = changed(WHITE565);
        EXPECT_GT(desc.y1, 100 + c.baseline) << "descenders go below it";
        EXPECT_LT(desc.y1, 100 + c.line) << "and stay in the cell";
    }
}

TEST_F(Gui, TextModesPaintTheSameInk)
{
    // Compared over the cell: outside it the modes differ by design.
    const char *text = "0Wg";
    // The cell is measured with the current font, so the rectangle fits the text exactly; the - 1
    // makes the corners inclusive.
    const int x = 200, y = 100, x1 = x + GUI_GetStringDistX(text) - 1, y1 = y + LINE16 - 1;

    GUI_SetColor(BLACK);
    GUI_SetBkColor(WHITE);
    GUI_DispStringAt(text, x, y);
    // This mask of black text on white is the reference; the later modes are compared with it,
    // each against the colour its own cell or screen has.
    std::vector<bool> ink = mask(x, y, x1, y1, WHITE565);
    long inked = 0, partial = 0;
    for (int yy = y; yy <= y1; yy++)
        for (int xx = x; xx <= x1; xx++) {
            uint16_t p = LCD_GetPixelIndex(xx, yy);
            inked += p != WHITE565;
            partial += p != WHITE565 && p != BLACK565;
        }
    // Stops here if almost nothing was drawn, since comparing blank masks below would prove
    // nothing.
    ASSERT_GT(inked, 50);
    EXPECT_GT(partial, 10) << "anti-aliased edges blend foreground and background";

    // Reverse: the same ink in the background colour on a foreground cell.
    GUI_Clear();
    GUI_SetTextMode(GUI_TM_REV);
    GUI_DispStringAt(text, x, y);
    EXPECT_EQ(LCD_GetPixelIndex(x, y), BLACK565);
    EXPECT_EQ(mask(x, y, x1, y1, BLACK565), ink) << "reverse";

    // Normal mode paints the cell over what was there; transparent leaves it
    // between the glyph pixels and blends the edges with it.
    GUI_SetTextMode(GUI_TM_NORMAL);
    fill_screen(GREEN);
    GUI_DispStringAt(text, x, y);
    EXPECT_EQ(LCD_GetPixelIndex(x, y), WHITE565);
    EXPECT_EQ(mask(x, y, x1, y1, WHITE565), ink) << "normal over green";

    fill_screen(GREEN);
    GUI_SetTextMode(GUI_TM_TRANS);
    GUI_DispStringAt(text, x, y);
    EXPECT_EQ(mask(x, y, x1, y1, GREEN565), ink) << "transparent";
    for (int yy = y; yy <= y1; yy++)
        for (int xx = x; xx <= x1; xx++) {
            uint16_t p = LCD_GetPixelIndex(xx, yy);
            // Black blended with green has neither red nor blue. Had the edges been blended with
            // the white background colour instead of the screen, those bits would be set.
            EXPECT_EQ(p & (RED565 | BLUE565), 0)
                << "black over green blends to dark green at " << xx << "," << yy;
        }

    // XOR: glyph pixels inverted, no cell; twice leaves the screen as it was.
    GUI_SetBkColor(BLUE);
    GUI_SetTextMode(GUI_TM_XOR);
    fill_screen(WHITE);
    GUI_DispStringAt(text, x, y);
    Box once = changed(WHITE565);
    EXPECT_GT(once.count, 30);
    EXPECT_EQ(once.count + changed(BLACK565).count, 800L * 480)
        << "white inverted is black, and no cell";
    GUI_DispStringAt(text, x, y);
    EXPECT_EQ(changed(WHITE565).count, 0);
}

TEST_F(Gui, InkOverhangingTheAdvanceIsKept)
{
    // Glyphs whose ink sticks out left of the pen or right of the advance.
    int left = 0, right = 0;
    // Takes the first glyph of each kind and stops once both are found, so the test does not
    // depend on particular letters. Ink is measured from the pen: it overhangs on the left when x0
    // is negative, on the right when x0 + width passes the advance.
    for (uint32_t c = 0x21; c <= 0xFF && !(left && right); c++) {
        GUI_GLYPH_INFO g;
        if (!GUI_FONT_GetGlyph(&GUI_FontArial16AA4, c, &g))
            continue;
        if (!left && g.x0 < 0)
            left = int(c);
        if (!right && g.x0 + g.width > g.advance)
            right = int(c);
    }
    ASSERT_TRUE(left && right) << "the font has overhanging glyphs";
    // The order matters: the first glyph overhangs the start of the text, the right- and
    // left-hanging ones meet in the middle, and the last sticks out past the end.
    const char text[] = {char(left), char(right), char(left), 'H', char(right), 0};

    // Drawn in one go: not clipped to the advance, not wiped by the next cell.
    fill_screen(GREEN);
    GUI_SetTextAlign(GUI_TA_LEFT);
    GUI_DispStringAt(text, 300, 200);
    // The final cursor gives the end of the cells, needed below to clear the same area by hand.
    int end = GUI_GetDispPosX();
    std::vector<uint16_t> whole = snapshot();

    // The same as the cells cleared first and the glyphs laid over them.
    fill_screen(GREEN);
    GUI_ClearRect(300, 200, end - 1, 200 + LINE16 - 1);
    GUI_SetTextMode(GUI_TM_TRANS);
    GUI_DispStringAt(text, 300, 200);
    // Whole colours are compared, not just the ink, so overhanging edges must blend with the green
    // outside the cells and with the white inside them in both drawings.
    EXPECT_TRUE(snapshot() == whole);

    bool leftInk = false;
    // Column 299 lies just outside the first cell, so a pixel there that is not green can only be
    // ink.
    for (int y = 200; y < 200 + LINE16; y++)
        leftInk |= LCD_GetPixelIndex(299, y) != GREEN565;
    EXPECT_TRUE(leftInk) << "ink left of the text's start";
}

// Glyph rows go several pixels at a time where the clip leaves them whole
// and pixel by pixel where it cuts them: wherever the cut falls, in every
// mode and in both kinds of font, a clipped text is the unclipped one inside
// the clip and nothing outside it.
TEST_F(Gui, GlyphsCutByTheClipKeepTheirPixels)
{
    const char *text = "W@g0";
    const GUI_FONT *fonts[] = {&GUI_FontMono48, &GUI_FontArial16AA4};   // 1-bit, 4-bit
    const int modes[] = {GUI_TM_NORMAL, GUI_TM_TRANS, GUI_TM_XOR};
    const int x = 101, y = 100;
    // Pixels are read straight from the buffer as y * 800 + x, which relies on the 800 pixel row.
    const uint16_t *fb = board_lcd_framebuffer();
    for (const GUI_FONT *font : fonts)
        for (int mode : modes) {
            SCOPED_TRACE(testing::Message() << font->ydist << " px, mode " << mode);
            GUI_SetFont(font);
            GUI_SetTextMode(mode);
            GUI_SetColor(BLACK);
            GUI_SetBkColor(WHITE);
            const int w = GUI_GetStringDistX(text), h = GUI_GetFontDistY();
            // The previous pass leaves its last clip in place; without this the reference picture
            // would itself be cut.
            GUI_SetClipRect(nullptr);
            fill_screen(GREEN);
            GUI_DispStringAt(text, x, y);
            // A copy is needed, because the buffer is overwritten by each cut below.
            std::vector<uint16_t> whole(fb, fb + 800 * 480);
            long inked = 0;
            for (uint16_t p : whole)
                inked += p != GREEN565;
            ASSERT_GT(inked, 100);
            for (int cut = 0; cut < 10; cut++) {
                // The left, top and bottom edges move in by one pixel per step and the right edge
                // by two, so the sides are cut at different places in the glyphs. For Mono48 the
                // text is 168 by 83, and cut 9 leaves x 110 to 250 and y 109 to 173.
                GUI_RECT clip = {x + cut, y + cut, x + w - 1 - 2 * cut, y + h - 1 - cut};
                GUI_SetClipRect(nullptr);
                // The fill must come before the clip is set, so that the area outside it is green
                // as well and stray pixels there are counted.
                fill_screen(GREEN);
                GUI_SetClipRect(&clip);
                GUI_DispStringAt(text, x, y);
                long wrong = 0;
                for (int yy = 0; yy < 480; yy++)
                    for (int xx = 0; xx < 800; xx++) {
                        bool in = xx >= clip.x0 && xx <= clip.x1 && yy >= clip.y0 && yy <= clip.y1;
                        // Mismatches are counted and checked once per cut, so a failure gives one
                        // message instead of one for each pixel.
                        wrong += fb[yy * 800 + xx] != (in ? whole[yy * 800 + xx] : GREEN565);
                    }
                EXPECT_EQ(wrong, 0) << "cut " << cut;
            }
        }
    GUI_SetClipRect(nullptr);
}

TEST_F(Gui, TextFarOffTheScreenIsSafe)
{
    struct Case {
        int x, y, align;
    } cases[] = {
        {INT_MAX - 5, INT_MAX - 5, GUI_TA_LEFT},
        {INT_MIN, INT_MIN, GUI_TA_RIGHT | GUI_TA_BOTTOM},
        {INT_MIN + 3, 100, GUI_TA_CENTER | GUI_TA_VCENTER},
        {100, INT_MIN + 3, GUI_TA_LEFT | GUI_TA_BASELINE},
    };
    for (const Case &c : cases) {
        // The border is put at the same far x, so that the lines after a break start near the
        // limit too. Adding an advance or subtracting a width or height must not overflow there,
        // or the text could wrap round onto the screen.
        GUI_SetLBorder(c.x);
        GUI_SetTextAlign(c.align);
        GUI_DispStringAt("WWW\nWW\rW\n", c.x, c.y);
        GUI_DispNextLine();
    }
    EXPECT_EQ(changed(WHITE565).count, 0);
    GUI_SetLBorder(0);
    GUI_GotoXY(INT_MAX - 5, INT_MAX - 5);
    // The line feed would add 25 to INT_MAX - 5; the cursor stops at INT_MAX instead.
    GUI_DispString("WW\n");
    EXPECT_EQ(GUI_GetDispPosY(), INT_MAX) << "the cursor saturates";

    // Partly on the screen: drawn up to its edges.
    GUI_SetTextAlign(GUI_TA_LEFT | GUI_TA_TOP);
    // Four characters take 84 pixels: this text shows only its first 20 columns and 10 rows, and
    // the next loses its first 30 columns and 10 rows. Together their ink must touch both side
    // edges.
    GUI_DispStringAt("WWWW", 780, 470);
    GUI_DispStringAt("WWWW", -30, -10);
    Box b = changed(WHITE565);
    EXPECT_GT(b.count, 0);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 799);
}

TEST_F(Gui, DecimalsArePaddedAfterTheSign)
{
    // The length is a minimum that includes the sign: -42 in 5 gives "-0042", with three zeros for
    // 42 but two here. Longer numbers are not cut. INT32_MIN needs care, as its magnitude does not
    // fit an int32_t.
    struct Case {
        int32_t v;
        uint8_t len;
        const char *shown;
    } cases[] = {
        {0, 0, "0"},       {7, 1, "7"},     {42, 5, "00042"},
        {-42, 5, "-0042"}, {123, 2, "123"}, {INT32_MIN, 3, "-2147483648"},
    };
    for (const Case &c : cases) {
        GUI_Clear();
        GUI_GotoXY(10, 10);
        GUI_DispDec(c.v, c.len);
        // The cursor is saved before the expected text is drawn in a second row; equal end
        // positions and equal masks then mean the same characters.
        int x = GUI_GetDispPosX();
        GUI_DispStringAt(c.shown, 10, 100);
        EXPECT_EQ(x, GUI_GetDispPosX()) << c.shown;
        EXPECT_EQ(mask(0, 10, 300, 10 + LINE16 - 1, WHITE565),
                  mask(0, 100, 300, 100 + LINE16 - 1, WHITE565))
            << c.shown;
    }
}

TEST_F(Gui, Utf8SwitchDecodesMultiByteCharacters)
{
    const int e_acute = GUI_GetCharDistX(0xE9), a_tilde = GUI_GetCharDistX(0xC3),
              copy = GUI_GetCharDistX(0xA9);
    // A missing character has no width, so a non-zero product shows that the font has all three;
    // otherwise the cases below could not tell one decoding from another.
    ASSERT_GT(e_acute * a_tilde * copy, 0);
    // Stray continuation bytes such as 0x80 have no glyph and add no width, so the overlong case
    // measures just its 0xE0 and the last case just "0" and 0xE2. The three-byte character is
    // decoded whole and then found missing, hence 0 and not the width of 0xE2.
    struct Case {
        bool utf8;
        const char *text;
        int advance;
    } cases[] = {
        {false, "\xC3\xA9", a_tilde + copy},
        {true, "\xC3\xA9", e_acute},
        {true, "\xC3", a_tilde},   // cut short: taken as one Latin-1 byte
        {true, "\xC3W", a_tilde + ADVW},
        {true, "\xE0\x80\x80", GUI_GetCharDistX(0xE0)},   // overlong: bytes one by one
        {true, "\xE2\x82\xAC", 0},   // a character beyond the font
        {true, "0\xE2\x80", ADV0 + GUI_GetCharDistX(0xE2)},
    };
    for (const Case &c : cases) {
        if (c.utf8)
            GUI_UC_SetEncodeUTF8();
        else
            GUI_UC_SetEncodeNone();
        // Starting at x 0 makes the final cursor equal to the text's width.
        GUI_DispStringAt(c.text, 0, 0);
        EXPECT_EQ(GUI_GetDispPosX(), c.advance)
            << testing::PrintToString(c.text) << " utf8=" << c.utf8;
        // Measuring must decode exactly as drawing does, or aligned text would be misplaced.
        EXPECT_EQ(GUI_GetStringDistX(c.text), c.advance);
    }
}

// ---------------------------------------------------------------------------
// Fonts

TEST(GuiFonts, BuiltInFontsHaveTheTableMetrics)
{
    // No fixture is needed, as glyph lookups take the font as an argument and nothing is drawn.
    struct Row {
        const GUI_FONT *font;
        const char *name;
        int bpp, line, baseline, adv0, advW, advI;
    } rows[] = {
        {&GUI_FontArial12AA4, "Arial12AA4", 4, 18, 15, 9, 15, 4},
        {&GUI_FontArial16AA4, "Arial16AA4", 4, 25, 20, 12, 21, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.font->bpp, r.bpp);
        EXPECT_EQ(r.font->ydist, r.line);
        EXPECT_EQ(r.font->ysize, r.line);
        EXPECT_EQ(r.font->baseline, r.baseline);
        GUI_GLYPH_INFO g;
        ASSERT_TRUE(GUI_FONT_GetGlyph(r.font, '0', &g));
        EXPECT_EQ(g.advance, r.adv0);
        ASSERT_TRUE(GUI_FONT_GetGlyph(r.font, 'W', &g));
        EXPECT_EQ(g.advance, r.advW);
        ASSERT_TRUE(GUI_FONT_GetGlyph(r.font, 'i', &g));
        EXPECT_EQ(g.advance, r.advI);
        for (uint32_t c = 0x20; c <= 0xFF; c++) {
            // Codes 0x80 to 0x9F are expected to be missing, so the loop checks the gap between
            // the ranges as well as the ranges.
            bool want = (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
            if (c == 0x7F)
                continue;   // in the range, but faces may lack it
            EXPECT_EQ(GUI_FONT_GetGlyph(r.font, c, &g), want ? 1 : 0) << std::hex << c;
        }
    }
}

// A two-character user font: 'A' 3 pixels wide with advance 4, 'B' 2 wide with
// advance 3; 4 glyph rows in a line distance of 6.
std::vector<uint8_t> guip_font()
{
    // Multi-byte numbers are stored low byte first. These 20 bytes are the header, ending in the
    // first and last character code of the range.
    std::vector<uint8_t> d = {'G', 'U', 'I', 'P', 4, 0, 6,   0, 3,   0,
                              2,   0,   3,   0,   1, 0, 'A', 0, 'B', 0};
    // Must be computed while `d` holds only the header: 20 bytes plus two 12-byte glyph records
    // put the first row of 'A' at offset 44 and of 'B' at 48. Both fit one byte, so the upper
    // offset bytes in the records are zero.
    const uint32_t rows = uint32_t(d.size()) + 2 * 12;
    const uint8_t recs[] = {3, 0, 4, 0, 1, 0, 0, 0, uint8_t(rows),     0, 0, 0,
                            2, 0, 3, 0, 1, 0, 0, 0, uint8_t(rows + 4), 0, 0, 0};
    d.insert(d.end(), recs, recs + sizeof recs);
    // One byte per row, leftmost pixel in the top bit: 0xA0 is 1010 0000, shown as "#.#".
    const uint8_t bits[] = {0x40, 0xA0, 0xE0, 0xA0,   // A: .#. #.# ### #.#
                            0xC0, 0x80, 0xC0, 0x40};   // B: ##  #.  ##  .#
    d.insert(d.end(), bits, bits + sizeof bits);
    return d;
}

TEST_F(Gui, UserFontsAreReadInPlace)
{
    // The buffer must outlive each use of the font and stay unchanged, so the damaged variant
    // below is made from a copy.
    std::vector<uint8_t> data = guip_font();
    GUI_FONT font;
    ASSERT_EQ(GUI_SIF_CreateFont(data.data(), uint32_t(data.size()), &font), 1);
    EXPECT_EQ(font.ydist, 6);
    EXPECT_EQ(font.baseline, 3);
    // The module keeps this pointer, so the local font has to live as long as text is drawn with
    // it.
    GUI_SetFont(&font);
    fill_screen(GREEN);
    GUI_SetLBorder(10);
    GUI_DispStringAt("AxB\nB", 10, 20);
    // The missing 'x' takes no room, so the first line is 4 + 3 = 7 pixels wide; the second starts
    // at the border and holds one 'B'.
    EXPECT_EQ(GUI_GetDispPosX(), 10 + 3);
    EXPECT_EQ(GUI_GetDispPosY(), 20 + 6);

    const char *expect[] = {
        ".#..##.",   // the first line: A, then B; rows 4 and 5 are cell only
        "#.#.#..", "###.##.", "#.#..#.", ".......", ".......",
    };
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 7; x++) {
            // A 1-bit font has no blended edges, so each cell pixel is exactly the foreground or
            // the background colour.
            uint16_t want = expect[y][x] == '#' ? BLACK565 : WHITE565;
            EXPECT_EQ(LCD_GetPixelIndex(10 + x, 20 + y), want) << x << "," << y;
        }
    EXPECT_EQ(LCD_GetPixelIndex(17, 20), GREEN565) << "the cell ends with the last advance";
    EXPECT_EQ(LCD_GetPixelIndex(10, 26), BLACK565) << "second line";

    // Data that is not a user font, or that is cut short, is refused or its
    // characters are missing; nothing is read past the given size.
    GUI_FONT other = font;
    std::vector<uint8_t> bad = data;
    bad[3] = 'X';
    EXPECT_EQ(GUI_SIF_CreateFont(bad.data(), uint32_t(bad.size()), &other), 0);
    // 15 bytes end inside the header; 18 bytes hold the first code of the range but not the last.
    EXPECT_EQ(GUI_SIF_CreateFont(data.data(), 15, &other), 0);
    EXPECT_EQ(GUI_SIF_CreateFont(data.data(), 18, &other), 0) << "ranges past the end";
    // Dropping one byte removes only the last row of 'B'. The font is still accepted, because
    // glyph rows are checked when a glyph is looked up: 'A' ends at offset 47 and is found, while
    // 'B' needs offset 51 and is missing.
    ASSERT_EQ(GUI_SIF_CreateFont(data.data(), uint32_t(data.size()) - 1, &other), 1);
    GUI_GLYPH_INFO g;
    EXPECT_EQ(GUI_FONT_GetGlyph(&other, 'A', &g), 1);
    EXPECT_EQ(GUI_FONT_GetGlyph(&other, 'B', &g), 0) << "its rows run past the end";
    EXPECT_EQ(GUI_FONT_GetGlyph(&other, 'C', &g), 0);
}

}   // namespace
