// The command dispatcher: the pattern matcher against the C library's
// sscanf, which entry of the command table takes which line, passing a line
// on to the next entry, the result codes of the commands that need no other
// module, the receive trace listing on the simulated board, and the command
// table's own columns.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firmware/cmd/commands.h"
#include "firmware/cmd/parse_command.h"
#include "tests/unit/sim_run.h"

namespace {

// sscanf with enough writable slots for any pattern of up to 16 conversions
// (the slots are big enough for the widest item the test lines produce).
int realScanf(const char *line, const char *pattern)
{
    alignas(16) static char slots[16][256];
    return sscanf(line, pattern, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5],
                  slots[6], slots[7], slots[8], slots[9], slots[10], slots[11], slots[12],
                  slots[13], slots[14], slots[15]);
}

#define TABLE_PATTERN(test, kind, text, ...) text,
const char *const tableTexts[] = {DISPATCH_TABLE(TABLE_PATTERN)};
#undef TABLE_PATTERN

std::vector<std::string> testPatterns()
{
    std::vector<std::string> patterns;
    for (const char *t : tableTexts)
        if (strchr(t, '%'))
            patterns.push_back(t);
    // Conversions and shapes the table does not use yet but scanCount accepts.
    for (const char *p : {"%i", "%i%c", "%lu %lx %ld", "%x%c", "%d%c", "%u%u", "%c", "%c%c",
                          "%1c%s", "%3s%s", "%s %d", " %d", "%d ", "a b"})
        patterns.push_back(p);
    return patterns;
}

TEST(ScanCount, RefusesPatternsItCannotCount)
{
    for (const char *p : {"a%%", "%5d", "%lc", "%2c", "%ls", "%f", "%[a-z]", "%n", "%*d"})
        EXPECT_EQ(scanCount("a% 5 xyz", p), SCAN_UNSUPPORTED) << p;
}

// Tails that probe sign, base prefix, white space and end-of-input handling.
const char *const trickyTails[] = {
    "",
    " ",
    "\t",
    "\r\n",
    "x",
    "-",
    "+",
    "+-5",
    "- 5",
    "0x",
    "0X",
    "0xg",
    "-0x",
    "+0x1f",
    "0x 5",
    "08",
    "09",
    "017",
    "0x1F 2",
    "5",
    "-5",
    "+5",
    "1 2",
    "1 2 3",
    "1,2",
    "12ab",
    "abc",
    "ab",
    "a",
    "\t7\t8",
    "   9",
    "99999999999999999999",
    "-2147483649",
    "1 2 3 4 5 6 7",
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
    "1  2\t\t3 ff",
    "ZAB",
    "Z0",
    "off",
    "voxa12345",
    " \xc3\xa9",
    "\x7f",
    "f80 000",
};

// The literal start of a pattern, so that tails reach its conversions.
std::string literalStart(const std::string &p)
{
    size_t i = p.find_first_of("% \t");
    return p.substr(0, i == std::string::npos ? p.size() : i);
}

TEST(ScanCount, CountsAsSscanfOnTrickyLines)
{
    for (const std::string &p : testPatterns()) {
        const std::string start = literalStart(p);
        for (const char *tail : trickyTails) {
            for (const std::string &line : {std::string(tail), start + tail, start + " " + tail,
                                            start.substr(0, start.size() / 2)}) {
                EXPECT_EQ(scanCount(line.c_str(), p.c_str()), realScanf(line.c_str(), p.c_str()))
                    << "pattern \"" << p << "\" line \"" << line << "\"";
            }
        }
    }
}

