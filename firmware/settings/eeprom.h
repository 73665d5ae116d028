// Loading and saving the settings block (core/settings_block.h), its
// defaults, and setting a port's baud rate for good.
#pragma once

#include <cstdint>

#include "core/settings_block.h"
#include "settings/eeprom_bus.h"


int ZN_EEPROM_Load(void);   // EEPROM block -> eepromData; 1
int ZN_EEPROM_Save(void);   // marks eepromData valid and writes it whole (~0.7 s); 1
int ZN_EEPROM_Clear(void);   // zeros the block in the EEPROM only; 1
void ZN_EEPROM_Init(void);   // reload, defaults for an invalid block, then config.ini
// Stores the rate code of port 0 or 1 and saves the block (1); a rate
// without a code is reported, marked 0xFF in RAM only, and gives 0.
int ZN_save_baudrate_eeprom(int port, uint32_t rate);

// A port's rate, whatever its role: the port runs at `rate` (below 1200:
// 115200) once it has sent its last bit, and the rate's code is saved (a rate
// without a code is reported and marked 0xFF in RAM). Returns the rate used.
uint32_t ZN_SetBaudRate(int port, uint32_t rate);
uint32_t ZN_COM_BaudRate(uint32_t rate);   // port 0
uint32_t ZN_AUX_BaudRate(uint32_t rate);   // port 1
// The same for config.ini, which names the rate at every start: nothing is
// programmed or saved when the port already runs at that rate with its code
// stored.
uint32_t ZN_ConfigBaudRate(int port, uint32_t rate);

// Sends the configuration name of the block (*config, *panel) and a CR, or
// `unset` and a CR when there is none.
void ZN_Config_Show(const char *unset);
