#include "app/startup.h"

#include <cstdio>

#include "app/main_loop.h"
#include "board/board.h"
#include "content/content.h"
#include "core/host_link.h"
#include "core/ports.h"
#include "core/rs485.h"
#include "core/tick.h"
#include "core/version.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "panel/panel.h"
#include "settings/config_ini.h"
#include "settings/eeprom.h"
#include "touch/button.h"
#include "touch/hotspot.h"
#include "touch/touch.h"
#include "widgets/animation.h"
#include "widgets/meter.h"
#include "widgets/slider_touch.h"
#include "widgets/widgets.h"

void InitEverything(void)
{
    board_clock_setup();
    board_pin_setup();
    board_gpio_set(OUT_TOUCH_CS, 1);
    board_gpio_set(OUT_FLASH_CS, 1);
    ZN_Flash_Geometry(ZN_Flash_ReadID());
    board_i2c_stop();   // leave the EEPROM bus idle
}

void firmware_main(void)
{
    board_pullup_disable();
    board_irq_init();
    InitEverything();
    static const TickSteps steps = {BeepTimerCheck, ZN_Update_Touch, LedFlashStep};
    ZN_TimerInit(&steps);
    ZN_main();
}

void ZN_main(void)
{
    board_clock_setup();
    ZN_EEPROM_Load();
    ZN_COM_Init0();
    ZN_COM_Init1();
    ZN_EEPROM_Init();
    ZN_Read_Config();   // the card's config.ini over the block just loaded
    rs485SetPortHooks(makeUart1Main, &baudrate0);
    Init_485mode();
    if (eepromData.mainPort == 1)
        makeUart1Main();

    ZN_LED_Init();
    ZN_Beep_Init();
    ZN_Touch_HotSpot_Clear();
    ZN_Touch_Init();
    ZN_Buttons_Init();
    ZN_Chart_Init();
    ZN_LevelBar_Init();
    ZN_Slider_Start();   // linear and circular sliders, with their touch and macro hooks
    ZN_Macros_Init();
    ZN_Meter_Init();
    init_animation();
    GUI_SetLcdInit(InitLCD);
    GUI_Init();

    // The panel wants its supply settled before data and clock, and both
    // before the backlight shows what it makes of them.
    ZN_Brite_PwmSetup();
    ZN_Panel_Power(1);
    ZN_Delay(70);
    ZN_LCD_Data(1);
    ZN_Delay(100);
    ZN_External_Inverter_On();
    ZN_Visibility_Init();

    if (!ZN_Load_ExtMem())
        txString("!Error loading bitmaps from SD card or Data Flash.\r");

    GUIDEMO_main();
}
