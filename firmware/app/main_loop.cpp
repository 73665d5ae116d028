#include "app/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "cmd/calibration_ui.h"
#include "cmd/parse_command.h"
#include "content/content.h"
#include "core/crc16.h"
#include "core/host_link.h"
#include "core/ports.h"
#include "core/text_routines.h"
#include "core/tick.h"
#include "core/version.h"
#include "graphics/gfx_state.h"
#include "graphics/screen.h"
#include "indicators/indicators.h"
#include "lib/gui/gui.h"
#include "settings/config_ini.h"
#include "settings/eeprom.h"
#include "touch/calibration.h"
#include "touch/hotspot.h"
#include "touch/touch.h"
#include "touch/touch_io.h"
#include "widgets/animation.h"
#include "widgets/widgets.h"

char myBuf[MYBUF_SIZE];

// AUX_CHUNK must stay below MYBUF_SIZE (130), since auxiliary data is read into myBuf.
enum { AUX_CHUNK = 128, EMPTY_LINE_DELAY_MS = 10, PEN_CHECK_MS = 50 };

// Reply texts by result code.
static const char *replyText(int code)
{
    switch (code) {
    case CMD_OK:
        return ">\r";
    case CMD_FAIL:
        return "!\r";
    // The command has sent its own answer; the null pointer makes sendReply add nothing.
    case CMD_ANSWERED:
        return nullptr;
    default:
        return "#\r";
    }
}

void ZN_VersionScreen(void)
{
    char line[64];
    char version[48];

    GUI_SetTextAlign(0);
    GUI_GotoXY(Origin_X, Origin_Y);
    GUIDEMO_SetTextBorder(Origin_X);
    GUIDEMO_SetFont("12");
    ZN_Copy_Version(version);
    snprintf(line, sizeof line, "  %s", version);
    GUI_DispStringAt(line, Origin_X, Origin_Y + 10);
    GUI_DispNextLine();
    GUI_DispString("  Copyright (c) 2026 the VOXA5 firmware team");
    GUI_DispNextLine();
    GUI_DispString("  VOXA5 intelligent colour touch display module");
    GUI_DispNextLine();
    // Thousands and remainder are printed apart, the remainder padded to three digits: 115200
    // gives 115,200 and 9600 gives 9,600.
    snprintf(line, sizeof line, "  Baud rate = %d,%03d", (int)(baudrate0 / 1000),
             (int)(baudrate0 % 1000));
    GUI_DispString(line);
    GUI_DispNextLine();
    if (eepromData.rs485Mode == SETTING_Z) {
        snprintf(line, sizeof line, "  RS485 Mode SOF 0x%02X (%c) ADR %02X", eepromData.rs485Sof,
                 eepromData.rs485Sof, eepromData.rs485Adr);
        GUI_DispString(line);
        GUI_DispNextLine();
    }
    GUI_DispNextLine();
}

// Power-on calibration: only when asked for and the screen is touched at once.
static void powerOnCalibration(void)
{
    if (eepromData.autoCal != SETTING_ON)
        return;
    Deadline end = deadlineIn(PEN_CHECK_MS);
    int down = 0;
    while (!deadlinePassed(end) && !(down = GetPenState()))
        board_wfi();
    if (!down)
        return;
    BeepImmediate(50);
    ZN_Delay(100);
    BeepImmediate(50);
    GUI_Clear();
    GUI_DispStringAt("Touch on power-up detected...starting touch calibrate", Origin_X + 10,
                     Origin_Y + 100);
    GUI_DispStringAt("Release touch to begin calibration", Origin_X + 10, Origin_Y + 150);
    ZN_Delay(2000);
    doCalibration();
    GUIDEMO_Clear(0);
}

static void startupScreen(int escaped, int demoRan)
{
    if (eepromData.splashOn == SETTING_ON && !escaped && !splashShown) {
        if (ZN_DrawBitmap(ZN_GetExtBitmap(eepromData.SPL), Origin_X, Origin_Y))
            splashShown = 1;
        else
            GUI_DispStringAt("(invalid splash bitmap)", Origin_X, Origin_Y + 10);
    } else if (eepromData.quietStart != SETTING_ON && !demoRan) {
        ZN_VersionScreen();
    }
}

static void runScheduledMacro(void)
{
    if (pendingMacro() == 0)
        return;
    // The status LED shows activity only while userLedState is 0. The state is tested again after
    // the macro, so if it has changed by then the LED is left alone.
    if (userLedState == 0)
        ZN_LED_On();
    processScheduledMacro();
    if (userLedState == 0)
        ZN_LED_Off();
}

static void auxPassThrough(void)
{
    if (eepromData.auxIO != SETTING_Z || anyAuxRx() == 0)
        return;
    getAuxRx(myBuf, AUX_CHUNK);
    txNotify("a ");
    txNotify(myBuf);
    txNotify("\r");
}

