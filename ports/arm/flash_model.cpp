// The serial data flash on the flash SPI port, as a model inside the port
// (the board has no SPI controller): an m25p32 (4 MB, 64 KB sectors) at the
// level of its command bytes, like the part:
//  - read identification, read status, write enable and disable, read, fast
//    read, page program, sector erase and bulk erase;
//  - a command acts only when chip select rises at the right byte; while a
//    program or erase runs every command but read status is ignored, and
//    without the write enable latch a program or erase too;
//  - page program latches up to 256 bytes, wrapping inside the page, and
//    only clears bits; erasing sets a sector or the chip back to 0xFF;
//  - the write-in-progress bit stays set for the part's typical times
//    (page program 1.4 ms, sector erase 1 s, bulk erase 23 s).
//
// The cells are RAM outside the image (the top 4 MB, which neither a power
// cycle of the emulator nor a restart touches) and are mirrored into the
// board's CFI NOR flash, whose drive file keeps them from run to run. An
// operation advances through its bytes with time (from the tick), so a power
// cut leaves it partly done, as on the part.
#include <cstring>

#include "firmware/board/board.h"
#include "ports/arm/board_arm.h"
#include "ports/arm/regs.h"

using namespace pb;

namespace {

constexpr uint32_t PART_ID = 0x202016;
constexpr uint32_t SIZE = 0x400000, SECTOR = 0x10000, PAGE = 256;
constexpr uint64_t PROGRAM_US = 1400, SECTOR_US = 1000000, BULK_US = 23000000;

enum : uint8_t {
    CMD_WRITE_ENABLE = 0x06,
    CMD_WRITE_DISABLE = 0x04,
    CMD_READ_ID = 0x9F,
    CMD_READ_STATUS = 0x05,
    CMD_READ = 0x03,
    CMD_FAST_READ = 0x0B,
    CMD_PAGE_PROGRAM = 0x02,
    CMD_SECTOR_ERASE = 0xD8,
    CMD_BULK_ERASE = 0xC7,
};
enum : uint8_t { STATUS_WIP = 0x01, STATUS_WEL = 0x02 };
enum Kind : uint32_t { NONE, PROGRAM, ERASE };

// Kept with the cells: what must outlive a power cut. The validity word
// tells a fresh emulator run (RAM all zeros) from a restart.
struct Persistent {
    uint32_t magic;
    uint32_t dirty_lo, dirty_hi;   // range not yet mirrored into the NOR flash
};
constexpr uint32_t MAGIC = 0x464C5348;
constexpr uintptr_t CELLS_ADDR = 0x07C00000;
constexpr uintptr_t PERSIST_ADDR = CELLS_ADDR - 0x1000;
uint8_t *const cells = reinterpret_cast<uint8_t *>(CELLS_ADDR);
Persistent &persist = *reinterpret_cast<Persistent *>(PERSIST_ADDR);

// The board's NOR flash: Intel command set, one 32-bit wide bank at
// 0x34000000, 256 KB blocks.
constexpr uintptr_t NOR_BASE = 0x34000000;
constexpr uint32_t NOR_BLOCK = 0x40000;
volatile uint32_t *nor(uint32_t offset)
{
    return reinterpret_cast<volatile uint32_t *>(NOR_BASE + offset);
}

void nor_wait(uint32_t offset)
{
    *nor(offset) = 0x70;   // read status
    for (int i = 0; i < 1000000 && !(*nor(offset) & 0x80); i++) {
    }
}

void nor_program(uint32_t offset, uint32_t word)
{
    *nor(offset) = 0x40;
    *nor(offset) = word;
    nor_wait(offset);
    *nor(offset) = 0xFF;   // back to reading the array
}

void nor_erase(uint32_t offset)
{
    *nor(offset) = 0x20;
    *nor(offset) = 0xD0;
    nor_wait(offset);
    *nor(offset) = 0xFF;
}

uint32_t cell_word(uint32_t a)
{
    uint32_t w;
    memcpy(&w, cells + a, 4);
    return w;
}

// Mirrors the dirty range: words that only lose bits are programmed; a
// block where some bit must go back to 1 is erased and programmed again.
void mirror(void)
{
    // The tick may mark more while this runs: take the range as it is now.
    uint32_t s = board_irq_save();
    uint32_t lo = persist.dirty_lo & ~3u, hi = persist.dirty_hi;
    persist.dirty_lo = SIZE;
    persist.dirty_hi = 0;
    board_irq_restore(s);
    if (lo >= hi)
        return;
    for (uint32_t block = lo - lo % NOR_BLOCK; block < hi; block += NOR_BLOCK) {
        uint32_t a0 = block < lo ? lo : block, a1 = block + NOR_BLOCK < hi ? block + NOR_BLOCK : hi;
        bool erase = false;
        for (uint32_t a = a0; a < a1 && !erase; a += 4)
            erase = (*nor(a) & cell_word(a)) != cell_word(a);
        if (erase) {
            nor_erase(block);
            a0 = block;
            a1 = block + NOR_BLOCK;
        }
        for (uint32_t a = a0; a < a1; a += 4)
            if (*nor(a) != cell_word(a))
                nor_program(a, cell_word(a));
    }
}

void mark_dirty(uint32_t lo, uint32_t hi)
{
    if (lo < persist.dirty_lo)
        persist.dirty_lo = lo;
    if (hi > persist.dirty_hi)
        persist.dirty_hi = hi;
}

// The operation under way. Its bytes are applied in order as its time runs
// (`done` so far), the last one when the time is up.
struct Op {
    Kind kind;
    uint32_t address, length, done;
    uint64_t start, us;
};
Op op;
uint8_t latch[PAGE];
bool latched[PAGE];
uint32_t pageOrder[PAGE];   // program: page offsets in the order they went out
uint32_t pageCount;
bool wel;

bool selected, ignored;
uint8_t cmd;
uint32_t count, address, startAddress;

void apply(uint32_t upto)
{
    for (; op.done < upto; op.done++) {
        if (op.kind == PROGRAM) {
            uint32_t a = op.address + pageOrder[op.done];
            cells[a] &= latch[pageOrder[op.done]];
        } else {
            cells[op.address + op.done] = 0xFF;
        }
    }
}

void advance_masked(void)
{
    if (op.kind == NONE)
        return;
    uint64_t ran = arm_now_us() - op.start;
    if (ran >= op.us) {
        apply(op.length);
        mark_dirty(op.address, op.address + (op.kind == PROGRAM ? PAGE : op.length));
        op.kind = NONE;
        wel = false;
        return;
    }
    uint32_t upto = (uint32_t)((uint64_t)op.length * ran / op.us);
    apply(upto < op.length ? upto : op.length - 1);
}

// Called from the tick and from the main loop's SPI exchanges alike.
void advance(void)
{
    uint32_t s = board_irq_save();
    advance_masked();
    board_irq_restore(s);
}

bool busy(void)
{
    advance();
    return op.kind != NONE;
}

void start(Kind kind, uint32_t addr, uint32_t length, uint64_t us)
{
    op = {kind, addr, length, 0, arm_now_us(), us};
}

void end_command(void)
{
    if (count == 0 || ignored)
        return;
    switch (cmd) {
    case CMD_WRITE_ENABLE:
    case CMD_WRITE_DISABLE:
        if (count == 1)
            wel = cmd == CMD_WRITE_ENABLE;
        break;
    case CMD_PAGE_PROGRAM:
        if (count >= 5 && wel) {
            start(PROGRAM, startAddress - startAddress % PAGE, pageCount, PROGRAM_US);
            if (pageCount == 0)
                op.kind = NONE;
        }
        break;
    case CMD_SECTOR_ERASE:
        if (count == 4 && wel)
            start(ERASE, address - address % SECTOR, SECTOR, SECTOR_US);
        break;
    case CMD_BULK_ERASE:
        if (count == 1 && wel)
            start(ERASE, 0, SIZE, BULK_US);
        break;
    default:
        break;
    }
}

}   // namespace

