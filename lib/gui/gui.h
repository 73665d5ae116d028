// The graphics kit: shapes and text on the 800x480 RGB565 frame buffer.
//
// One global drawing state (colours, pen, modes, text cursor, font, clip
// rectangle). Colours are 24-bit 0xBBGGRR; pixels in the frame buffer are
// RGB565 "indexes". Every primitive is clipped to the clip rectangle and never
// touches memory outside the frame buffer, whatever the coordinates.
#pragma once

#include <cstdint>

#include "lib/gui/gui_font.h"

// Draw modes.
enum {
    GUI_DM_NORMAL = 0,
    GUI_DM_XOR = 1,   // pixels are inverted instead of painted
};

// Text modes (bits).
enum {
    GUI_TM_NORMAL = 0,   // glyph in the foreground colour on a background cell
    GUI_TM_XOR = 1,   // glyph pixels inverted, no cell
    GUI_TM_TRANS = 2,   // glyph pixels only, blended with what is beneath
    GUI_TM_REV = 4,   // foreground and background swapped
};

// Text alignment. Positions are pixel edges: right-aligned text ends just
// left of x, bottom-aligned text just above y, baseline-aligned text has its
// baseline between rows y-1 and y.
enum {
    GUI_TA_LEFT = 0,
    GUI_TA_RIGHT = 1,
    GUI_TA_CENTER = 2,
    GUI_TA_HMASK = 3,
    GUI_TA_TOP = 0,
    GUI_TA_BASELINE = 4,
    GUI_TA_BOTTOM = 8,
    GUI_TA_VCENTER = 12,
    GUI_TA_VMASK = 12,
};

// Character encodings of displayed text.
enum {
    GUI_ENC_NONE = 0,   // one byte per character (Latin-1)
    GUI_ENC_UTF8 = 1,
};

// A rectangle with inclusive corners; x0 > x1 or y0 > y1 is empty.
struct GUI_RECT {
    int x0, y0, x1, y1;
};

// A polygon vertex. Vertices sit on pixel centres.
typedef struct {
    int16_t x, y;
} GUI_POINT;

// The whole drawing state, as saved and restored by the firmware.
struct GUI_CONTEXT {
    uint32_t color;   // 0xBBGGRR
    uint32_t bkColor;
    uint8_t penSize;
    uint8_t lineStyle;
    uint8_t drawMode;
    uint8_t textMode;
    int textAlign;
    int dispPosX, dispPosY;   // text cursor
    int lBorder;   // x where new text lines start
    const GUI_FONT *font;
    GUI_RECT clipRect;   // always inside the screen
    uint8_t encoding;
};

// ---------------------------------------------------------------------------
// Start and state.

// Defaults: black on white, pen 1, line style 0, normal draw and text modes,
// left/top alignment, cursor and border at 0,0, one byte per character, the
// default font, no clipping but the screen. Then starts the display driver
// with the function GUI_SetLcdInit gave (800, 480, 16 bits per pixel).
void GUI_Init(void);
// The display driver's start-up, which the firmware provides (the panel's
// controller set-up); nullptr: none.
void GUI_SetLcdInit(void (*init)(int xsize, int ysize, int bpp));

void GUI_SaveContext_(GUI_CONTEXT *context);
void GUI_RestoreContext(const GUI_CONTEXT *context);

void GUI_SetColor(uint32_t bgr);
uint32_t GUI_GetColor(void);
void GUI_SetBkColor(uint32_t bgr);
uint32_t GUI_GetBkColor(void);
uint16_t LCD_L0_Color2Index(uint32_t bgr);   // RGB565: top 5/6/5 bits
uint32_t LCD_L0_Index2Color(uint16_t index);   // back to 0xBBGGRR, top bits repeated
uint16_t GUI_GetColorIndex(void);
uint16_t GUI_GetBkColorIndex(void);

uint8_t GUI_SetPenSize(uint8_t size);   // setters return the previous value
uint8_t GUI_GetPenSize(void);
uint8_t GUI_SetLineStyle(uint8_t style);
uint8_t GUI_GetLineStyle(void);
int GUI_SetDrawMode(int mode);
int GUI_GetDrawMode(void);

