// The settings EEPROM on the I2C bus: a serial EEPROM at 0xA0 (write) /
// 0xA1 (read) with two address bytes per access.
#pragma once

#include <cstdint>

enum {
    EEPROM_DEVICE_WRITE = 0xA0,
    EEPROM_DEVICE_READ = 0xA1,
    EEPROM_NO_CHIP = 0xFF,   // what a read gives when the chip does not answer
};

// One byte: the two address bytes, a repeated start, one read.
uint8_t EEpromRead(uint32_t address);

// n bytes from address on in one sequential read (n >= 1).
void EEpromReadBlock(uint32_t address, uint8_t *buf, uint32_t n);

// One byte; returns when the chip has finished its write cycle (or has been
// given up on), so the next access finds it ready.
void EEpromWrite(uint32_t address, uint8_t value);
