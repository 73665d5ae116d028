// The macro commands: m (by number, by name, binary), xm, xa, set, mpush,
// mpop, lsmac, *macdebug and *macnote.
#include "content/macro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd/commands.h"
#include "content/image.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "touch/hotspot.h"

// WORD_MAX is repeated as a literal in the "%128s" formats of cmd_xm; change them together, or
// sscanf can write past its buffers.
enum { WORD_MAX = 128, LABEL_MAX = 32 };

// Copies the word at p (up to white space, at most max characters) to out;
// returns what follows the whole word.
static const char *takeWord(const char *p, char *out, size_t max)
{
    size_t n = 0;
    while (*p != 0 && !isWhite(*p)) {
        // Characters beyond max are dropped but still passed over, so the caller does not take the
        // tail of a long word for arguments. With the final 0, out needs max + 1 bytes.
        if (n < max)
            out[n++] = *p;
        p++;
    }
    out[n] = 0;
    return p;
}

// m5, m 5, m5:label args, m 5 args
int cmd_m(char *line)
{
    const char *p = skipBlanks(line + 1);
    char *end = nullptr;
    long long n = strtoll(p, &end, 10);
    // No digits were read, so this is not a macro number.
    if (end == p)
        return CMD_FAIL;
    // Without this the cast could wrap onto a real macro: 4294967301 would become 5.
    if (n < INT32_MIN || n > INT32_MAX)
        n = 0;   // no such macro
    char label[LABEL_MAX + 1];
    const char *args = end;
    const char *lab = nullptr;
    if (*end == ':') {
        // Copying starts at the colon, so the label is handed on with it: "m5:go x" gives ":go"
        // and leaves " x" as arguments.
        args = takeWord(end, label, LABEL_MAX);
        lab = label;
    }
    return processMacro((int)n, args, lab);
}

// m name, m name:label args
int cmd_m_name(char *line)
{
    const char *p = line + 2;
    char name[WORD_MAX + 1];
    char label[LABEL_MAX + 1];
    const char *lab = nullptr;
    const char *args;
    const char *colon = strchr(p, ':');
    if (colon != nullptr) {
        // The name is all that stands before the first colon of the line, cut to WORD_MAX
        // characters.
        size_t len = (size_t)(colon - p);
        if (len > WORD_MAX)
            len = WORD_MAX;
        memcpy(name, p, len);
        name[len] = 0;
        args = takeWord(colon, label, LABEL_MAX);
        lab = label;
    } else {
        args = takeWord(p, name, WORD_MAX);
    }
    int n = 0;
    // The name must resolve to a number before anything runs; an unknown one fails here.
    if (!convertStringtoIndexMacro(name, &n))
        return CMD_FAIL;
    return processMacro(n, args, lab);
}

// 0x82 'M' n
int cmd_m_binary(char *line)
{
    // Through uint8_t, because a signed char would turn byte 200 into -56.
    return processMacro((uint8_t)line[2], nullptr, nullptr);
}

// A macro named by text that must exist; "/" and "0" give 0 when allowed.
static int macroOf(const char *text, int *number, bool zeroAllowed)
{
    if (!convertStringtoIndexMacro(text, number))
        return 0;
    if (*number == 0)
        return zeroAllowed;
    return ZN_GetMacro(*number) != nullptr;
}

