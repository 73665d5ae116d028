// The shared text routines of the command handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "firmware/core/text_routines.h"

namespace {

// Runs tables of short literals through the text routines and compares each result with the row's
// expectation. Most of the routines write into the text they are given, so rows for those are
// first copied into a local array, while the hex-pair and colour readers take the literal
// directly. The tests share no state and can run in any order, and failure messages in the table
// loops carry the input so that the bad row can be found.
struct CommentCase {
    const char *line;
    const char *left;
};

TEST(KillTrailingComment, CutsOnlyUnquotedDoubleSlash)
{
    const CommentCase cases[] = {
        {"t \"a//b\" 10 20 // note", "t \"a//b\" 10 20"},
        {"r 1 2 3 4   ", "r 1 2 3 4   "},   // no comment: trailing blanks stay
        {"t \\\"a // b", "t \\\"a"},   // an escaped quote opens no section
        {"x \"a\" \"b//c\" //d", "x \"a\" \"b//c\""},
        {"t \"never closed // here", "t \"never closed // here"},
        {"m 5 ///x", "m 5"},
        {"l 1 2\t \t// c", "l 1 2"},
        {"abc//", "abc"},
        {"a/b / c", "a/b / c"},
        {"// all comment", ""},
        {"   // all comment", ""},
        {"", ""},
    };
    for (const CommentCase &c : cases) {
        // strcpy checks no bounds, so a new row must fit here with its NUL.
        char buf[64];
        strcpy(buf, c.line);
        int left = killTrailingComment(buf);
        EXPECT_STREQ(buf, c.left) << "line: " << c.line;
        // The return value is compared only as zero or non-zero: it must be zero exactly when
        // nothing is left of the line.
        EXPECT_EQ(left != 0, c.left[0] != 0) << "line: " << c.line;
    }
}

struct EscCase {
    const char *text;
    char delim;
    std::string result;   // may hold a NUL
    const char *rest;   // what follows the closing delimiter
};

TEST(Escstr, ResolvesEscapesInPlace)
{
    // A quote straight after \x is consumed as a digit worth 0, so \x"4 gives 0 * 16 + 4 = 4 and
    // the next quote closes the text.
    const EscCase cases[] = {
        {"\"A\\x41\\n\"", '"', "AA\n", ""},
        {"\"\\\\\"", '"', "\\", ""},
        {"t \"hi\" 10 20", '"', "hi", " 10 20"},
        {"\"a\\\"b\" x", '"', "a\"b", " x"},
        {"\"\\r\\X7e\\x7E\"", '"', "\r~~", ""},
        {"\"x\\q\"", '"', "xq", ""},
        {"\"unterminated", '"', "unterminated", ""},
        {"\"end\\", '"', "end", ""},   // a backslash at the very end ends the text
        {"\"\\x4", '"', "", ""},   // truncated escape: never read past the end
        {"\"\\x00z\"", '"', std::string("\0z", 2), ""},
        {"\"\\x\"4\"", '"', "\x04", ""},   // the two digits are not checked
        {"\"\"tail", '"', "", "tail"},
        {"a|b\\|c|d", '|', "b|c", "d"},
    };
    for (const EscCase &c : cases) {
        char buf[64];
        strcpy(buf, c.text);
        char *rest = nullptr;
        char *out = escstr(buf, c.delim, &rest);
        // The result is moved to the start of the buffer even when text precedes the opening
        // delimiter: a|b\|c|d yields b|c at buf, and the leading a is overwritten.
        ASSERT_EQ(out, buf) << "text: " << c.text;
        // Comparing one byte more than the size covers the terminator too. For \x00z that is three
        // bytes, 0, 'z', 0, where a C string comparison would stop at the first.
        EXPECT_EQ(std::string(out, c.result.size() + 1),
                  std::string(c.result.c_str(), c.result.size() + 1))
            << "text: " << c.text;
        ASSERT_NE(rest, nullptr);
        EXPECT_STREQ(rest, c.rest) << "text: " << c.text;
        // The first call changed buf, so the row is copied in again.
        EXPECT_EQ(escstr(strcpy(buf, c.text), c.delim), buf) << "rest is optional";
    }
}

TEST(Escstr, NoDelimiterOrEmptyGivesNone)
{
    for (const char *text : {"no quote here", ""}) {
        char buf[32];
        strcpy(buf, text);
        // Starts non-null, so the null check below proves that escstr stored it.
        char *rest = buf;
        EXPECT_EQ(escstr(buf, '"', &rest), nullptr) << "text: " << text;
        EXPECT_EQ(rest, nullptr);
        EXPECT_STREQ(buf, text) << "the text is left alone";
    }
}

struct TokCase {
    const char *text;
    char delim;
    const char *token;
    const char *rest;
};

TEST(Strtokr, SplitsAtNextDelimiter)
{
    // A run of delimiters counts as one separator: abc,,,def,g leaves def,g.
    const TokCase cases[] = {
        {"abc,def", ',', "abc", "def"}, {"abc,,,def,g", ',', "abc", "def,g"},
        {"abc,", ',', "abc", ""},       {"abc", ',', "abc", ""},
        {"\"", '"', "\"", ""},   // a leading delimiter stays part of the token
    };
    for (const TokCase &c : cases) {
        char buf[32];
        strcpy(buf, c.text);
        char *rest = nullptr;
        char *tok = strtokr(buf, c.delim, &rest);
        ASSERT_EQ(tok, buf) << "text: " << c.text;
        EXPECT_STREQ(tok, c.token) << "text: " << c.text;
        // When the token uses up the text, rest is an empty string; null is kept for the case of
        // no token.
        ASSERT_NE(rest, nullptr);
        EXPECT_STREQ(rest, c.rest) << "text: " << c.text;
    }
}

TEST(Strtokr, NullOrEmptyGivesNone)
{
    char empty[1] = {0};
    char marker[1] = {0};
    char *rest = marker;
    EXPECT_EQ(strtokr(empty, ',', &rest), nullptr);
    EXPECT_EQ(rest, nullptr);
    // The call above cleared rest, so it needs a non-null value again.
    rest = marker;
    EXPECT_EQ(strtokr(nullptr, ',', &rest), nullptr);
    EXPECT_EQ(rest, nullptr);
}

TEST(HexDigits, EitherCaseOtherCharactersZero)
{
    // Includes the neighbours of the digit ranges, such as '/' and ':' around 0 to 9, and a
    // character that is negative where char is signed.
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', 0},
                 {'G', 0}, {' ', 0}, {'/', 0},  {':', 0},  {'@', 0},  {'\xff', 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(atoh(c.c), c.value) << "char " << (int)(unsigned char)c.c;
        char in_place = c.c;
        // Replaces the character by its value, so 'a' becomes the byte 10.
        toHex(&in_place);
        EXPECT_EQ(in_place, c.value);
    }
    EXPECT_EQ(shtoU8("A5"), 0xA5);
    EXPECT_EQ(shtoU8("fF"), 0xFF);
    EXPECT_EQ(shtoU8("0z"), 0x00);
    EXPECT_EQ(shtoU8("7e rest"), 0x7E);
}

TEST(ColourText, ShortLongAndInvalidForms)
{
    // Three digits are each doubled, F80 becoming FF 88 00, and bgr swaps the outer bytes. Invalid
    // text gives all ones, cut to 24 bits in bgr. 12G456 passes the length check but yields 0x12,
    // which the swap moves to the top byte.
    const struct {
        const char *text;
        uint32_t rgb;
        uint32_t bgr;
    } cases[] = {
        {"F80", 0xFF8800, 0x0088FF},
        {"0aF", 0x00AAFF, 0xFFAA00},
        {"  \tF80", 0xFF8800, 0x0088FF},   // leading white space skipped
        {"F80 ", 0xFFFFFFFF, 0xFFFFFF},   // trailing blank: wrong length
        {"12345", 0xFFFFFFFF, 0xFFFFFF},
        {"1234567", 0xFFFFFFFF, 0xFFFFFF},
        {"", 0xFFFFFFFF, 0xFFFFFF},
        {"123456", 0x123456, 0x563412},
        {"abcDEF", 0xABCDEF, 0xEFCDAB},
        {"12G456", 0x12, 0x120000},   // reading stops at the first non-digit
        {"0x1234", 0x0, 0x0},
        {"G12345", 0xFFFFFFFF, 0xFFFFFF},   // must begin with a digit
    };
    for (const auto &c : cases) {
        EXPECT_EQ(atoRGB(c.text), c.rgb) << "text: \"" << c.text << "\"";
        EXPECT_EQ(atoBGR(c.text), c.bgr) << "text: \"" << c.text << "\"";
    }
}

}   // namespace
