// Widgets: charts, level bars, sliders, meters and animations. Not built yet:
// the tables are empty and no animation ever runs.
#pragma once

void ZN_Chart_Init(void);
void ZN_LevelBar_Init(void);
void ZN_Slider_Init(void);
void ZN_Widgets_Clear(void);    // charts, level bars, linear and circular sliders
void handle_animation(void);
void ZN_Animation_DeleteAll(void);   // stop and delete every animation
