#include "app/startup.h"

#include <cstdio>

#include "app/main_loop.h"
#include "board/board.h"
#include "cmd/parse_command.h"
#include "content/bitmap.h"
#include "content/content.h"
#include "content/macro.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/ports.h"
#include "core/rs485.h"
#include "core/tick.h"
#include "core/version.h"
#include "graphics/screen.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "panel/panel.h"
#include "settings/config_ini.h"
#include "settings/eeprom.h"
#include "touch/hotspot.h"
#include "touch/touch.h"
#include "touch/touch_hooks.h"
#include "widgets/animation.h"
#include "widgets/button.h"
#include "widgets/meter.h"
#include "widgets/slider_touch.h"
#include "widgets/widgets.h"

// A clean page forgets what the page's hot spots and widgets were.
static void clearPageAbove(void)
{
    ZN_Touch_HotSpot_Clear();
    ZN_Widgets_Clear();
}

static void drawPageBitmap(int bitmap)
{
    ZN_DrawBitmap(ZN_GetExtBitmap(bitmap), 0, 0);
}

// Where a lower layer reaches up, start-up hands it the operations of the
// layers above: this is all of the module's wiring but the tick's steps,
// which the timer takes as it starts (firmware_main).
static void installHooks(void)
{
    hostLinkSetPollHook(auxEscapeCheck);
    static const ScreenOps screen = {clearPageAbove, drawPageBitmap};
    screenSetOps(&screen);
    static const CommandOps command = {runCommandLine};
    commandSetOps(&command);
    static const TouchButtonOps buttons = {buttonDraw, buttonToggle};
    touchSetButtonOps(&buttons);
    static const TouchSliderOps sliders = {isXYinSlider, sliderTouched, sliderFree};
    touchSetSliderOps(&sliders);
    static const TouchMacroOps macros = {scheduleFromTouch, freeTouchArgs};
    touchSetMacroOps(&macros);
    static const MacroSliderOps sliderValues = {sliderValue};
    macroSetSliderOps(&sliderValues);
    static const Rs485PortOps rs485Ports = {makeUart1Main, &baudrate0};
    rs485SetPortOps(&rs485Ports);
}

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
    installHooks();
    ZN_EEPROM_Load();
    ZN_COM_Init0();
    ZN_COM_Init1();
    ZN_EEPROM_Init();
    ZN_Read_Config();   // the card's config.ini over the block just loaded
    Init_485mode();
    if (eepromData.mainPort == 1)
        makeUart1Main();

    ZN_LED_Init();
    ZN_Beep_Init();
    ZN_Touch_HotSpot_Clear();
    ZN_Touch_Init();
    ZN_Chart_Init();
    ZN_LevelBar_Init();
    ZN_Slider_Start();   // linear and circular sliders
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
