// The script runner's cursor over a target of its own: how a target's clock
// and its allowance for slow boards shape the expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/sim/step_cursor.h"

namespace {

// A board that runs at a third of the script's speed and records what the
// cursor does to it.
struct SlowBoard : sim::ScriptTarget {
    sim::Time clock = 0;
    std::vector<std::string> sent;
    int ended = -1;

    sim::Time now() const override
    {
        return clock;
    }
    int send(int port, const std::string &bytes, std::string &) override
    {
        sent.push_back(std::to_string(port) + ":" + bytes);
        return 0;
    }
    int act(const sim::Step &, std::string &) override
    {
        return 0;
    }
    sim::Time allowance(uint64_t ms) const override
    {
        return 3 * ms * sim::NS_PER_MS;
    }
    void finished(int status) override
    {
        ended = status;
    }
};

sim::Script parse(const std::string &text)
{
    sim::Script s;
    std::string error;
    EXPECT_TRUE(sim::parse_script("t", text, s, error)) << error;
    return s;
}

constexpr sim::Time MS = sim::NS_PER_MS;

TEST(StepCursor, ATargetStretchesATextsTimeOutButNotSilence)
{
    SlowBoard board;
    sim::Script script = parse("expect-none 100\nsend \"a\\r\"\nexpect \"ok\" 100\n");
    sim::StepCursor cursor(script, board);
    cursor.advance();
    EXPECT_EQ(cursor.next_event(), 100 * MS);   // silence lasts as given
    board.clock = 100 * MS;
    cursor.advance();
    EXPECT_EQ(board.sent, std::vector<std::string>{"0:a\r"});
    EXPECT_EQ(cursor.next_event(), 400 * MS);   // the text may take three times as long
    board.clock = 250 * MS;
    for (char c : std::string("ok"))
        cursor.heard(0, (uint8_t)c);
    EXPECT_EQ(cursor.next_event(), 250 * MS);   // met: due at once
    cursor.advance();
    EXPECT_TRUE(cursor.done());
    EXPECT_EQ(cursor.status(), 0);
    EXPECT_EQ(board.ended, 0);
}

TEST(StepCursor, EachPortHasItsOwnWindow)
{
    struct Case {
        const char *script;
        const char *port0, *port1;   // heard before the cursor looks
        int status;
    } cases[] = {
        {"expect1-exact \"b\"\nexpect-exact \"a\"\n", "a", "b", 0},
        {"expect1-none 10\n", "a", "", 0},
        {"expect-none 10\n", "", "b", 0},
        {"expect-none 10\n", "a", "", 1},
        {"expect-exact \"ab\"\n", "a", "", 1},   // incomplete at the time-out
        {"expect-exact \"ab\"\n", "ax", "", 1},
        {"expect \"b\"\nexpect-exact \"c\"\n", "abc", "", 0},   // after the last match
    };
    for (const Case &c : cases) {
        SlowBoard board;
        sim::Script script = parse(c.script);
        sim::StepCursor cursor(script, board);
        for (const char *p = c.port0; *p; p++)
            cursor.heard(0, (uint8_t)*p);
        for (const char *p = c.port1; *p; p++)
            cursor.heard(1, (uint8_t)*p);
        while (!cursor.done()) {
            board.clock = std::max(board.clock, cursor.next_event());
            cursor.advance();
        }
        EXPECT_EQ(cursor.status(), c.status) << c.script;
    }
}

}   // namespace
