// config.ini and rundemo.ini on the SD card. Not built yet: there is no card,
// so there is nothing to override and no demo macro.
#pragma once

void ZN_Read_Config(void);
int ZN_Check_Demo(void);    // macro number from rundemo.ini, 0 = none
