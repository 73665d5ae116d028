// The firmware's part of the graphics state: the drawing origin and the
// copy of the text left border.
#pragma once

#include <cstdint>

extern int32_t Origin_X;
extern int32_t Origin_Y;
extern int32_t text_border;

void GUIDEMO_SetTextBorder(int32_t x);
int GUIDEMO_SetFont(const char *name);    // 1 = selected, 0 = no such font
void ZN_GDI_Save(int record);             // graphics state into GDIState[record]
