// config.ini and rundemo.ini on the card at start-up: keys, their forms and
// reports, comment lines, the tspan floor, the save only on a change, the
// quoted config text and the demo macro.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "firmware/settings/eeprom.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_card.h"
#include "tools/voxa-img/image_format.h"

namespace {

// Starts the module with the given files on its card. The script first waits for the prompt, so
// `steps` run only after start-up has finished; with no steps the call is just a start.
SimRun bootWith(const std::map<std::string, std::string> &files, const std::string &steps = "")
{
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(sim::machine().card.insert_image(cardOf(files)), "");
    return run_script("expect \">\\r\" 20000\n" + steps);
}

}   // namespace

TEST_F(FreshModule, ConfigKeysAndVerboseReports)
{
    // The lines mix "key = value" with "key value", and CRLF with a bare LF. The doubled backslash
    // puts a literal \x21 in the file, which the firmware must turn into "!".
    SimRun r = bootWith({{"config.ini", "verbose = 1\r\n# tspan 2\r\ntspan 9\r\nPONMAC = 0\r\n"
                                        "beepFreq = 3000\r\nconfig = \"hello\\x21\"\r\n"
                                        "auxEsc 1b\r\ntcTimeout=12\n"}},
                        "send \"bf\\r\"\nexpect \"3000\\r>\\r\"\n"
                        "send \"*config\\r\"\nexpect \"hello!\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    const std::string &o = r.out[0];
    EXPECT_NE(o.find(":config.ini verbose mode enabled\r"), std::string::npos);
    EXPECT_NE(o.find(":tspan = 9\r"), std::string::npos) << "the commented line does not count";
    EXPECT_NE(o.find(":auxEsc = 0x1B\r"), std::string::npos);
    // An equals sign without spaces is refused, and the report quotes the line without its line
    // end.
    EXPECT_NE(o.find(":Syntax error \"tcTimeout=12\"\r"), std::string::npos) << o;
    EXPECT_NE(o.find(":config = \"hello!\"\r"), std::string::npos);
    EXPECT_NE(o.find(":new values stored in EEPROM\r"), std::string::npos);
    EXPECT_EQ(eepromData.tspan, 9);
    // "1b" had no 0x prefix, yet it is read as hexadecimal: 0x1B, decimal 27.
    EXPECT_EQ(eepromData.auxEsc, 0x1B);
    EXPECT_EQ(eepromData.tcTimeout, 10) << "the bad line leaves the default";
}

TEST_F(FreshModule, ConfigOnlySavesWhatChanged)
{
    const std::string ini = "tspan 9\nbeepVol 40\n";
    SimRun first = bootWith({{"config.ini", ini}});
    ASSERT_EQ(first.status, 0);
    // Counted after the first start, so the difference below holds only the writes of the second.
    uint64_t writes = sim::machine().writes.count();
    // The same file again: nothing differs, nothing is written (the start
    // marker byte aside, which every start writes once).
    SimRun again = bootWith({{"config.ini", ini}});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(sim::machine().writes.count() - writes, 1u);
    EXPECT_EQ(eepromData.beepVol, 40);
}

TEST_F(FreshModule, ConfigTspanFloorAndQuotedLength)
{
    // A tspan of 2 becomes the default 12, not the lowest allowed value. The 31 characters are the
    // longest text that is kept.
    SimRun r =
        bootWith({{"config.ini", "verbose 1\ntspan 2\nconfig \"" + std::string(31, 'a') + "\"\n"}});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out[0].find(":tspan too low!! Set to default (12)\r"), std::string::npos);
    EXPECT_EQ(eepromData.tspan, 12);
    EXPECT_EQ(std::string(eepromData.config), std::string(31, 'a'));

    // A different letter, so that a text cut to 31 characters would show up against the stored
    // one.
    r = bootWith({{"config.ini", "config \"" + std::string(32, 'b') + "\"\n"}});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(std::string(eepromData.config), std::string(31, 'a')) << "32 characters are ignored";
}

TEST_F(FreshModule, ConfigPonmacSetsQuietStart)
{
    SimRun r = bootWith({{"config.ini", "PONMAC 5\n"}});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(eepromData.PONMAC, 5);
    EXPECT_EQ(eepromData.quietStart, 0xA5);
    // This start begins with 5 and 0xA5 stored, so a PONMAC of 0 has to change both back.
    r = bootWith({{"config.ini", "PONMAC 0\n"}});
    EXPECT_EQ(eepromData.PONMAC, 0);
    EXPECT_EQ(eepromData.quietStart, 0xFF);
}

TEST_F(FreshModule, RundemoRunsItsMacro)
{
    voxaimg::ImageWriter w;
    // The number 7 must match demomac in rundemo.ini and the "m 7" sent below.
    w.setMacros({{7, "demo", {"set i1 77"}}});
    std::vector<uint8_t> bin = w.finish();
    // Built from iterators, so zero bytes in the image do not end the string early.
    SimRun r = bootWith({{"VOXA1.BIN", std::string(bin.begin(), bin.end())},
                         {"rundemo.ini", "verbose 1\ndemomac = 7\n"}},
                        "send \"m 7\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.out[0];
    // One search string for both reports, so nothing may come between them.
    EXPECT_NE(r.out[0].find(":rundemo.ini verbose mode enabled\r:demomac = 7\r"), std::string::npos)
        << r.out[0];
    // The demo ran instead of the version screen.
    EXPECT_EQ(r.out[0].find("VOXA5 V"), std::string::npos);
}
