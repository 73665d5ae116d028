#include "core/rs485.h"

#include "core/host_link.h"
#include "settings/eeprom.h"

uint8_t binaryResponses;

// Stub: addressed mode is not built, so a stored 'Z' is treated as off.
void Init_485mode(void)
{
    hostLinkSetAddressed(nullptr);
    rxStopped = 0;
}

void rs485Off(void)
{
    eepromData.rs485Mode = 0;
    hostLinkSetAddressed(nullptr);
    rxStopped = 0;
}

// Stub: never reached while the mode cannot start.
int rs485FrameFilter(void)
{
    return LINE_READY;
}