TEST(ScanCount, CountsAsSscanfOnGeneratedLines)
{
    // A fixed pseudo-random walk over characters that matter to the
    // conversions, behind each pattern's literal start.
    const char alphabet[] = "0123456789 \t+-xXabcdefgABFZ,i%";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int compared = 0;
    for (const std::string &p : testPatterns()) {
        const std::string start = literalStart(p);
        for (int i = 0; i < 1500; i++) {
            std::string line = (next() % 8) ? start : start.substr(0, next() % (start.size() + 1));
            int len = next() % 24;
            for (int k = 0; k < len; k++)
                line += alphabet[next() % (sizeof(alphabet) - 1)];
            int mine = scanCount(line.c_str(), p.c_str());
            int real = realScanf(line.c_str(), p.c_str());
            if (mine != real)
                ADD_FAILURE() << "pattern \"" << p << "\" line \"" << line << "\": " << mine
                              << " vs " << real;
            compared++;
        }
    }
    EXPECT_GT(compared, 0);
}

struct WhichCase {
    const char *line;
    int test;
    bool rs485 = false;
};

const WhichCase whichCases[] = {
    // md takes everything starting with its letters; m forms
    {"md", 1},
    {"md 1 2 3 4", 1},
    {"mdx", 1},
    {"mv 1 2", 2},
    {"mv 1", 0},
    {"m5", 47},
    {"m 5 a b", 47},
    {"m5:label", 47},
    {"m menu", 47},
    {"m", 0},
    {"m ", 0},
    {"mx", 0},
    {"mpush 1 \"a\"", 45},
    {"mpop", 46},
    {"\x82M\x05", 47},
    // binary commands other than the macro call
    {"\x82X\x05", 0},
    {"\x81\x05", 0},
    {"\x83M\x01", 0},
    {"\x80", 0},
    // pr/pw, then p
    {"pr 10 10", 4},
    {"prx 1 2", 4},
    {"pw 1 2 FFF", 4},
    {"pwx", 4},
    {"p 5", 26},
    {"p5", 26},
    {"pz", 0},
    // Q only in addressed mode
    {"Q", 0},
    {"Q", 5, true},
    {"Q ", 0, true},
    {"md", 1, true},
    // *rs485 forms
    {"*rs485 off", 6},
    {"*rs485 Z0A", 6},
    {"*rs485ZAB", 6},
    {"*rs485 Z0", 0},
    {"*rs485", 0},
    // ss and sr are exact
    {"ss", 7},
    {"sr", 8},
    {"ss ", 0},
    {"ssb 1 2", 110},
    {"s 1 2", 73},
    {"sc 1 2", 77},
    {"sb 3", 28},
    {"su", 29},
    {"SB abc", 30},
    {"SU", 31},
    // animations and text flash
    {"anic", 9},
    {"tfd 1 2", 10},
    {"tfd 1", 20},
    {"anid 1 2", 11},
    {"anid 1", 21},
    {"anix 2", 12},
    {"tfx 3", 13},
    {"anis", 14},
    {"tfe 3", 15},
    {"anie 4", 16},
    {"ani 3 hello", 17},
    {"ani3 hello", 21},
    {"ani+ 3 x", 18},
    {"ani?", 21},
    {"tf 1 500 \"x\"", 19},
    {"tf", 20},
    {"tf?", 20},
    // text
    {"tu hello", 22},
    {"ts", 23},
    {"t 10 20", 24},
    {"T \"x\"", 25},
    {"T 10", 0},
    {"ta 1", 27},
    {"tm 1", 76},
    {"utf8 on", 141},
    {"f", 90},
    {"f?", 91},
    {"f 24B", 92},
    // touch sampling words; exact ones fall through to longer prefixes
    {"tclr", 3},
    {"tclr ", 113},
    {"typematic 1 2", 36},
    {"*touchParm 1", 37},
    {"*debounce 5", 38},
    {"*debug 2", 32},
    {"*debugTouch 1", 140},
    {"*tt", 157},
    {"*ttt", 158},
    {"*td", 160},
    {"*td2", 162},
    {"*tr", 161},
    {"*touchadj", 159},
    {"*getTouch", 118},
    {"*ever", 135},
    {"*touchSwap", 156},
    {"*tspan 12", 167},
    {"*tplo", 168},
    {"*tphi", 169},
    {"*tpDeltaLim", 170},
    {"*tsamp", 171},
    {"*tcTimeout", 172},
    {"*touchMode", 178},
    {"tc", 113},
    // ports
    {"baudp0 9600", 33},
    {"baudp 9600", 33},
    {"baud0 9600", 34},
    {"baud 9600", 34},
    {"out \"x\"", 78},
    {"outs \"x\"", 78},
    {"aout", 79},
    {"auxIO", 80},
    {"*prevCons", 136},
    {"*auxEsc", 137},
    {"*com1main", 138},
    {"*com0main", 139},
    {"*binr 1", 121},
    // words that take longer words
    {"temp", 35},
    {"temperature", 35},
    {"vers", 108},
    {"version", 108},
    {"vers extra", 108},
    // listings and macros
    {"ls", 39},
    {"lsbmp 3", 39},
    {"lsmac", 39},
    {"lsx", 39},
    {"xa", 42},
    {"xabc 1 2 3 4 5", 42},
    {"set i3 5", 43},
    {"seti3 5", 43},
    {"set s3 \"x\"", 44},
    {"*macdebug 1", 120},
    {"*macnote 1", 122},
    // backlight and LEDs
    {"xbl on", 40},
    {"xbl off", 41},
    {"v on", 82},
    {"v off", 83},
    {"led on", 106},
    {"xbb 5", 119},
    {"*vq", 173},
    {"*maxBrite", 174},
    {"*minBrite", 175},
    {"*invEnaHiTrue", 176},
    {"*pwmIsEnable", 177},
    // bitmaps and image programming; xm takes what xma..xmpmax leave
    {"xi 1 2 3", 48},
    {"xit 1 2 3 ff", 49},
    {"xit 1 2 3", 0},
    {"xic 1 2 3 4 5 6 7", 50},
    {"xio 1 2 3 4 5 6", 51},
    {"i 1 2 3", 109},
    {"xma", 52},
    {"xmc", 53},
    {"xmp 0 10 5", 54},
    {"xmpmax", 55},
    {"xmp", 56},
    {"xmpmax ", 56},
    {"xm 1 2", 56},
    {"bdld 1 ff 2 3", 57},
    {"*CRC", 130},
    {"*CSUM", 131},
    {"*CSUMB", 132},
    {"*CEXT", 133},
    {"*BMOFF", 145},
    {"*LOAD", 128},
    {"*LOAD ", 0},
    {"sdload voxa1", 200},
    {"sdload", 0},
    // settings block
    {"*eer 10", 58},
    {"*eew 10 5", 59},
    {"*eed", 60},
    {"*eec", 61},
    {"*ees", 62},
    // beeper
    {"beep 100", 63},
    {"beepw 100", 64},
    {"beep", 0},
    {"al 1 100", 65},
    {"bv 5", 66},
    {"bvs 5", 66},
    {"bf 1000", 67},
    {"bMaX 5", 68},
    {"bb 5", 69},
    {"rb 100 200 1", 70},
    {"rb 100 200", 71},
    {"rb 100", 87},
    // drawing
    {"d n", 72},
    {"S", 74},
    {"S F80 000", 75},
    {"S x", 0},
    {"o 10 20", 81},
    {"o", 81},
    {"zs 1", 84},
    {"z", 85},
    {"z 1", 0},
    {"l 1 2 3 4", 86},
    {"l 1 2 3", 0},
    {"r 10 10 100 60 1", 87},
    {"tr 1 2 3 4 5 6", 88},
    {"c 1 2 3", 89},
    {"c 1 2", 0},
    {"*STATE", 105},
    {"*STATEF", 105},
    {"*FB 1", 129},
    {"ws 1 2 3 4", 150},
    {"ws 1 2 3 4 2", 150},
    {"ws 1 2 3", 0},
    {"wr 1 2", 151},
    {"wr 1", 0},
    {"wrf 1 2", 153},
    {"wvr", 152},
    // hot spots: x needs five numbers
    {"x 128 1 2 3 4", 93},
    {"x128 1 2 3 4", 93},
    {"x\t128\t1\t2\t3\t4", 93},
    {"x 128 1 2 3", 0},
    {"xt 1 2 3 4 5", 94},
    {"xsnb 1 2 3 4 5", 95},
    {"xxy 1 2 3 4 5", 96},
    {"xxynb 1 2 3 4 5", 97},
    {"xd", 98},
    {"xe 1", 99},
    {"xs 1 2 3 4 5", 100},
    {"*xn off", 101},
    {"xc all", 102},
    {"xc 5", 103},
    {"xset 1 p", 104},
    // buttons, calibration, sliders, charts, level bars
    {"bd 1 2 3 4", 111},
    {"bc 1", 112},
    {"*RT", 134},
    {"*R 10", 163},
    {"*RT 5", 0},
    {"*W 10 5", 164},
    {"*autoCal", 166},
    {"sl 1 2 3 4 5 6 7 8 9 10 11", 114},
    {"sv 1 2", 115},
    {"slc 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", 116},
    {"svc 1 2", 117},
    {"cd 1", 146},
    {"cv 1 2", 147},
    {"ld 1", 148},
    {"lv 1 2", 149},
    // system
    {"w 100", 107},
    {"*DEMOMAC", 123},
    {"*PONMAC 3 1", 124},
    {"*SPL", 125},
    {"*MFGRESET", 126},
    {"*RESET", 127},
    {"*rst", 142},
    {"*SERR", 143},
    {"*IERR", 144},
    {"*config", 155},
    {"*firmware", 180},
    {"*sht", 199},
    // panel
    {"*panel", 154},
    {"*paneladj", 187},
    {"*orient", 165},
    {"*getScreenAsBMPFile", 179},
    {"*hpw", 181},
    {"*hfp", 182},
    {"*hbp", 183},
    {"*vpw", 184},
    {"*vfp", 185},
    {"*vbp", 186},
    // comment line
    {"// note", 188},
    {"/ x", 0},
    // serial data flash
    {"*fhelp", 189},
    {"*fid", 190},
    {"*frd 0", 191},
    {"*fr", 191},
    {"*fcmpem", 192},
    {"*fwr", 193},
    {"*fer", 194},
    {"*fser 1", 195},
    {"*fst", 196},
    {"*fwe", 197},
    {"*fwd", 198},
    // nothing
    {"", 0},
    {"hello", 0},
    {"*unknown", 0},
    {" md", 0},
};

