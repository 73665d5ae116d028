// A power cut at any byte of a settings save: the block the module uses after
// the restart is the old one, the new one or the defaults, never a mix.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/sim_run.h"

namespace {

// Beep frequency and volume as the module reports them, taken from the
// answers to "bf" and "bv" at the end of a run.
struct Pair {
    long freq = -1, vol = -1;
    bool operator==(const Pair &o) const
    {
        return freq == o.freq && vol == o.vol;
    }
};

Pair lastAnswers(const std::string &out)
{
    // The run ends with: "bf" -> "%d\r>\r", then "bv" -> "%d\r>\r".
    Pair p;
    size_t end = out.rfind(">\r");
    size_t volEnd = out.rfind("\r>\r", end);
    size_t volStart = out.rfind('\r', volEnd - 1) + 1;
    size_t freqEnd = out.rfind("\r>\r", volStart - 1);
    size_t freqStart = out.rfind('\r', freqEnd - 1) + 1;
    if (volEnd == std::string::npos || freqEnd == std::string::npos)
        return p;
    p.freq = std::stol(out.substr(freqStart, freqEnd - freqStart));
    p.vol = std::stol(out.substr(volStart, volEnd - volStart));
    return p;
}

const char *const readBack = "send \"bf\\r\"\nexpect \">\\r\"\nsend \"bv\\r\"\nexpect \">\\r\"\n";

}   // namespace

TEST_F(FreshModule, SettingsSaveCutAtEveryByteGivesOldNewOrDefaults)
{
    const Pair oldBlock{1111, 11}, newBlock{2222, 22}, defaults{2600, 200};

    // The old block: two saving commands.
    SimRun setup = run_script("expect \">\\r\"\nsend \"bf 1111\\r\"\nexpect \">\\r\" 3000\n"
                              "send \"bv 11\\r\"\nexpect \">\\r\" 3000\n");
    ASSERT_EQ(setup.status, 0) << setup.error;
    sim::Machine &m = sim::machine();
    const uint64_t before = m.writes.count();
    std::string image;
    for (size_t a = 0; a < 132; a++)
        image += (char)m.eeprom.peek(a);

    // One whole save of the new values, uncut, counts the writes it takes.
    SimRun whole = run_script(std::string("expect \">\\r\"\nsend \"bfs 2222\\r\"\nexpect \">\\r\"\n"
                                          "send \"bvs 22\\r\"\nexpect \">\\r\"\n"
                                          "send \"*ees\\r\"\nexpect \">\\r\" 3000\nreset\n"
                                          "expect \">\\r\"\n") +
                              readBack);
    ASSERT_EQ(whole.status, 0) << whole.error;
    EXPECT_EQ(lastAnswers(whole.out[0]), newBlock);
    // Each start writes the start marker once (two starts in this run).
    const uint64_t saveWrites = m.writes.count() - before - 2;
    ASSERT_EQ(saveWrites, 133u) << "the marker made invalid, bytes 2-131, the marker made valid";

    int seenOld = 0, seenNew = 0, seenDefaults = 0;
    for (uint64_t cut = 1; cut <= saveWrites; cut++) {
        givenEeprom(std::vector<uint8_t>(image.begin(), image.end()));
        sim::fw_ram_restore();
        std::string script = "expect \">\\r\"\nsend \"bfs 2222\\r\"\nexpect \">\\r\"\n"
                             "send \"bvs 22\\r\"\nexpect \">\\r\"\n"
                             "power-cut-after-writes " +
                             std::to_string(cut) +
                             "\nsend \"*ees\\r\"\nwait 1500\n"
                             "expect \">\\r\"\n" +
                             readBack;
        SimRun r = run_script(script);
        ASSERT_EQ(r.status, 0) << "cut " << cut << ": " << r.error;
        Pair p = lastAnswers(r.out[0]);
        if (p == oldBlock)
            seenOld++;
        else if (p == newBlock)
            seenNew++;
        else if (p == defaults)
            seenDefaults++;
        else
            ADD_FAILURE() << "cut at write " << cut << " of " << saveWrites << ": frequency "
                          << p.freq << ", volume " << p.vol << " is a mix";
    }
    // The marker is invalid from the first write on and valid again only at
    // the last: a cut anywhere between gives the defaults; only a cut in the
    // first or the last write (whose byte the chip leaves undefined) may keep
    // the old block or complete the new one.
    EXPECT_LE(seenNew + seenOld, 2) << "old: " << seenOld << ", new: " << seenNew;
    EXPECT_GE(seenDefaults, (int)saveWrites - 2);
}