// xm[q] hotspot press [release]
int cmd_xm(char *line)
{
    bool quiet = line[2] == 'q';
    const char *p = line + (quiet ? 3 : 2);
    int hs = 0;
    char press[WORD_MAX + 1], release[WORD_MAX + 1];
    int got = sscanf(p, "%d %128s %128s", &hs, press, release);
    // The hot spot and press macro are required; the release macro is optional.
    if (got < 2 || hs < 0 || hs >= HOTSPOTS)
        return CMD_FAIL;
    HotSpot &h = TouchHotSpots[hs];
    int pm = 0, rm = 0;
    if (!convertStringtoIndexMacro(press, &pm))
        return CMD_FAIL;
    // A press macro of 0 detaches both macros, whatever release was given, and turns the reports
    // back on that xmq may have switched off.
    if (pm == 0) {
        h.pressMacro = 0;
        h.releaseMacro = 0;
        h.options |= HSO_REPORTS;
        return CMD_OK;
    }
    if (ZN_GetMacro(pm) == nullptr)
        return CMD_FAIL;
    // Checked before the first store, so a bad release macro leaves the hot spot as it was. When
    // none is given rm stays 0, which removes an earlier release macro.
    if (got == 3 && !macroOf(release, &rm, true))
        return CMD_FAIL;
    h.pressMacro = (uint8_t)pm;
    h.releaseMacro = (uint8_t)rm;
    // Plain xm leaves the reporting option alone, whereas xa sets it.
    if (quiet)
        h.options &= (uint8_t)~HSO_REPORTS;
    return CMD_OK;
}

// xa[q] hotspot p|r macro args...
int cmd_xa(char *line)
{
    bool quiet = line[2] == 'q';
    const char *p = line + (quiet ? 3 : 2);
    char hsWord[WORD_MAX + 1], which[WORD_MAX + 1], macro[WORD_MAX + 1];
    // Three words are peeled off in turn; what p then points at is the argument text for
    // assignMacroArgs.
    p = takeWord(skipBlanks(p), hsWord, WORD_MAX);
    p = takeWord(skipBlanks(p), which, WORD_MAX);
    p = takeWord(skipBlanks(p), macro, WORD_MAX);
    if (hsWord[0] == 0 || which[0] == 0 || macro[0] == 0)
        return CMD_FAIL;
    char *end = nullptr;
    long hs = strtol(hsWord, &end, 10);
    if (end == hsWord || hs < 0 || hs >= HOTSPOTS)
        return CMD_FAIL;
    // Only the first character counts: 'p' or '1' means press, and whatever else stands there
    // means release.
    bool press = which[0] == 'p' || which[0] == '1';
    int m = 0;
    if (!macroOf(macro, &m, true))
        return CMD_FAIL;
    HotSpot &h = TouchHotSpots[hs];
    if (press)
        h.pressMacro = (uint8_t)m;
    else
        h.releaseMacro = (uint8_t)m;
    // Macro 0 detaches just the chosen side, drops its stored arguments and leaves the reporting
    // option alone.
    if (m == 0) {
        releaseMacroArgs((int)hs, press);
        return CMD_OK;
    }
    if (quiet)
        h.options &= (uint8_t)~HSO_REPORTS;
    else
        h.options |= HSO_REPORTS;
    // The macro number is already stored by now, so it stays even when the arguments are refused.
    return assignMacroArgs((int)hs, press, skipBlanks(p)) ? CMD_OK : CMD_FAIL;
}

int cmd_set_i(char *line)
{
    int v = 0, value = 0;
    // No blank between the letter and the number: "set i3 42" stores 42 in iMem[3].
    if (sscanf(line, "set i%d %d", &v, &value) != 2 || v < 0 || v >= MACRO_VARS)
        return CMD_FAIL;
    iMem[v] = value;
    return CMD_OK;
}

// set sN "text": the text between the first two quotes, no escapes.
int cmd_set_s(char *line)
{
    int v = 0;
    if (sscanf(line, "set s%d", &v) != 1 || v < 0 || v >= MACRO_VARS)
        return CMD_FAIL;
    const char *open = strchr(line, '"');
    const char *close = open != nullptr ? strchr(open + 1, '"') : nullptr;
    // A missing quote and an empty text are both refused, so this command cannot clear a string.
    if (close == nullptr || close == open + 1)
        return CMD_FAIL;
    size_t len = (size_t)(close - open - 1);
    // A longer text is cut without an error, leaving room for the final 0.
    if (len > MACRO_STRING_MAX)
        len = MACRO_STRING_MAX;
    memcpy(mString[v], open + 1, len);
    mString[v][len] = 0;
    return CMD_OK;
}