TEST(Dispatch, EntryTakingEachLine)
{
    for (const WhichCase &c : whichCases)
        EXPECT_EQ(dispatchWhich(c.line, c.rs485), c.test)
            << "line \"" << c.line << "\"" << (c.rs485 ? " (RS-485)" : "");
}

TEST(Dispatch, EveryEntryTakesSomeLineAbove)
{
    // An entry no line reaches would be shadowed by an earlier one.
    std::set<int> reached;
    for (const WhichCase &c : whichCases)
        reached.insert(c.test);
    for (int test = 1; test <= DISPATCH_TESTS; test++)
        EXPECT_TRUE(reached.count(test)) << "no case for entry " << test;
}

struct TableRow {
    CmdHandler handler;
    int test;
    CommandFamily family;
    CommandReply reply;
};
#define TABLE_ROW(test, kind, text, n, handler, family, reply)                                     \
    {handler, test, FAMILY_##family, REPLY_##reply},
const TableRow tableRows[] = {DISPATCH_TABLE(TABLE_ROW)};
#undef TABLE_ROW

TEST(CommandTable, RowsOfOneHandlerAgreeOnFamilyAndReply)
{
    // One function answers every line it takes the same way, and the manual
    // lists it under one family.
    for (const TableRow &a : tableRows)
        for (const TableRow &b : tableRows)
            if (a.handler == b.handler) {
                EXPECT_EQ(a.family, b.family) << "entries " << a.test << " and " << b.test;
                EXPECT_EQ(a.reply, b.reply) << "entries " << a.test << " and " << b.test;
            }
}

// Handlers that record which entry they were called for and pass the line on
// (or, for one chosen entry, answer).
std::vector<int> visited;
int answeringTest = 0;

template <int Row> int recordingHandler(char *)
{
    visited.push_back(dispatchRowTest(Row));
    return dispatchRowTest(Row) == answeringTest ? CMD_OK : CMD_CONTINUE;
}

template <int... Rows>
constexpr std::array<CmdHandler, sizeof...(Rows)>
recordingHandlers(std::integer_sequence<int, Rows...>)
{
    return {recordingHandler<Rows>...};
}

const auto recorders = recordingHandlers(std::make_integer_sequence<int, DISPATCH_ROWS>());

TEST(Dispatch, ContinueGoesOnToLaterEntries)
{
    const struct {
        const char *line;
        int answering;
        std::vector<int> visited;
        int result;
    } cases[] = {
        {"rb 1 2 3", 0, {70, 71, 87}, CMD_FAIL},
        {"rb 1 2 3", 71, {70, 71}, CMD_OK},
        {"*rs485 off", 0, {6}, CMD_FAIL},   // on to entry 7, not to the other *rs485 form
        {"ani 3 x", 0, {17, 21}, CMD_FAIL},
        {"tclr", 0, {3, 113}, CMD_FAIL},
        {"xmpmax", 0, {55, 56}, CMD_FAIL},
        {"md 1", 1, {1}, CMD_OK},
        {"nothing", 0, {}, CMD_FAIL},
    };
    for (const auto &c : cases) {
        visited.clear();
        answeringTest = c.answering;
        char line[64];
        strcpy(line, c.line);
        EXPECT_EQ(dispatchRun(line, recorders.data(), false), c.result) << c.line;
        EXPECT_EQ(visited, c.visited) << c.line;
    }
}

using ParseCommand = FreshModule;
using SysCommands = FreshModule;

TEST_F(ParseCommand, ResultCodesOfBuiltInWords)
{
    const struct {
        const char *line;
        int result;
    } cases[] = {
        {"*SERR", CMD_FAIL}, {"*IERR", CMD_IERR}, {"// left over", CMD_OK}, {"su", CMD_OK},
        {"SU", CMD_OK},      {"sb 1", CMD_OK},    {"SB abc", CMD_OK},       {"su ", CMD_FAIL},
        {"", CMD_FAIL},      {"hello", CMD_FAIL}, {"\x83M\x01", CMD_FAIL},
    };
    for (const auto &c : cases) {
        char line[64];
        strcpy(line, c.line);
        EXPECT_EQ(parse_command(line), c.result) << "line \"" << c.line << "\"";
    }
}

TEST_F(SysCommands, TraceListsReceivedBytesOldestFirstFromACopy)
{
    SimRun r = run_script("expect \">\\r\"\nsend \"a b\\r\"\nexpect \"!\\r\"\n"
                          "send \"*sht\\r\"\nexpect \">\\r\"\n");
    ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    const std::string &out = r.out[0];
    const char *const inOrder[] = {
        "rxInt data = 0x61 ('a')\r",
        "rxInt data = 0x20 ('.')\r",
        "rxInt data = 0x62 ('b')\r",
        "rxInt data = 0x0d ('.')\r",
        "rxString ",
        " long\r",
        "txString '!'\r",
        "rxInt data = 0x2a ('*')\r",
        "rxInt data = 0x73 ('s')\r",
        "rxInt data = 0x68 ('h')\r",
        "rxInt data = 0x74 ('t')\r",
        "rxInt data = 0x0d ('.')\r",
    };
    size_t at = 0;
    for (const char *text : inOrder) {
        at = out.find(text, at);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n" << out;
        at += strlen(text);
    }
    // Its own transmissions (each listing line starts with 'r' or 't') are
    // not in the listing.
    EXPECT_EQ(out.find("txString 'r'"), std::string::npos) << out;
    EXPECT_EQ(out.find("txString 't'"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), ">\r");
}

}   // namespace