// A macro call gets its ">" before it runs on an RS-485 bus, so the master
// is not kept waiting.
static void earlyAcknowledge(const char *cmd)
{
    if (!rs485Active())
        return;
    int n = 0;
    // "m12" gives n = 12 and counts as a macro call; "m0" does not, and neither does the binary
    // form with a zero third byte.
    bool macroCall = sscanf(cmd, "m%d", &n) == 1 && n >= 1;
    bool binaryCall = (uint8_t)cmd[0] == 0x82 && cmd[1] == 'M' && cmd[2] != 0;
    if (macroCall || binaryCall) {
        txString(">\r");
        stringSent = 1;
    }
}

// Takes one line out of the ring and runs it; returns the reply text.
static const char *processLine(void)
{
    rxString(myBuf, MYBUF_SIZE);
    stringSent = 0;
    char *cmd = myBuf;

    if (myBuf[0] == '~') {
        size_t len = strlen(myBuf);
        if (len <= 5)
            return "#\r";
        char keep = myBuf[5];
        myBuf[5] = 0;
        unsigned long want = strtoul(myBuf + 1, nullptr, 16);
        myBuf[5] = keep;
        uint16_t crc = CalcCRC(reinterpret_cast<const uint8_t *>(myBuf + 5), (uint32_t)(len - 5));
        if ((want & 0xFFFF) != crc)
            return "#\r";
        cmd = myBuf + 5;
    }

    if (cmd[0] == '\r') {
        ZN_Delay(EMPTY_LINE_DELAY_MS);
        return ">\r";
    }

    if (userLedState == 0)
        ZN_LED_On();
    earlyAcknowledge(cmd);
    if ((uint8_t)cmd[0] < BINARY_LENGTH_BASE) {   // text: a binary command has no CR
        size_t len = strlen(cmd);
        if (len > 0 && cmd[len - 1] == '\r')
            cmd[len - 1] = 0;
    }
    int result = runCommandLine(cmd);
    if (userLedState == 0)
        ZN_LED_Off();
    return replyText(result);
}

static void sendReply(const char *reply)
{
    if (!rs485Active()) {
        if (reply)
            txString(reply);
        stringSent = 0;
        return;
    }
    // On the bus, saved output goes out ahead of the closing reply.
    if (anythingToTx())
        txSavedBuf();
    // Only a plain ">" is dropped after an early acknowledgement; an error reply such as "!" still
    // follows it.
    if (reply && !(strcmp(reply, ">\r") == 0 && stringSent != 0))
        txString(reply);
    stringSent = 0;
}

// Ticks for which one more turn of the main loop would do nothing: no touch
// to handle, no animation pass due before then, no macro queued, no byte
// waiting for the pass-through. 0 when the next turn may have work.
static uint32_t quietTicks(void)
{
    if (!touchQuiet() || !hotspotQuiet() || pendingMacro() != 0)
        return 0;
    if (eepromData.auxIO == SETTING_Z && anyAuxRx() != 0)
        return 0;
    int32_t pass = animationCountdown();
    return pass < 0 ? UINT32_MAX : (uint32_t)pass;
}

static const char *lineStateReply(int state)
{
    switch (state) {
    case LINE_OVERFLOW:
        return "^\r";
    case LINE_BAD_BINARY:
        return "!\r";
    case LINE_RX_ERROR:
        return "?\r";
    default:
        return "#\r";
    }
}

void GUIDEMO_main(void)
{
    ZN_Reset_LUT();
    GUI_SetColor(color_map[0]);
    GUI_SetBkColor(color_map[1]);
    GUIDEMO_Clear(splashShown ? -1 : 0);
    GUIDEMO_SetFont("16");
    GUI_SetTextMode(0);
    GUI_SetDrawMode(0);
    ZN_External_Inverter_On();
    EEpromWrite(EEPROM_START_BYTE, SETTING_ON);

    powerOnCalibration();

    int escaped = checkEscape();
    if (!escaped && eepromData.PONMAC >= 1 && eepromData.PONMAC <= 254)
        processMacro(eepromData.PONMAC, nullptr, nullptr);
    int demo = ZN_Check_Demo();
    if (demo != 0)
        processMacro(demo, nullptr, nullptr);
    startupScreen(escaped, demo != 0);

    if (!rs485Active())
        txString(">\r");
    if (eepromData.demoMacro == 0xFF)
        eepromData.demoMacro = 1;
    ZN_GDI_Save(0);
    ZN_GDI_Save(GDI_HOST_RECORD);

    for (;;) {
        handle_touch();
        handle_animation();
        auxPassThrough();
        runScheduledMacro();
        int state = isLineAvail();
        if (state == LINE_NONE) {
            board_wfi_ticks(quietTicks());
            continue;
        }
        // On the bus an overflowed ring or a malformed binary command is no
        // frame addressed here: answering it would talk over the master or
        // another module. (A receive error comes from a download this module
        // was asked for, and is answered.)
        if ((state == LINE_OVERFLOW || state == LINE_BAD_BINARY) && rs485Active())
            continue;
        sendReply(state == LINE_READY ? processLine() : lineStateReply(state));
    }
}
