#include "settings/config_ini.h"

void ZN_Read_Config(void)
{
}

int ZN_Check_Demo(void)
{
    return 0;
}
