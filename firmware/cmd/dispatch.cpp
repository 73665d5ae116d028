// Matching a line against the command table.
//
// The table is long and most lines are taken late in it, so trying every row
// with sscanf would cost tens of thousands of instructions per line. Every
// row's test can only succeed on a line whose first character is the first
// character of the row's keyword or pattern (patterns begin with an ordinary
// character, which sscanf must match exactly), so rows are grouped by that
// character at compile time and only the line's group is tried, in table
// order; a byte compare of the second character skips most rows of a group
// before any real test. Patterns are evaluated by scanCount, which counts
// conversions the way sscanf does without converting anything.
#include "firmware/cmd/dispatch.h"

#include "firmware/core/text_routines.h"

namespace {

// A digit's value in any base up to 16; 99 for a character that is none.
constexpr int digitValue(char c)
{
    int v = hexValue(c);
    return v < 0 ? 99 : v;
}

// Length of a pattern's leading ordinary characters.
constexpr uint8_t literalLength(const char *p)
{
    uint8_t n = 0;
    while (p[n] != 0 && p[n] != '%' && !isWhite(p[n]))
        n++;
    return n;
}

struct DispatchRow {
    uint8_t test;
    uint8_t kind;
    uint8_t n;   // characters compared, or items a pattern must convert
    uint8_t len;   // length of text
    uint8_t lit;   // leading ordinary characters of a pattern
    const char *text;
};

#define DISPATCH_ROW(test, kind, text, n, ...)                                                     \
    {test, DK_##kind, n, sizeof(text) - 1, literalLength(text), text},
constexpr DispatchRow rows[] = {DISPATCH_TABLE(DISPATCH_ROW)};
#undef DISPATCH_ROW

static_assert(sizeof(rows) / sizeof(rows[0]) == DISPATCH_ROWS);
static_assert(DISPATCH_ROWS < 255, "row numbers are kept in bytes");

// The conversions scanCount handles; at compile time every pattern of the
// table is checked against this.
constexpr bool patternSupported(const char *p)
{
    while (*p != 0) {
        if (*p++ != '%')
            continue;
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        bool isLong = false;
        if (*p == 'l') {
            isLong = true;
            p++;
        }
        char conv = *p++;
        if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x') {
            if (width != 0)
                return false;
        } else if (conv == 'c') {
            if (width > 1 || isLong)
                return false;
        } else if (conv == 's') {
            if (isLong)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

constexpr bool isFormat(uint8_t kind)
{
    return kind == DK_FORMAT || kind == DK_FORMAT_MIN || kind == DK_FORMAT_BLANK;
}

constexpr bool rowValid(const DispatchRow &r)
{
    if (r.len == 0 || r.test < 1 || r.test > DISPATCH_TESTS)
        return false;
    switch (r.kind) {
    case DK_EXACT:
    case DK_EXACT_RS485:
        return r.n == 0;
    case DK_PREFIX:
        return r.n == r.len;
    case DK_CHARS:
    case DK_BINARY_MACRO:
        return r.n == r.len && r.len <= 2;
    case DK_FORMAT:
    case DK_FORMAT_MIN:
        return r.lit >= 1 && patternSupported(r.text);
    case DK_FORMAT_BLANK:
        return r.lit == 1 && r.text[1] == ' ' && patternSupported(r.text);
    default:
        return false;
    }
}

// Entries ascend without gaps from 1 to 200, and every row is well formed;
// grouping by first character keeps table order only if this holds.
constexpr bool tableValid()
{
    int expect = 1;
    for (int i = 0; i < DISPATCH_ROWS; i++) {
        const DispatchRow &r = rows[i];
        if (!rowValid(r))
            return false;
        if (r.test == expect)
            expect++;
        else if (r.test != expect - 1)
            return false;
    }
    return expect == DISPATCH_TESTS + 1;
}
static_assert(tableValid(), "command table malformed");

// The second character a line must have for the row to take it, or 0 when
// the row accepts any (a one-character keyword, or a pattern whose second
// character is white space or a conversion).
constexpr uint8_t secondChar(const DispatchRow &r)
{
    if (isFormat(r.kind) && r.kind != DK_FORMAT_BLANK)
        return r.lit >= 2 ? (uint8_t)r.text[1] : 0;
    return r.len >= 2 ? (uint8_t)r.text[1] : 0;
}

struct DispatchIndex {
    uint8_t start[257];   // rows of first character c: order[start[c] .. start[c + 1])
    uint8_t order[DISPATCH_ROWS];
    uint8_t second[DISPATCH_ROWS];   // secondChar of order[i], to skip most rows cheaply
};

constexpr DispatchIndex buildIndex()
{
    DispatchIndex ix{};
    int count[256] = {};
    for (int i = 0; i < DISPATCH_ROWS; i++)
        count[(uint8_t)rows[i].text[0]]++;
    int fill[256] = {};
    int at = 0;
    for (int c = 0; c < 256; c++) {
        ix.start[c] = (uint8_t)at;
        fill[c] = at;
        at += count[c];
    }
    ix.start[256] = (uint8_t)at;
    for (int i = 0; i < DISPATCH_ROWS; i++) {
        int slot = fill[(uint8_t)rows[i].text[0]]++;
        ix.order[slot] = (uint8_t)i;
        ix.second[slot] = secondChar(rows[i]);
    }
    return ix;
}

constexpr DispatchIndex dispatchIndex = buildIndex();

// The end of the number a %d/%i/%u/%x conversion reads at s, or nullptr when
// there is none (a matching failure).
const char *scanNumber(const char *s, char conv)
{
    if (*s == '+' || *s == '-')
        s++;
    int base = conv == 'x' ? 16 : conv == 'i' ? 0 : 10;
    if (base != 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // "0x" with no hexadecimal digit after it still converts (as 0) and
        // consumes the x, as the C library's scanner does.
        s += 2;
        while (digitValue(*s) < 16)
            s++;
        return s;
    }
    if (base == 0)
        base = *s == '0' ? 8 : 10;
    const char *digits = s;
    while (digitValue(*s) < base)
        s++;
    return s == digits ? nullptr : s;
}

bool rowTakes(const DispatchRow &r, const char *line, bool rs485)
{
    const char *text = r.text;
    switch (r.kind) {
    case DK_EXACT_RS485:
        if (!rs485)
            return false;
        [[fallthrough]];
    case DK_EXACT:
        for (int i = 1; i < r.len; i++)
            if (line[i] != text[i])
                return false;
        return line[r.len] == 0;
    case DK_PREFIX:
    case DK_CHARS:
    case DK_BINARY_MACRO:
        // The first character is the group's; a shorter line stops at its
        // NUL, which no keyword character equals.
        for (int i = 1; i < r.len; i++)
            if (line[i] != text[i])
                return false;
        return true;
    default:
        break;
    }
    for (int i = 1; i < r.lit; i++)
        if (line[i] != text[i])
            return false;
    if (r.kind == DK_FORMAT_BLANK && line[1] != text[1])
        return false;
    int got = scanCount(line + r.lit, text + r.lit);
    return r.kind == DK_FORMAT_MIN ? got >= r.n : got == r.n;
}

}   // namespace

int scanCount(const char *s, const char *f)
{
    int count = 0;
    for (;;) {
        char fc = *f;
        if (fc == 0)
            return count;
        if (isWhite(fc)) {
            while (isWhite(*f))
                f++;
            while (isWhite(*s))
                s++;
            continue;
        }
        if (fc != '%') {
            if (*s == 0)
                return count ? count : SCAN_EOF;
            if (*s != fc)
                return count;
            s++;
            f++;
            continue;
        }
        f++;
        int width = 0;
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (*f++ - '0');
        bool isLong = false;
        if (*f == 'l') {
            isLong = true;
            f++;
        }
        char conv = *f++;
        if (conv == 'c') {
            if (width > 1 || isLong)
                return SCAN_UNSUPPORTED;
            // %c takes the next character, white space included.
            if (*s == 0)
                return count ? count : SCAN_EOF;
            s++;
            count++;
            continue;
        }
        if (conv != 's' && conv != 'd' && conv != 'i' && conv != 'u' && conv != 'x')
            return SCAN_UNSUPPORTED;
        if ((conv == 's' && isLong) || (conv != 's' && width != 0))
            return SCAN_UNSUPPORTED;
        while (isWhite(*s))
            s++;
        if (*s == 0)
            return count ? count : SCAN_EOF;
        if (conv == 's') {
            int n = 0;
            while (*s != 0 && !isWhite(*s) && (width == 0 || n < width)) {
                s++;
                n++;
            }
        } else {
            s = scanNumber(s, conv);
            if (s == nullptr)
                return count;
        }
        count++;
    }
}

int dispatchFind(const char *line, int fromRow, bool rs485)
{
    uint8_t c = (uint8_t)line[0];
    uint8_t c1 = c != 0 ? (uint8_t)line[1] : 0;
    int end = dispatchIndex.start[c + 1];
    for (int i = dispatchIndex.start[c]; i < end; i++) {
        uint8_t second = dispatchIndex.second[i];
        if (second != 0 && second != c1)
            continue;
        int row = dispatchIndex.order[i];
        if (row >= fromRow && rowTakes(rows[row], line, rs485))
            return row;
    }
    return -1;
}

int dispatchRowTest(int row)
{
    return row >= 0 && row < DISPATCH_ROWS ? rows[row].test : 0;
}

int dispatchNextEntry(int row)
{
    if (row < 0 || row >= DISPATCH_ROWS)
        return DISPATCH_ROWS;
    int test = rows[row].test;
    while (row < DISPATCH_ROWS && rows[row].test == test)
        row++;
    return row;
}

int dispatchWhich(const char *line, bool rs485)
{
    return dispatchRowTest(dispatchFind(line, 0, rs485));
}
