// How the fuzz driver reads the line a run of raw bytes makes: the command
// table's reply kind of the entry that takes it, after the same line editing
// the module does (a leading LF dropped, backspaces, flow-control bytes, a
// CRC prefix and a trailing comment).
#include <gtest/gtest.h>

#include <string>

#include "fuzz/driver.h"

namespace {

TEST(FuzzDriver, ReplyKindOfRawLines)
{
    using namespace std::string_literals;
    const struct {
        std::string raw;
        CommandReply reply;
    } cases[] = {
        {"tf?\r", REPLY_TEXT},
        {"ani?\r", REPLY_TEXT},
        {"~1234ls\r", REPLY_TEXT},   // the CRC prefix is not part of the command
        {"\nlsmac\r", REPLY_TEXT},
        {"lx\bs\r", REPLY_TEXT},   // "ls" after the backspace
        {"l\x13s\x11\r", REPLY_TEXT},   // XOFF and XON are no part of a line
        {"\x13\ntc\r", REPLY_WAITS},   // the LF after an XOFF is still the first byte
        {"\x11\n*com1main\r", REPLY_LINK},
        {"vers // ls\r", REPLY_CODE},
        {"l 1 2 3 4\r", REPLY_CODE},
        {"no such command\r", REPLY_CODE},
        {"w 100\r", REPLY_WAITS},
        {"m 5\r", REPLY_WAITS},
        {"\x82M\x05"s, REPLY_WAITS},
        {"*RESET\r", REPLY_RESTART},
        {"baud 9600\r", REPLY_LINK},
        {"out \"x\"\r", REPLY_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fuzz::reply_kind(c.raw), c.reply) << "\"" << c.raw << "\"";
}

}   // namespace
