// The two serial ports end to end: baud rates (plain and prompting forms,
// stored codes, restarts), which port is the host port (*com0main,
// *com1main, *prevCons, the aux escape), the aux pass-through with its ring,
// and text out of either port.
#include <gtest/gtest.h>

#include <string>

#include "firmware/core/ports.h"
#include "firmware/settings/eeprom.h"
#include "tests/unit/sim_run.h"
#include "tests/unit/test_files.h"

namespace {

using Ports = FreshModule;

const std::string PROMPT = "Flash.\r>\r";

// Output of port 0 after the first prompt.
std::string afterPrompt(const SimRun &r)
{
    size_t at = r.out[0].find(PROMPT);
    return at == std::string::npos ? "" : r.out[0].substr(at + PROMPT.size());
}

// Time between the byte at `at` of port 0's output and the next one.
sim::Time gapAt(const SimRun &r, size_t at)
{
    return r.times[0][at + 1] - r.times[0][at];
}

// A byte takes 10 bit times.
sim::Time byteTime(uint32_t baud)
{
    return (10 * sim::NS_PER_S + baud / 2) / baud;
}

// The plain forms: the rate of the port they name changes before the reply,
// the code is saved; a rate outside the list (460800 included) is refused
// with nothing changed. "baud" alone is port 0's.
TEST_F(Ports, PlainBaudFormsSetAndStoreTheirPort)
{
    const struct {
        const char *line;
        const char *reply;
        uint32_t rate0, rate1;
        // EEPROM bytes 0x80, 0x81 afterwards: a save writes the whole block,
        // the other port's default code with it; the chip starts blank.
        const char *code0, *code1;
    } cases[] = {
        {"baud0 9600", ">", 9600, 115200, "03", "07"},
        {"baud1 19200", ">", 115200, 19200, "07", "04"},
        {"baud 38400", ">", 38400, 115200, "05", "07"},
        {"baud0 1200", ">", 1200, 115200, "01", "07"},
        {"baud1 230400", ">", 115200, 230400, "07", "08"},
        {"baud0 460800", "!", 115200, 115200, "FF", "FF"},
        {"baud1 14400", "!", 115200, 115200, "FF", "FF"},
        {"baud0 -9600", "!", 115200, 115200, "FF", "FF"},
        {"baud 0", "!", 115200, 115200, "FF", "FF"},
        {"baud", "!", 115200, 115200, "FF", "FF"},
    };
    for (const auto &c : cases) {
        freshBench();
        // The host follows port 0's rate once the line has gone in.
        SimRun r =
            run_script(std::string("expect \">\\r\"\nsend \"") + c.line + "\\r\"\nwait 5\nbaud " +
                       std::to_string(c.rate0) + "\nexpect \"" + c.reply +
                       "\\r\"\nsend \"*eer 80\\r\"\nexpect \"80 = " + c.code0 +
                       "\\r>\\r\"\nsend \"*eer 81\\r\"\nexpect \"81 = " + c.code1 + "\\r>\\r\"\n");
        EXPECT_EQ(r.status, 0) << c.line << "\n" << r.error << afterPrompt(r);
        EXPECT_EQ(sim::machine().uart0.baud(), c.rate0) << c.line;
        EXPECT_EQ(sim::machine().uart1.baud(), c.rate1) << c.line;
        EXPECT_EQ(baudrate0, c.rate0) << c.line;
        EXPECT_EQ(baudrate1, c.rate1) << c.line;
    }
}

// baudp: ">" wholly at the old rate, then the new rate, no second reply;
// the next line is answered at the new rate.
TEST_F(Ports, PromptingFormAnswersAtTheOldRateThenSwitches)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"baudp 57600\\r\"\nexpect \">\\r\"\n"
                          "baud 57600\nsend \"vers\\r\"\nexpect \">\\r\"\n"
                          "send \"*eer 80\\r\"\nexpect \"80 = 06\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r);
    std::string o = afterPrompt(r);
    size_t base = r.out[0].size() - o.size();
    ASSERT_EQ(o.find(">\rVOXA5 V1.2.0 WVGA"), 0u) << o;
    EXPECT_EQ(gapAt(r, base), byteTime(115200)) << "the \">\" and its CR at the old rate";
    EXPECT_EQ(gapAt(r, base + 3), byteTime(57600)) << "the answer at the new one";
}

