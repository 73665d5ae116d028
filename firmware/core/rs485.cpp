#include "core/rs485.h"

#include "core/host_link.h"
#include "settings/eeprom.h"

char rs485prefix[4];
uint8_t binaryResponses;
static bool rs485On;

bool rs485Active(void)
{
    return rs485On;
}

// Stub: addressed mode is not built, so a stored 'Z' is treated as off.
void Init_485mode(void)
{
    rs485On = false;
    rxStopped = 0;
}

void rs485Off(void)
{
    eepromData.rs485Mode = 0;
    rs485On = false;
    rxStopped = 0;
}

// Stub: never reached while the mode cannot start.
int rs485FrameFilter(void)
{
    return LINE_READY;
}
