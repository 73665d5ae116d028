// Small text routines shared by the command handlers: comment removal,
// quoted text with escapes, token splitting, hexadecimal digits and the
// colour text of the drawing commands.
#pragma once

#include <cstdint>

// White space as the C library's isspace sees it in the "C" locale.
constexpr bool isWhite(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Value 0-15 of a hexadecimal digit of either case, -1 for anything else.
constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 0xRRGGBB <-> 0xBBGGRR: the host's colour order and the kit's.
constexpr uint32_t swapRedBlue(uint32_t c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Past the spaces and tabs at p.
constexpr const char *skipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// An unsigned decimal argument (after optional blanks): 1 with *value set,
// 0 when there is none or it is negative. "%u" alone would take "-5" as
// 4294967291.
int scanUnsigned(const char *p, uint32_t *value);

// Cuts the line at the first "//" outside a double-quoted section, together
// with the white space and slashes directly before it. A double quote after a
// backslash neither opens nor closes a section. Returns non-zero if anything
// is left of the line.
int killTrailingComment(char *line);

// The text between the first d of s and the next unescaped d (or the end of
// s), escapes resolved (\n, \r, \xHH or \XHH, backslash + any other character
// gives that character), written in place at the start of s. *rest, if given,
// points just after the closing d, or at the end of the text. Returns nullptr
// (and *rest = nullptr) if s is empty or holds no d.
char *escstr(char *s, char d, char **rest = nullptr);

// Splits s at the next d (leading d characters stay part of the token): the
// delimiter becomes NUL, repeated delimiters behind it are skipped and *rest,
// if given, points after them (or at the end of the text). Returns s, or
// nullptr with *rest = nullptr when s is nullptr or empty.
char *strtokr(char *s, char d, char **rest = nullptr);

// Value 0-15 of a hexadecimal digit of either case; 0 for anything else.
int atoh(char c);
// Converts the character at c in place the same way.
void toHex(char *c);
// The byte given by the two hexadecimal characters at p (not checked).
uint8_t shtoU8(const char *p);

// Colour text to 0xRRGGBB: after leading white space, exactly 3 characters
// (one digit per channel, doubled) or exactly 6 (one hexadecimal number read
// from the start); anything else, or 6 characters not starting with a digit,
// gives 0xFFFFFFFF.
uint32_t atoRGB(const char *s);
// atoRGB with red and blue swapped: 0xBBGGRR, the graphics kit's order. An
// invalid text gives 0xFFFFFF, white.
uint32_t atoBGR(const char *s);
