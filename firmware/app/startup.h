// Power-on: board bring-up in its fixed order, then the main loop.
#pragma once

// The firmware's entry point; the port's reset code calls it. Never returns.
[[noreturn]] void firmware_main(void);

void InitEverything(void);
[[noreturn]] void ZN_main(void);
