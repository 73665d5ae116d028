#include "widgets/widgets.h"

void ZN_Chart_Init(void) {}
void ZN_LevelBar_Init(void) {}
void ZN_Slider_Init(void) {}
void ZN_Widgets_Clear(void) {}
void handle_animation(void) {}
void ZN_Animation_DeleteAll(void) {}
