// SD card slot: the board's multimedia card interface (PL181, MMCI0) with
// the card the emulator attaches to it. Polled; 512-byte blocks; standard-
// and high-capacity cards.
#include "firmware/board/board.h"

#include "ports/arm/board_arm.h"
#include "ports/arm/regs.h"

using namespace pb;

namespace {

enum : uint32_t {
    ST_CMD_CRC_FAIL = 1u << 0,
    ST_DATA_CRC_FAIL = 1u << 1,
    ST_CMD_TIMEOUT = 1u << 2,
    ST_DATA_TIMEOUT = 1u << 3,
    ST_TX_UNDERRUN = 1u << 4,
    ST_RX_OVERRUN = 1u << 5,
    ST_CMD_RESP_END = 1u << 6,
    ST_CMD_SENT = 1u << 7,
    ST_DATA_END = 1u << 8,
    ST_DATA_BLOCK_END = 1u << 10,
    ST_TX_FIFO_FULL = 1u << 16,
    ST_RX_DATA_AVAIL = 1u << 21,
    ST_ALL = 0x7FF,
    CMD_RESPONSE = 1u << 6,
    CMD_LONG = 1u << 7,
    CMD_ENABLE = 1u << 10,
    DC_ENABLE = 1u << 0,
    DC_FROM_CARD = 1u << 1,
    DC_BLOCK_512 = 9u << 4,
};

enum Resp { NONE, SHORT, SHORT_NO_CRC, LONG };

// Polls of a status register before a command or transfer counts as lost.
enum { POLLS = 1000000 };

bool sdReady;
bool sdHighCapacity;
uint32_t sdRca;
uint32_t sdBlocks;

uint32_t mci(uintptr_t off)
{
    return reg(MCI_BASE + off);
}
void mci_set(uintptr_t off, uint32_t v)
{
    reg(MCI_BASE + off) = v;
}

// One command; false on a time-out or a CRC error (ignored for responses
// that carry no CRC).
bool command(uint32_t index, uint32_t arg, Resp resp)
{
    mci_set(MCI_CLEAR, ST_ALL);
    mci_set(MCI_ARGUMENT, arg);
    uint32_t c = index | CMD_ENABLE;
    if (resp != NONE)
        c |= CMD_RESPONSE;
    if (resp == LONG)
        c |= CMD_LONG;
    mci_set(MCI_COMMAND, c);
    uint32_t done = resp == NONE ? ST_CMD_SENT : ST_CMD_RESP_END;
    for (int i = 0; i < POLLS; i++) {
        uint32_t st = mci(MCI_STATUS);
        if (st & ST_CMD_TIMEOUT)
            break;
        if ((st & ST_CMD_CRC_FAIL) && resp == SHORT_NO_CRC)
            return mci_set(MCI_COMMAND, 0), true;
        if (st & ST_CMD_CRC_FAIL)
            break;
        if (st & done) {
            mci_set(MCI_COMMAND, 0);
            return true;
        }
    }
    mci_set(MCI_COMMAND, 0);
    return false;
}

uint32_t response(int i)
{
    return mci(MCI_RESPONSE0 + 4 * (uintptr_t)i);
}

// Bits [hi:lo] of the 128-bit CSD held in RESPONSE0 (bits 127-96) to
// RESPONSE3 (bits 31-0).
uint32_t csd_bits(const uint32_t csd[4], int hi, int lo)
{
    uint32_t v = 0;
    for (int b = hi; b >= lo; b--)
        v = v << 1 | ((csd[3 - b / 32] >> (b % 32)) & 1);
    return v;
}

uint32_t block_address(uint32_t block)
{
    return sdHighCapacity ? block : block * SD_BLOCK_SIZE;
}

bool wait_transfer_state(void)
{
    for (int i = 0; i < 1000; i++) {
        if (!command(13, sdRca << 16, SHORT))
            return false;
        if (((response(0) >> 9) & 0xF) == 4)   // tran
            return true;
    }
    return false;
}

}   // namespace

// The board's card-detect switch, or, where the emulator leaves it open, a
// card that answers: an initialised card its status request (which leaves
// its state alone), any other card the application-command prefix after a
// reset to idle.
bool board_sd_present(void)
{
    if (reg(SYS_MCI) & 1)
        return true;
    if (sdReady && command(13, sdRca << 16, SHORT))
        return true;
    sdReady = false;
    mci_set(MCI_POWER, 0x83);
    mci_set(MCI_CLOCK, 1u << 8);
    command(0, 0, NONE);
    return command(55, 0, SHORT);
}

