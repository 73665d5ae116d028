// Shapes at screen coordinates that may lie anywhere a host number plus the
// origin can reach, beyond the int range too. They hand the kit only what it
// can take: int coordinates, 16-bit polygon points.
#pragma once

#include <cstdint>

// A line in the pen size, from (x0,y0) to (x1,y1).
void ZN_Draw_Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// The rectangle outline (x0,y0) (x1,y0) (x1,y1) (x0,y1), in the pen size.
void ZN_Draw_RectOutline(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// The rectangle filled in the foreground colour; corners in any order.
void ZN_Fill_Rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// Every second pixel from x0 while below x1 on rows y0 and y1, and from y0
// while below y1 on columns x0 and x1, one pixel wide.
void ZN_Draw_DottedRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// A triangle, outlined in the pen size or filled.
void ZN_Draw_Triangle(const int64_t x[3], const int64_t y[3], bool filled);

// A circle of radius r about (x, y): its one-pixel outline or filled. A
// negative radius draws nothing.
void ZN_Draw_Circle(int64_t x, int64_t y, int32_t r, bool filled);