void arm_flash_reset(void)
{
    if (persist.magic != MAGIC) {
        // A fresh run of the emulator: the cells come from the NOR flash.
        memcpy(cells, reinterpret_cast<const void *>(NOR_BASE), SIZE);
        persist.magic = MAGIC;
        persist.dirty_lo = SIZE;
        persist.dirty_hi = 0;
    } else {
        // The part lost power with the board: an operation under way stops
        // where it was; what it did is kept.
        mirror();
    }
    op.kind = NONE;
    wel = false;
    selected = false;
}

// From the tick: an operation moves on with time even while nobody asks.
void arm_flash_tick(void)
{
    advance();
}

// From the main loop's waits: what has finished goes into the NOR flash
// soon, so a board stopped from outside keeps it.
void arm_flash_idle(void)
{
    if (persist.dirty_lo < persist.dirty_hi && op.kind == NONE)
        mirror();
}

void arm_flash_select(bool low)
{
    if (selected && !low)
        end_command();
    if (low && !selected) {
        count = 0;
        ignored = false;
        pageCount = 0;
        memset(latched, 0, sizeof latched);
        if (!busy())
            mirror();
    }
    selected = low;
}

uint8_t arm_flash_exchange(uint8_t out)
{
    if (!selected)
        return 0xFF;
    uint32_t i = count++;
    if (i == 0) {
        cmd = out;
        ignored = busy() && cmd != CMD_READ_STATUS;
        address = 0;
        return 0xFF;
    }
    if (ignored)
        return 0xFF;
    bool addressByte = i <= 3;
    switch (cmd) {
    case CMD_READ_STATUS:
        return (uint8_t)((busy() ? STATUS_WIP : 0) | (wel ? STATUS_WEL : 0));
    case CMD_READ_ID:
        return i <= 3 ? (uint8_t)(PART_ID >> (8 * (3 - i))) : 0x00;
    case CMD_READ:
    case CMD_FAST_READ:
    case CMD_PAGE_PROGRAM:
    case CMD_SECTOR_ERASE:
        if (addressByte) {
            address = (address << 8) | out;
            if (i == 3) {
                address %= SIZE;   // address bits above the part are ignored
                startAddress = address;
            }
            return 0xFF;
        }
        if (cmd == CMD_SECTOR_ERASE)
            return 0xFF;
        if (cmd == CMD_PAGE_PROGRAM) {
            uint32_t off = (startAddress + (i - 4)) % PAGE;
            latch[off] = out;
            if (!latched[off]) {
                latched[off] = true;
                pageOrder[pageCount++] = off;
            }
            return 0xFF;
        }
        if (cmd == CMD_FAST_READ && i == 4)
            return 0xFF;   // the dummy byte
        {
            uint8_t v = cells[address];
            address = (address + 1) % SIZE;   // a read runs on through the whole part
            return v;
        }
    default:
        return 0xFF;
    }
}