// The string variable a line names: sN after the keyword, or the scratch
// string when the next thing is not a number; *rest is what follows.
static char *stringNamed(char *p, char **rest, bool *bad)
{
    p = const_cast<char *>(skipBlanks(p));
    *bad = false;
    if (*p == '-' || (*p >= '0' && *p <= '9')) {
        char *end = nullptr;
        long n = strtol(p, &end, 10);
        // A lone "-" gets here: it looks like a number but has no digits. The caller refuses a
        // null result, whether or not bad is set.
        if (end == p)
            return nullptr;
        *rest = end;
        if (n < 0 || n >= MACRO_VARS) {
            *bad = true;
            return nullptr;
        }
        return mString[n];
    }
    *rest = p;
    // No number was given, so the text itself starts at *rest.
    return memoryString;
}

// mpush [N] "text" [limit]
int cmd_mpush(char *line)
{
    char *rest = nullptr;
    bool bad = false;
    char *target = stringNamed(line + 5, &rest, &bad);
    if (target == nullptr || bad)
        return CMD_FAIL;
    char *after = nullptr;
    char *text = escstr(rest, '"', &after);
    if (text == nullptr)
        return CMD_FAIL;
    // The limit counts the final 0, as the comparison below is strict: a limit of 10 lets the
    // string grow to 9 characters, and the default to MACRO_STRING_MAX.
    long limit = MACRO_STRING_MAX + 1;
    const char *q = skipBlanks(after);
    if (*q != 0) {
        char *end = nullptr;
        long l = strtol(q, &end, 10);
        if (end == q)
            return CMD_OK;   // not a number: the string stays as it is
        // The argument can lower the limit but not raise it past the size of the string.
        if (l < limit)
            limit = l;
    }
    size_t have = strlen(target), add = strlen(text);
    // All or nothing: a text that does not fit is left out whole, and the command still succeeds.
    if ((long)(have + add) < limit) {
        memcpy(target + have, text, add);
        target[have + add] = 0;
    }
    return CMD_OK;
}

// mpop N count, or mpop count for the scratch string.
int cmd_mpop(char *line)
{
    long a = 0, b = 0;
    int got = sscanf(line + 4, "%ld %ld", &a, &b);
    if (got < 1)
        return CMD_FAIL;
    char *target = memoryString;
    long count = a;
    // The meaning of the first number depends on the second: alone it is the count, with another
    // it is the variable.
    if (got == 2) {
        if (a < 0 || a >= MACRO_VARS)
            return CMD_FAIL;
        target = mString[a];
        count = b;
    }
    long len = (long)strlen(target);
    // A negative or too large count empties the string. From "hello", 2 leaves "hel" and -1 leaves
    // "".
    if (count < 0 || count > len)
        count = len;
    target[len - count] = 0;
    return CMD_OK;
}

// Reads one macro entry: bytes 0 to 3 say where its text starts, 4 and 5 how many lines it has, 6
// is its number, low bytes first. The lines follow one another, each ended by a 0.
static void listMacro(int number)
{
    const uint8_t *e = ZN_GetMacro(number);
    if (e == nullptr)
        return;
    const char *name = convertIndextoStringMacro(number);
    if (name != nullptr)
        perr("    #%d: %s\r", e[6], name);
    else
        perr("    #%d:\r", e[6]);
    uint32_t v = e[0] | (e[1] << 8) | (e[2] << 16) | ((uint32_t)e[3] << 24);
    const char *p = reinterpret_cast<const char *>(ZN_ExtMem_At(v, 1));
    // The bytes that remain from the text start; it bounds the walk, because the line count comes
    // from the image.
    uint64_t left = ZN_ExtMem_BytesFrom(v);
    uint32_t lines = e[4] | (e[5] << 8);
    for (uint32_t i = 0; i < lines && p != nullptr && left > 0; i++) {
        // Searching no further than left means that a line without its 0 ends the listing instead
        // of running on beyond the memory.
        const char *nul = static_cast<const char *>(memchr(p, 0, (size_t)left));
        if (nul == nullptr)
            break;
        char shown[CMD_LINE_MAX + 1];
        // Longer lines are shown cut to CMD_LINE_MAX, but p still moves past the whole line.
        snprintf(shown, sizeof shown, "%s", p);
        txString("    '");
        txString(shown);
        txString("'\r");
        // The 0 counts too: the line "abc" uses up 4 bytes.
        left -= (uint64_t)(nul - p) + 1;
        p = nul + 1;
    }
}