// Clip rectangle for every primitive (not for LCD_SetPixelIndex); null means
// the whole screen. It is intersected with the screen.
void GUI_SetClipRect(const GUI_RECT *rect);
void GUI_GetClipRect(GUI_RECT *rect);

// ---------------------------------------------------------------------------
// Screen and pixels.

int LCD_GetXSize(void);
int LCD_GetYSize(void);
// Raw frame buffer access: no draw mode, no clip rectangle, only the screen
// bounds (outside them a write does nothing and a read gives 0).
void LCD_SetPixelIndex(int x, int y, uint16_t index);
uint16_t LCD_GetPixelIndex(int x, int y);
// A block of xsize x ysize raw pixels to or from memory laid out with `stride`
// pixels per row (at least xsize), for saving and restoring screen areas. Only
// the screen bounds apply: pixels off the screen are skipped when writing and
// read as 0. Coordinates may be anywhere in the int range.
void LCD_WriteRect(int x0, int y0, int xsize, int ysize, const uint16_t *src, int stride);
void LCD_ReadRect(int x0, int y0, int xsize, int ysize, uint16_t *dest, int stride);

// ---------------------------------------------------------------------------
// Shapes, in the foreground colour and the draw mode.

void GUI_DrawPixel(int x, int y);
void GUI_FillRect(int x0, int y0, int x1, int y1);   // corners inclusive, any order
void GUI_ClearRect(int x0, int y0, int x1, int y1);   // background colour, always painted
void GUI_Clear(void);   // the screen; cursor to 0,0

// One pixel wide whatever the pen; ends inclusive, in any order.
void GUI_DrawHLine(int y, int x0, int x1);
void GUI_DrawVLine(int x, int y0, int y1);

// Lines and outlines take the pen size. Pen 0 and 1 draw Bresenham's pixels,
// both end points included. A wider pen draws every pixel whose centre lies
// within half the pen width of the segment: a band centred on the line with
// round caps, so polyline and outline corners close up without gaps. An even
// pen cannot be centred on a pixel; its band sits half a pixel up and left.
// In XOR mode every pixel a shape covers is inverted once, however its pieces
// overlap.
void GUI_DrawLine(int x0, int y0, int x1, int y1);
// The closed outline through the points moved by (x0, y0), the last point
// joined to the first.
void GUI_DrawPolygon(const GUI_POINT *points, int count, int x0, int y0);
// Fills the pixels whose centres lie inside the polygon (non-zero winding, so
// a self-crossing outline fills its overlaps too). A centre exactly on an edge
// belongs to the polygon to its right or below it: polygons sharing an edge
// never paint a pixel twice, and the right and bottom boundaries are left out
// (a rectangle (0,0)-(10,0)-(10,10)-(0,10) fills 10 x 10 pixels). Fewer than
// three points fill nothing.
void GUI_FillPolygon(const GUI_POINT *points, int count, int x0, int y0);
// dest[i] = src[i] turned by `angle` radians around (0,0), rounded to the
// nearest pixel; positive angles turn counter-clockwise on the screen, like
// GL_DrawArc. dest may be src.
void GUI_RotatePolygon(GUI_POINT *dest, const GUI_POINT *src, int count, float angle);

// Circles by the midpoint rule, one pixel wide whatever the pen; radius 0 is
// one pixel, a negative radius draws nothing. The filled circle covers the
// outline and everything inside it.
void GUI_DrawCircle(int x0, int y0, int r);
void GUI_FillCircle(int x0, int y0, int r);
// The same circles with the centre anywhere in 64 bits (only the rows inside
// the clip rectangle are worked out, so a far centre costs no more).
void GL_DrawCircle64(int64_t x0, int64_t y0, int32_t r);
void GL_FillCircle64(int64_t x0, int64_t y0, int32_t r);

// Part of the ellipse with radii rx, ry around (x0, y0), in the pen size:
// counter-clockwise from the smaller of the angles a0, a1 to the larger, in
// degrees (0 at 3 o'clock, 90 at 12), so their order does not matter; 360
// degrees or more is the whole ellipse. A negative radius draws nothing.
void GL_DrawArc(int x0, int y0, int rx, int ry, int a0, int a1);

// ---------------------------------------------------------------------------
// Text.