int board_sd_init(void)
{
    sdReady = false;
    if (!board_sd_present())
        return 1;
    mci_set(MCI_POWER, 0x83);   // power on, 3.3 V
    mci_set(MCI_CLOCK, 1u << 8);
    command(0, 0, NONE);
    bool v2 = command(8, 0x1AA, SHORT) && (response(0) & 0xFFF) == 0x1AA;
    uint32_t ocr = 0;
    for (int i = 0; i < 1000; i++) {
        if (!command(55, 0, SHORT) || !command(41, v2 ? 0x40FF8000u : 0x00FF8000u, SHORT_NO_CRC))
            return 2;
        ocr = response(0);
        if (ocr & 0x80000000u)
            break;
    }
    if (!(ocr & 0x80000000u))
        return 3;
    sdHighCapacity = (ocr >> 30) & 1;
    if (!command(2, 0, LONG) || !command(3, 0, SHORT))
        return 4;
    sdRca = response(0) >> 16;
    if (!command(9, sdRca << 16, LONG))
        return 5;
    uint32_t csd[4] = {response(0), response(1), response(2), response(3)};
    if (csd_bits(csd, 127, 126) == 1) {
        sdBlocks = (csd_bits(csd, 69, 48) + 1) * 1024;
    } else {
        uint32_t c_size = csd_bits(csd, 73, 62), mult = csd_bits(csd, 49, 47);
        uint32_t bl_len = csd_bits(csd, 83, 80);
        uint64_t bytes = (uint64_t)(c_size + 1) << (mult + 2) << bl_len;
        sdBlocks = (uint32_t)(bytes / SD_BLOCK_SIZE);
    }
    if (!command(7, sdRca << 16, SHORT))
        return 6;
    if (!sdHighCapacity && !command(16, SD_BLOCK_SIZE, SHORT))
        return 7;
    sdReady = true;
    return 0;
}

uint32_t board_sd_block_count(void)
{
    return sdReady ? sdBlocks : 0;
}

static int read_block(uint32_t block, uint8_t *data)
{
    mci_set(MCI_CLEAR, ST_ALL);
    mci_set(MCI_DATATIMER, 0xFFFFFFFFu);
    mci_set(MCI_DATALENGTH, SD_BLOCK_SIZE);
    mci_set(MCI_DATACTRL, DC_ENABLE | DC_FROM_CARD | DC_BLOCK_512);
    if (!command(17, block_address(block), SHORT))
        return 2;
    unsigned got = 0;
    for (int i = 0; i < POLLS && got < SD_BLOCK_SIZE; i++) {
        uint32_t st = mci(MCI_STATUS);
        if (st & (ST_DATA_CRC_FAIL | ST_DATA_TIMEOUT | ST_RX_OVERRUN))
            return 3;
        uint32_t fifo_count = mci(MCI_FIFOCNT);
        (void)fifo_count;   // the emulated FIFO refills once its count is read
        if (st & ST_RX_DATA_AVAIL) {
            uint32_t w = mci(MCI_FIFO);
            for (int b = 0; b < 4; b++)
                data[got++] = (uint8_t)(w >> (8 * b));
        }
    }
    mci_set(MCI_DATACTRL, 0);
    return got == SD_BLOCK_SIZE ? 0 : 4;
}

// Block by block: the emulated controller's FIFO is polled for each block
// either way, so a multiple-block command would save nothing here.
int board_sd_read_blocks(uint32_t block, uint32_t count, uint8_t *data)
{
    if (!sdReady || block >= sdBlocks || count > sdBlocks - block)
        return 1;
    for (uint32_t i = 0; i < count; i++) {
        int rc = read_block(block + i, data + i * SD_BLOCK_SIZE);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int board_sd_write_block(uint32_t block, const uint8_t *data)
{
    if (!sdReady || block >= sdBlocks)
        return 1;
    mci_set(MCI_CLEAR, ST_ALL);
    mci_set(MCI_DATATIMER, 0xFFFFFFFFu);
    mci_set(MCI_DATALENGTH, SD_BLOCK_SIZE);
    if (!command(24, block_address(block), SHORT))
        return 2;
    mci_set(MCI_DATACTRL, DC_ENABLE | DC_BLOCK_512);
    unsigned put = 0;
    for (int i = 0; i < POLLS && put < SD_BLOCK_SIZE; i++) {
        uint32_t st = mci(MCI_STATUS);
        if (st & (ST_DATA_CRC_FAIL | ST_DATA_TIMEOUT | ST_TX_UNDERRUN))
            return 3;
        if (!(st & ST_TX_FIFO_FULL)) {
            uint32_t w = 0;
            for (int b = 0; b < 4; b++)
                w |= (uint32_t)data[put++] << (8 * b);
            mci_set(MCI_FIFO, w);
        }
    }
    bool ended = false;
    for (int i = 0; i < POLLS && !ended; i++)
        ended = mci(MCI_STATUS) & (ST_DATA_END | ST_DATA_BLOCK_END);
    mci_set(MCI_DATACTRL, 0);
    if (put != SD_BLOCK_SIZE || !ended)
        return 4;
    return wait_transfer_state() ? 0 : 5;
}
