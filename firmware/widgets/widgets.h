// Widgets: charts, level bars, sliders, meters and animations (chart.h,
// levelbar.h, slider.h, slider_circ.h, meter.h, animation.h).
#pragma once

#include <cstdint>

// Start-up and screen-clear hooks.
void ZN_Chart_Init(void);
void ZN_LevelBar_Init(void);
void ZN_Widgets_Clear(void);   // charts, level bars, linear and circular sliders
void handle_animation(void);   // the main loop's animation step, when one is due
void ZN_Animation_DeleteAll(void);   // stop and delete every animation

// Shared by the widget modules.

// The next blank-separated token of the definition line at *rest, cut off in
// place; *rest moves past it. nullptr when the line has no more tokens.
char *_ZN_Widget_Token(char **rest);
// A token as a decimal integer: leading digits with an optional sign, 0 when
// it does not start with a number, beyond 32 bits saturated.
int32_t _ZN_Widget_Number(const char *token);
// A filled rectangle in `bgr` (0xBBGGRR), corners inclusive and in any order,
// anywhere a host number can put them; the foreground colour stays.
void _ZN_Widget_Fill(uint32_t bgr, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
