// The main loop and the start-up screen before it.
#pragma once

#include <cstdint>

enum { MYBUF_SIZE = 130 };   // 128 characters, the CR and the NUL

extern char myBuf[MYBUF_SIZE];

[[noreturn]] void GUIDEMO_main(void);
void ZN_VersionScreen(void);