// 460800 has no code: the prompting form sets it, reports it and keeps the
// stored code; after a restart the stored rate is back in force.
TEST_F(Ports, NonStandardRateIsSetButNotStored)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"baud0 9600\\r\"\nwait 5\nbaud 9600\n"
                          "expect \">\\r\"\nsend \"baudp0 460800\\r\"\nexpect \">\\r\"\n"
                          "baud 460800\nexpect \"setting non-standard\\r\"\n"
                          "send \"*eer 80\\r\"\nexpect \"80 = 03\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r);
    EXPECT_EQ(eepromData.baud0, 0xFF) << "0xFF in RAM only";
    EXPECT_EQ(sim::machine().uart0.baud(), 460800u);

    r = run_script("baud 9600\nexpect \">\\r\" 5000\nsend \"vers\\r\"\nexpect \"VOXA5 V1.2.0\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_EQ(sim::machine().uart0.baud(), 9600u);
}

// With port 1 as the host port: "baud" still changes port 0 (the ">" goes
// out on port 1 at its own rate), "baudp" the host port's.
TEST_F(Ports, BaudFormsWhilePort1IsTheHostPort)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*com1main\\r\"\nexpect1 \">\\r\"\n"
                          "send1 \"baud 9600\\r\"\nexpect1 \">\\r\"\n"
                          "send1 \"baudp 19200\\r\"\nexpect1 \">\\r\"\nbaud1 19200\n"
                          "send1 \"vers\\r\"\nexpect1 \"VOXA5 V1.2.0\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(sim::machine().uart0.baud(), 9600u);
    EXPECT_EQ(sim::machine().uart1.baud(), 19200u);
    EXPECT_EQ(eepromData.baud0, 3);
    EXPECT_EQ(eepromData.baud1, 4);
    EXPECT_EQ(afterPrompt(r), "") << "nothing went out on port 0";
}

// *com1main and *com0main answer on the new host port and hold from the
// next start on.
TEST_F(Ports, HostPortChoiceSurvivesARestart)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*com1main\\r\"\nexpect1 \">\\r\"\n"
                          "reset\nexpect1 \"Flash.\\r>\\r\" 5000\nsend1 \"vers\\r\"\n"
                          "expect1 \"VOXA5 V1.2.0\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(eepromData.mainPort, 1);
    // Since the restart port 0 has been the aux port: its start-up text
    // still went to the host port, port 1.
    EXPECT_EQ(r.out[0].find(PROMPT), r.out[0].rfind(PROMPT));

    r = run_script("expect1 \">\\r\" 5000\nsend1 \"*com0main\\r\"\nexpect \">\\r\"\n"
                   "reset\nexpect \"Flash.\\r>\\r\" 5000\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    EXPECT_EQ(eepromData.mainPort, 0);
}

// *prevCons goes back to the host port before the last change and answers
// nothing; at power-on that is port 0.
TEST_F(Ports, PrevConsGoesBackAndForth)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*prevCons\\r\"\nsend \"vers\\r\"\n"
                          "expect \">\\r\"\n"
                          "send \"*com1main\\r\"\nexpect1 \">\\r\"\n"
                          "send1 \"*prevCons\\r\"\nwait 50\nsend \"vers\\r\"\nexpect \">\\r\"\n"
                          "send \"*prevCons\\r\"\nwait 50\nsend1 \"vers\\r\"\nexpect1 \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r) << "|" << r.out[1];
    std::string version = "VOXA5 V1.2.0 WVGA \"VGG8048_PVLED\"\r>\r";
    EXPECT_EQ(afterPrompt(r), version + version) << "no reply of *prevCons itself";
    EXPECT_EQ(r.out[1], ">\r" + version);
    EXPECT_EQ(eepromData.mainPort, 1) << "*prevCons saves nothing";
}