const GUI_FONT *GUI_SetFont(const GUI_FONT *font);   // returns the previous font
const GUI_FONT *GUI_GetFont(void);
int GUI_SetTextMode(int mode);
int GUI_GetTextMode(void);
int GUI_SetTextAlign(int align);
int GUI_GetTextAlign(void);

void GUI_GotoXY(int x, int y);
void GUI_GotoX(int x);
void GUI_GotoY(int y);
int GUI_GetDispPosX(void);
int GUI_GetDispPosY(void);
int GUI_SetLBorder(int x);   // returns the previous border

// Draws at the cursor and moves it past the text. '\n' starts a new line one
// line distance down, '\r' goes back without moving down; a new line starts at
// the left border, or for centred and right-aligned text at the x where the
// text started. Characters the font lacks are skipped. Afterwards the
// horizontal alignment is left again.
void GUI_DispString(const char *s);
void GUI_DispStringAt(const char *s, int x, int y);
void GUI_DispNextLine(void);
// v in decimal, at least len characters, zero-padded after any minus sign.
void GUI_DispDec(int32_t v, uint8_t len);

int GUI_GetCharDistX(uint16_t c);   // advance in the current font, 0 if missing
int GUI_GetStringDistX(const char *s);   // advance of the first line of s
int GUI_GetFontDistY(void);   // line distance of the current font

void GUI_UC_SetEncodeUTF8(void);
void GUI_UC_SetEncodeNone(void);
int GUI_UC_IsEncodeUTF8(void);

// ---------------------------------------------------------------------------
// Bitmaps. Pixels are copied as they are (no draw mode), clipped to the clip
// rectangle. Nothing is read past `bytes` of the data, whatever the sizes say.

// A drawing method: xsize x ysize pixels from `data` with their top-left at
// (x0, y0), each pixel drawn xMag x yMag times (0 counts as 1).
struct GUI_BITMAP_METHODS {
    void (*draw)(int x0, int y0, int xsize, int ysize, const uint8_t *data, uint32_t bytes,
                 int bytesPerLine, const void *palette, int xMag, int yMag);
};

// 16-bit RGB565 pixels, little-endian, rows top to bottom `bytesPerLine` apart.
extern const GUI_BITMAP_METHODS GUI_BitmapMethodsM565;
// Run-length RGB565: units of a count n (1-255) and one pixel for n copies, or
// 0, a count m (1-255) and m pixels as they are. Runs carry on from the end
// of a row into the next; decoding stops when every row is complete or the
// data ends (a cut unit draws nothing of itself).
extern const GUI_BITMAP_METHODS GUI_BitmapMethodsRLEM16;

struct GUI_BITMAP {
    uint16_t XSize;
    uint16_t YSize;
    uint16_t BytesPerLine;
    uint16_t BitsPerPixel;
    const uint8_t *pData;
    const void *pPal;   // the 16-bit methods take none
    const GUI_BITMAP_METHODS *pMethods;   // null: M565
    uint32_t dataSize;   // bytes readable at pData
};

// Draws with the bitmap's method; only 16-bit bitmaps are drawn.
void GUI_DrawBitmap(const GUI_BITMAP *bitmap, int x0, int y0);

// A Windows BMP file of `size` bytes in memory, its top-left at (x0, y0):
// 1, 4 and 8 bits with a palette, 16 bits (555, or any bit fields such as
// 565), 24 and 32 bits; bottom-up or top-down rows; no compression other than
// bit fields. Colours are reduced to RGB565 as LCD_L0_Color2Index does.
// Returns 0 when drawn; -1, with nothing drawn, for a file it cannot read
// whole: a short or lying header, sizes, offsets or palette count.
int GUI_BMP_Draw(const void *file, uint32_t size, int x0, int y0);

// The whole screen as a Windows BMP file (800x480, 16 bits per pixel with
// red in bits 14-10, green 9-5, blue 4-0, bottom row first), one byte at a
// time to `out` with `p` passed along.
typedef void GUI_CALLBACK_VOID_U8_P(uint8_t data, void *p);
void GUI_BMP_Serialize(GUI_CALLBACK_VOID_U8_P *out, void *p);
// One frame-buffer pixel as the serialiser writes it: each RGB565 channel
// widened to 8 bits and rounded to 5.
uint32_t GUI_BMP_PixelOf565(uint16_t c);
