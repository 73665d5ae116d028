// EEPROM access over the board's I2C operations, each polled to its end.
//
// After the stop of a write the chip spends up to 5 ms putting the byte into
// its cells and does not acknowledge its address meanwhile. A fixed ZN_Delay(5)
// is not enough for that: it counts ticks of 0.983 ms from wherever the
// current tick stands, so it may end after little more than 4 ms. Instead the
// chip is asked (a start with its address) until it acknowledges, which takes
// exactly as long as the chip needs. The asking is bounded, so a missing or
// broken chip costs about 20 ms per access and never hangs the module.
#include "settings/eeprom_bus.h"

#include <cstring>

#include "board/board.h"

enum {
    // One try is a start with the address byte (10 bit times at 100 kHz) and
    // the stop after the refusal (1 bit time): 110 us; 182 of them are 20 ms,
    // four times the longest write cycle.
    ACK_POLL_TRIES = 182,
};

static void i2cWait(void)
{
    while (board_i2c_busy())
        board_wfi();
}

// Each operation waits for the bus to be free first: start-up leaves a stop
// on the bus without waiting for it.
static bool i2cStart(uint8_t addressByte)
{
    i2cWait();
    board_i2c_start(addressByte);
    i2cWait();
    return board_i2c_acked();
}

static bool i2cWrite(uint8_t byte)
{
    i2cWait();
    board_i2c_write(byte);
    i2cWait();
    return board_i2c_acked();
}

static uint8_t i2cRead(bool more)
{
    i2cWait();
    board_i2c_read(more);
    i2cWait();
    return board_i2c_data();
}

static void i2cStop(void)
{
    i2cWait();
    board_i2c_stop();
    i2cWait();
}

// A start with the chip's address, repeated while the chip refuses it (busy
// with a write cycle). Returns with the chip addressed, or with the bus
// stopped and false when it never answered.
static bool eepromSelect(uint8_t addressByte)
{
    for (int i = 0; i < ACK_POLL_TRIES; i++) {
        if (i2cStart(addressByte))
            return true;
        i2cStop();
    }
    return false;
}

// Addresses the chip for writing and sends the two address bytes.
static bool eepromAddress(uint32_t address)
{
    if (!eepromSelect(EEPROM_DEVICE_WRITE))
        return false;
    i2cWrite((uint8_t)(address >> 8));
    i2cWrite((uint8_t)address);
    return true;
}

void EEpromReadBlock(uint32_t address, uint8_t *buf, uint32_t n)
{
    memset(buf, EEPROM_NO_CHIP, n);
    if (!eepromAddress(address))
        return;
    if (i2cStart(EEPROM_DEVICE_READ)) {
        for (uint32_t i = 0; i < n; i++)
            buf[i] = i2cRead(i + 1 < n);   // no acknowledge after the last byte
    }
    i2cStop();
}

uint8_t EEpromRead(uint32_t address)
{
    uint8_t value;
    EEpromReadBlock(address, &value, 1);
    return value;
}

void EEpromWrite(uint32_t address, uint8_t value)
{
    if (!eepromAddress(address))
        return;
    i2cWrite(value);
    i2cStop();   // the write cycle starts here
    if (eepromSelect(EEPROM_DEVICE_WRITE))
        i2cStop();
}