// On an RS-485 bus: the aux escape on port 0 takes the host role and leaves
// addressed mode (in RAM); *prevCons goes back to port 1 and, the address
// still set, into addressed mode again.
TEST_F(Ports, EscapeLeavesAddressedModeAndPrevConsReturnsToIt)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"*rs485 #3A\\r\"\n"
                          "expect \"RS485 Mode SOF 0x23 (#) ADR 3A\\r\"\nwait 1000\n"
                          "send \"\\r\\r\\r\"\nwait 20\nsend \"vers\\r\"\n"
                          "expect \"VOXA5 V1.2.0 WVGA \\\"VGG8048_PVLED\\\"\\r>\\r\"\n"
                          "send \"*prevCons\\r\"\nwait 20\nsend1 \"#3Avers\\r\"\n"
                          "expect1 \"#FFVOXA5 V1.2.0\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r) << "|" << r.out[1];
    EXPECT_EQ(eepromData.rs485Mode, 'Z');
}

// Three escape characters in a row on the aux port hand it the host role,
// and three on the other port hand it back. *auxEsc changes the character
// (7 bits, saved) and answers it.
TEST_F(Ports, AuxEscapeSwapsTheRolesAndBack)
{
    SimRun r = run_script(
        "expect \">\\r\"\nsend1 \"\\r\\r\\r\"\nwait 20\nsend1 \"vers\\r\"\nexpect1 \">\\r\"\n"
        "send \"\\r\\r\\r\"\nwait 20\nsend \"*auxEsc 9b\\r\"\nexpect \"0x1b\\r>\\r\"\n"
        "send \"*auxEsc\\r\"\nexpect \"0x1b\\r>\\r\"\n"
        "send1 \"\\r\\r\\r\"\nwait 20\nsend \"vers\\r\"\nexpect \">\\r\"\n"
        "send1 \"\\x1b\\x1b\\x1b\"\nwait 20\nsend1 \"*eer 42\\r\"\nexpect1 \"42 = 1B\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r) << "|" << r.out[1];
    EXPECT_EQ(eepromData.auxEsc, 0x1B);
    EXPECT_EQ(eepromData.mainPort, 0) << "the escape saves nothing";
}

// Pass-through: what waits on the aux port goes to the host as "a " TEXT CR,
// at most 127 bytes a group; the 129-byte ring drops what comes on top.
// auxIO 1 empties it first, so older bytes never go out.
TEST_F(Ports, PassThroughForwardsWaitingAuxBytes)
{
    std::string many;
    for (int i = 0; i < 140; i++)
        many += (char)('A' + i % 26);
    SimRun r = run_script("expect \">\\r\"\nsend1 \"old\"\nwait 5\nsend \"auxIO 1\\r\"\n"
                          "expect \">\\r\"\nsend \"auxIO\\r\"\nexpect \"1\\r>\\r\"\n"
                          "send \"w 20\\r\"\nwait 3\nsend1 \"hello\"\nexpect \">\\r\"\n"
                          "expect \"a hello\\r\"\n"
                          "send \"w 30\\r\"\nwait 3\nsend1 \"" +
                          many + "\"\nexpect \">\\r\"\nwait 20\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r);
    std::string o = afterPrompt(r);
    std::string groups = "a " + many.substr(0, 127) + "\ra " + many.substr(127, 2) + "\r";
    EXPECT_EQ(o, ">\r1\r>\r>\ra hello\r>\r" + groups) << o;
    EXPECT_EQ(eepromData.auxIO, 'Z');

    r = run_script("expect \">\\r\"\nsend \"auxIO 0\\r\"\nexpect \">\\r\"\nsend1 \"quiet\"\n"
                   "wait 20\nsend \"auxIO\\r\"\nexpect \"0\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r);
    EXPECT_EQ(afterPrompt(r), ">\r0\r>\r");
    EXPECT_EQ(eepromData.auxIO, 0xFF);
}

// A NUL from the aux port would end the forwarded text early: it is dropped
// and what follows it still goes.
TEST_F(Ports, PassThroughDropsNulBytesOnly)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"auxIO 1\\r\"\nexpect \">\\r\"\n"
                          "send \"w 20\\r\"\nwait 3\nsend1 \"ab\\x00cd\"\nexpect \"a abcd\\r\"\n");
    EXPECT_EQ(r.status, 0) << r.error << afterPrompt(r);
}

// out and aout with their s forms: escapes and variables in the plain forms,
// the raw text in the s forms; outs answers nothing of its own.
TEST_F(Ports, OutAndAoutForms)
{
    const struct {
        const char *line;   // as the script writes it
        const char *host;   // port 0 gets, reply included
        const char *aux;   // port 1 gets
    } cases[] = {
        {"out \\\"x\\\\x41`i1`\\\\r\\\"", "xA42\r>\r", ""},
        {"outs \\\"x\\\\x41`i1`\\\"", "x\\x41`i1`", ""},
        {"outs \\\"open", "open", ""},
        {"out", "!\r", ""},
        {"outs", "!\r", ""},
        {"aout \\\"A\\\\x42`i1`\\\\r\\\"", ">\r", "AB42\r"},
        {"aouts \\\"A\\\\x42\\\" tail", ">\r", "A\\x42"},
        {"aout x", "!\r", ""},
    };
    for (const auto &c : cases) {
        freshBench();
        SimRun r =
            run_script(std::string("expect \">\\r\"\nsend \"set i1 42\\r\"\nexpect \">\\r\"\n"
                                   "send \"") +
                       c.line + "\\r\"\nwait 50\n");
        ASSERT_EQ(r.status, 0) << c.line << r.error;
        EXPECT_EQ(afterPrompt(r), std::string(">\r") + c.host) << c.line;
        EXPECT_EQ(r.out[1], c.aux) << c.line;
    }
}

// A substituted text longer than 128 characters is cut there.
TEST_F(Ports, OutTextIsCutAt128Characters)
{
    std::string text = std::string(110, 'x') + "`s1``s1`";
    SimRun r = run_script("expect \">\\r\"\nsend \"set s1 \\\"" + std::string(18, 'y') +
                          "\\\"\\r\"\nexpect \">\\r\"\nsend \"out \\\"" + text +
                          "\\\"\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << afterPrompt(r);
    // The second value does not fit whole, so it is left out.
    EXPECT_EQ(afterPrompt(r), ">\r" + std::string(110, 'x') + std::string(18, 'y') + ">\r");
}

// config.ini's rates and host port act through the same setters: in force
// during the start, their codes saved, the prompt on port 1. The same file
// at the next start changes nothing and writes nothing (but the start
// marker). A rate below 1200 is 115200; one without a code is set, reported
// and not saved.
TEST_F(Ports, ConfigIniRatesAndHostPortTakeEffect)
{
    testfiles::TempDir card;
    testfiles::write_file(card.file("CONFIG.INI"), "baud0 = 9600\r\nbaud1 19200\r\nmainPort 1\r\n");
    const std::string ready = "baud 9600\nbaud1 19200\nexpect1 \"Flash.\\r>\\r\" 20000\n";
    SimRun r = run_script("expect \">\\r\"\ncard insert " + card.path + "\nreset\n" + ready +
                          "send1 \"*eer 80\\r\"\nexpect1 \"80 = 03\\r>\\r\"\n"
                          "send1 \"*eer 81\\r\"\nexpect1 \"81 = 04\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(sim::machine().uart0.baud(), 9600u);
    EXPECT_EQ(sim::machine().uart1.baud(), 19200u);
    EXPECT_EQ(eepromData.mainPort, 1);

    uint64_t writes = sim::machine().writes.count();
    r = run_script(ready);
    ASSERT_EQ(r.status, 0) << r.error << r.out[1];
    EXPECT_EQ(sim::machine().writes.count() - writes, 1u);

    testfiles::TempDir other;
    testfiles::write_file(other.file("CONFIG.INI"), "baud0 300\nbaud1 14400\n");
    r = run_script("card insert " + other.path +
                   "\nreset\nbaud1 19200\n"
                   "expect \":baud rate 14400 setting non-standard\\r\" 5000\nbaud1 14400\n"
                   "expect1 \"Flash.\\r>\\r\" 20000\nsend1 \"*eer 80\\r\"\n"
                   "expect1 \"80 = 07\\r>\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0] << "|" << r.out[1];
    EXPECT_EQ(sim::machine().uart0.baud(), 115200u);
    EXPECT_EQ(sim::machine().uart1.baud(), 14400u);
    EXPECT_EQ(eepromData.baud1, 0xFF) << "in RAM only";
}

}   // namespace
