// Power cuts counted at the data flash's programs and erases and at the
// card's block writes: what each chip is left holding, and that no write
// starts while the power is off.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "ports/sim/flash_chip.h"
#include "ports/sim/power_cut.h"
#include "ports/sim/sd_card.h"

namespace {

struct FlashBench {
    sim::Trace trace;
    sim::PersistentWrites writes{trace};
    sim::FlashChip chip{trace, &writes};
    sim::Time t = 0;

    void cmd(std::initializer_list<uint8_t> out, const std::vector<uint8_t> &data = {})
    {
        chip.select(true, t);
        for (uint8_t b : out)
            chip.exchange(b, t += sim::FlashChip::BYTE_TIME);
        for (uint8_t b : data)
            chip.exchange(b, t += sim::FlashChip::BYTE_TIME);
        chip.select(false, t += 1000);
    }
    void program(uint32_t a, const std::vector<uint8_t> &data)
    {
        cmd({0x06});
        cmd({0x02, (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a}, data);
    }
    void settle()
    {
        chip.advance(t += 30000000000ull);   // longer than any operation
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 37 + seed);
    return v;
}

}   // namespace

// Each byte of the cut page lies between its old value and the AND with the
// new one, and the page is neither; over erased cells and over programmed
// ones.
TEST(PowerCutDevices, FlashProgramCutClearsSomeOfItsBits)
{
    for (bool overProgrammed : {false, true}) {
        FlashBench b;
        const uint32_t page = 0x20100;
        if (overProgrammed) {
            b.program(page, pattern(256, 0x5A));
            b.settle();
        }
        std::vector<uint8_t> before(b.chip.contents().begin() + page,
                                    b.chip.contents().begin() + page + 256);
        std::vector<uint8_t> data = pattern(256, 0xC3);
        b.writes.cut_after(1);
        b.program(page, data);
        ASSERT_FALSE(b.writes.powered()) << "the program is the write the power fails at";
        EXPECT_EQ(b.chip.status(), 0) << "no operation runs on after the cut";
        bool asOld = true, asNew = true;
        for (uint32_t i = 0; i < 256; i++) {
            uint8_t got = b.chip.peek(page + i), full = before[i] & data[i];
            EXPECT_EQ(got & ~before[i], 0) << "a bit set at " << i;
            EXPECT_EQ(full & ~got, 0) << "a bit the program keeps was cleared at " << i;
            asOld = asOld && got == before[i];
            asNew = asNew && got == full;
        }
        EXPECT_FALSE(asOld) << "over programmed: " << overProgrammed;
        EXPECT_FALSE(asNew) << "over programmed: " << overProgrammed;
        EXPECT_EQ(b.chip.peek(page - 1), 0xFF) << "outside the page nothing changes";
        EXPECT_EQ(b.chip.peek(page + 256), 0xFF);
    }
}

// A cut erase has set some bits of its sector (or chip), not all.
TEST(PowerCutDevices, FlashEraseCutSetsSomeBitsOfTheSector)
{
    struct Case {
        const char *what;
        std::initializer_list<uint8_t> cmd;
        uint32_t from, length;
    } cases[] = {{"sector erase", {0xD8, 0x01, 0x23, 0x45}, 0x10000, 0x10000},
                 {"bulk erase", {0xC7}, 0, 0x400000}};
    for (const Case &c : cases) {
        FlashBench b;
        std::vector<uint8_t> zeros(b.chip.part().size, 0x00);
        b.chip.load(zeros);
        b.writes.cut_after(1);
        b.cmd({0x06});
        b.cmd(c.cmd);
        ASSERT_FALSE(b.writes.powered()) << c.what;
        size_t erased = 0, kept = 0;
        for (uint32_t a = c.from; a < c.from + c.length; a++) {
            erased += b.chip.peek(a) == 0xFF;
            kept += b.chip.peek(a) == 0x00;
        }
        EXPECT_LT(erased, c.length) << c.what;
        EXPECT_LT(kept, c.length) << c.what;
        if (c.from > 0) {
            EXPECT_EQ(b.chip.peek(c.from - 1), 0x00) << "outside the sector nothing changes";
        }
    }
}

// Between the cut and the power cycle nothing more is written; then the
// chips write again.
TEST(PowerCutDevices, NoWriteStartsWhileThePowerIsOff)
{
    FlashBench b;
    b.writes.cut_after(1);
    b.program(0x0, pattern(16, 1));
    b.program(0x1000, pattern(16, 2));
    EXPECT_EQ(b.chip.peek(0x1000), 0xFF) << "the second program never started";
    sim::Time clock = 0;
    sim::SdCard card(b.trace, clock, &b.writes);
    ASSERT_EQ(card.insert_image(std::vector<uint8_t>(64 * 512, 0x11)), "");
    ASSERT_EQ(card.init(0), 0);
    std::vector<uint8_t> block(512, 0x22), got(512);
    EXPECT_NE(card.write_block(3, block.data(), 0), 0);
    ASSERT_TRUE(card.peek(3, got.data()));
    EXPECT_EQ(got, std::vector<uint8_t>(512, 0x11));

    EXPECT_TRUE(b.writes.take_cut());   // the machine power-cycles the board
    b.settle();
    b.program(0x1000, pattern(16, 2));
    b.settle();
    EXPECT_EQ(b.chip.peek(0x1000), pattern(16, 2)[0]);
    EXPECT_EQ(card.write_block(3, block.data(), 0), 0);
    ASSERT_TRUE(card.peek(3, got.data()));
    EXPECT_EQ(got, block);
}

// The card block the power fails at keeps its old contents; the ones before
// it are written whole.
TEST(PowerCutDevices, CardBlockCutKeepsItsOldContents)
{
    sim::Trace trace;
    sim::PersistentWrites writes{trace};
    sim::Time clock = 0;
    sim::SdCard card(trace, clock, &writes);
    ASSERT_EQ(card.insert_image(std::vector<uint8_t>(64 * 512, 0xAA)), "");
    ASSERT_EQ(card.init(0), 0);
    writes.cut_after(3);
    std::vector<uint8_t> got(512);
    for (uint64_t blk = 10; blk < 13; blk++) {
        std::vector<uint8_t> data(512, (uint8_t)blk);
        int r = card.write_block(blk, data.data(), 0);
        ASSERT_TRUE(card.peek(blk, got.data()));
        if (blk < 12) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(got, data) << "block " << blk;
        } else {
            EXPECT_NE(r, 0) << "the write the power fails at is not confirmed";
            EXPECT_EQ(got, std::vector<uint8_t>(512, 0xAA)) << "block " << blk;
        }
    }
}
