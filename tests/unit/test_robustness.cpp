// Every command of the table with arguments a host might send by mistake:
// huge, negative, missing, quoted, commented. The module must answer each
// line and still work afterwards; under the sanitizers this also proves no
// handler reads or writes outside its buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "firmware/cmd/dispatch_table.h"
#include "tests/unit/sim_run.h"

namespace {

#define KEYWORD(test, kind, text, ...) text,
const char *const keywords[] = {DISPATCH_TABLE(KEYWORD)};
#undef KEYWORD

// Commands that wait for a person (a touch, a key, a long time) or leave the
// host line: not for an unattended run.
const char *const waiting[] = {"*paneladj", "*touchadj", "w ",        "beepw",     "*ttt", "tc",
                               "*td",       "*rs485",    "*com1main", "*prevCons", "bdld", "xmp",
                               "*RESET",    "*MFGRESET", "baud",      "*IERR"};

const char *const words[] = {"0",           "1",
                             "-1",          "2147483647",
                             "-2147483648", "99999999999",
                             "799",         "800",
                             "479",         "480",
                             "-5",          "255",
                             "256",         "65535",
                             "3",           "F00",
                             "FFFFFF",      "0x10",
                             "abc",         "\\\"",
                             "\\\"\\\"",    "\\\"hi\\\\x41\\\"",
                             "//x",         "+5",
                             "-300",        "s",
                             "on",          "off",
                             "sys",         "R",
                             "TR",          "CB",
                             "x",           "n",
                             "24B",         "m10"};

std::string randomLine(std::mt19937 &rng)
{
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (;;) {
        std::string k = keywords[pick(std::size(keywords))];
        std::string line;
        // Conversions in a pattern become random words; the rest stays.
        for (size_t i = 0; i < k.size(); i++) {
            if (k[i] == '%') {
                while (i + 1 < k.size() &&
                       (isdigit((unsigned char)k[i + 1]) || k[i + 1] == 'l' || k[i + 1] == '*'))
                    i++;
                i++;
                line += words[pick(std::size(words))];
            } else if (k[i] == '"') {
                line += "\\\"";
            } else {
                line += k[i];
            }
        }
        for (size_t n = pick(9); n > 0; n--)
            line += std::string(" ") + words[pick(std::size(words))];
        bool skip = false;
        for (const char *w : waiting)
            skip = skip || line.rfind(w, 0) == 0;
        if (!skip)
            return line;
    }
}

using Robustness = FreshModule;

TEST_F(Robustness, RandomArgumentsToEveryCommand)
{
    std::mt19937 rng(20261218);
    std::string script = "expect \">\\r\"\n";
    // State carries from line to line: every tenth line moves the origin to
    // extremes, so the lines after it add host numbers to a huge origin.
    const char *const origins[] = {"2147483647 2147483647", "-2147483648 -2147483648",
                                   "2000000000 -2000000000", "0 0"};
    for (int i = 0; i < 1500; i++) {
        std::string line =
            i % 10 == 0 ? std::string("o ") + origins[(i / 10) % 4] : randomLine(rng);
        // *IERR is answered "#" and nothing else is, so each line is taken,
        // run and answered before the next one goes (a bulk erase of the
        // data flash alone takes up to 105 s).
        script += "send \"" + line + "\\r*IERR\\r\"\nexpect \"#\\r\" 120000\n";
    }
    script += "send \"vers\\r\"\nexpect \"VOXA5 V1.2.0\" 120000\nexpect \">\\r\"\n";
    SimRun r = run_script(script);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 0);
}

}   // namespace