int cmd_lsmac(char *line)
{
    uint32_t magic = ZN_ExtMem_Magic();
    // Checked first, as the records read below mean nothing without a valid image.
    if (magic != IMAGE_MAGIC) {
        perr("external memory invalid (found %04X, expected %04X).\r", (unsigned)magic,
             (unsigned)IMAGE_MAGIC);
        return CMD_FAIL;
    }
    uint8_t *rec = ZN_ExtMem_Record(0);
    // Macros are expected in record 0. With another type there the count is 0, and the hot spot
    // list below is still sent.
    bool table = rec != nullptr && rec[0] == REC_MACROS;
    uint32_t count =
        table ? (rec[8] | (rec[9] << 8) | (rec[10] << 16) | ((uint32_t)rec[11] << 24)) : 0;
    int one = 0;
    if (sscanf(line, "lsmac %d", &one) == 1) {
        // The test for less than 1 comes before the cast, which would make a negative index huge.
        if (one < 1 || (uint32_t)one > count) {
            perr(":index outside valid range\r");
            return CMD_FAIL;
        }
        txString("    Macro Definition\r");
        listMacro(one);
    } else {
        txString("    Macro Definitions\r");
        // Stops at 255 because an entry holds its number in one byte.
        for (uint32_t n = 1; n <= count && n <= 255; n++)
            listMacro((int)n);
    }
    bool first = true;
    for (int n = 0; n < HOTSPOTS; n++) {
        const HotSpot &h = TouchHotSpots[n];
        if (h.type == HS_UNDEFINED || (h.pressMacro == 0 && h.releaseMacro == 0))
            continue;
        // The heading is sent with the first hot spot that has a macro, so it does not appear
        // above an empty list.
        if (first)
            txString("\r    Button -> macro (args):\r");
        first = false;
        char out[CMD_LINE_MAX + 1];
        int at = snprintf(out, sizeof out, "    %3d ->", n);
        if (h.pressMacro != 0) {
            const char *a = getMacroArgs(n, 1);
            at += snprintf(out + at, sizeof out - (size_t)at, " press: %d (%s)", h.pressMacro,
                           a != nullptr ? a : "");
        }
        // snprintf returns the length it wanted, so long press arguments can push at past the
        // buffer; the size left would then wrap to a huge value.
        if (h.releaseMacro != 0 && at < (int)sizeof out) {
            const char *a = getMacroArgs(n, 0);
            snprintf(out + at, sizeof out - (size_t)at, " release: %d (%s)", h.releaseMacro,
                     a != nullptr ? a : "");
        }
        txString(out);
        txString("\r");
    }
    return CMD_OK;
}

int cmd_star_macdebug(char *line)
{
    int v = 0;
    if (sscanf(line, "*macdebug %d", &v) != 1)
        return CMD_FAIL;
    // Just the low byte is kept: 256 stores 0.
    macroVerbose = (uint8_t)v;
    return CMD_OK;
}

int cmd_star_macnote(char *line)
{
    int v = 0;
    // Without a number the setting stays, and the command merely reports it.
    if (sscanf(line, "*macnote %d", &v) == 1)
        macroNotify = (uint8_t)v;
    static const char *const modes[] = {"off\r", "start\r", "end\r", "both\r"};
    // Keeps the index inside modes; a larger setting is stored but gets no text in reply.
    if (macroNotify <= 3)
        txString(modes[macroNotify]);
    return CMD_OK;
}
