// The macro engine. Macros live in record 0 of the image: N entries of 8
// bytes (text offset, line count, number), the meta-table marker, then N + 1
// NUL-terminated names. A macro's text is its lines, each NUL-terminated.
// Everything read from the image is bounded by the image buffer.
#include "content/macro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "content/image.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/ports.h"
#include "core/rs485.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "lib/base/byte_order.h"
#include "touch/hotspot.h"

enum {
    MACRO_ENTRY = 8,
    MACRO_NUMBER_MAX = 255,
    META_MARKER = 0xA5A5,
    ARGS = 10,
    ARG_CHARS = 8,
    LABEL_CHARS = 32,
    LINE_CHARS = 128,
    ESC_CHAR = 0x1B,
};

int32_t iMem[MACRO_VARS];
char mString[MACRO_VARS][MACRO_STRING_MAX + 1];
char memoryString[MACRO_STRING_MAX + 1];
uint8_t macroDepth;
// Zero is silent; other values echo the run and its lines, and exactly 1 also reports a run
// refused for depth.
uint8_t macroVerbose;
// 1 announces the start of a scheduled macro, 2 its end, 3 both.
uint8_t macroNotify;

// A queue of one: 0 means empty, and a later request replaces a waiting one. A non-zero value also
// stops the macro that is running.
static int32_t macroQueued;
static char macroQueuedArgs[MACRO_ARGS_MAX + 1];

// One hot spot's arguments for one event. A used slot has flags 1 for release or 3 for press; 0 is
// free.
struct ArgSlot {
    uint8_t flags;   // bit 0 used, bit 1 press
    uint8_t hotspot;
    char text[MACRO_ARGS_MAX + 1];
};
static ArgSlot argStore[MACRO_ARG_STORE];

// The R token's pseudo-random numbers: a sequence of our own, so that a
// module (and the simulator) starts the same way after every power-on.
static uint32_t randomState = 1;

// ---------------------------------------------------------------------------
// The macro table

enum { TABLE_OK = 0, NO_IMAGE = -3, NO_MACROS = -2, NO_META = -1 };

// Record 0's content and its macro count; the result says what is missing.
static int macroTable(uint8_t **table, uint32_t *count)
{
    *table = nullptr;
    *count = 0;
    if (ZN_ExtMem_Magic() != IMAGE_MAGIC)
        return NO_IMAGE;
    uint8_t *rec = ZN_ExtMem_Record(0);
    if (rec == nullptr || rec[0] != REC_MACROS)
        return NO_MACROS;
    // For a macro record this field holds the number of entries, not a size in bytes.
    uint32_t n = le32(rec + 8);
    if (n == 0 || !tryFixup(rec + 4))
        return NO_MACROS;
    // The two extra bytes make sure the marker behind the last entry can be read too.
    uint8_t *t = ZN_ExtMem_At(le32(rec + 4), (uint64_t)n * MACRO_ENTRY + 2);
    if (t == nullptr)
        return NO_META;
    *table = t;
    *count = n;
    uint32_t marker = t[(uint64_t)n * MACRO_ENTRY] | (t[(uint64_t)n * MACRO_ENTRY + 1] << 8);
    return marker == META_MARKER ? TABLE_OK : NO_META;
}

static void tableComplaint(int why, bool lineEnd)
{
    const char *text = why == NO_IMAGE    ? ":Macro external memory record not found"
                       : why == NO_MACROS ? ":No macros loaded"
                                          : ":Macro meta table not loaded";
    txNotify(text);
    if (lineEnd)
        txNotify("\r");
}

// Meta-table string k (0 to N), or nullptr when the table ends before it.
static const char *metaString(const uint8_t *table, uint32_t count, uint32_t k)
{
    // Names start after the entries, the two marker bytes and four more: with 3 macros, at 3 * 8 +
    // 6 = 30 from the table.
    uint64_t pos = (uint64_t)count * MACRO_ENTRY + 6;
    const uint8_t *base = table;
    uint64_t left = ZN_ExtMem_BytesFrom(EXTMEM_ADDR + (uint32_t)(base - ExtMemBuffer));
    // The names have no index, so the walk starts at string 0 each time and steps over one NUL
    // after another. A string without a NUL before the buffer's end stops it.
    for (uint32_t i = 0; i <= k; i++) {
        if (pos >= left)
            return nullptr;
        const char *s = reinterpret_cast<const char *>(base + pos);
        const void *end = memchr(s, 0, (size_t)(left - pos));
        if (end == nullptr)
            return nullptr;
        if (i == k)
            return s;
        pos += (uint64_t)(static_cast<const char *>(end) - s) + 1;
    }
    return nullptr;
}

const uint8_t *ZN_GetMacro(int number)
{
    uint8_t *table;
    uint32_t count;
    int why = macroTable(&table, &count);
    // NO_META with a table is let through: names are not needed to run a macro by number.
    if (table == nullptr || why == NO_IMAGE || why == NO_MACROS)
        return nullptr;
    if (number < 1 || number > MACRO_NUMBER_MAX || (uint32_t)number > count)
        return nullptr;
    uint8_t *e = table + (uint32_t)(number - 1) * MACRO_ENTRY;
    // Converts the text offset in place. Later calls find it converted and leave it, so repeated
    // lookups are harmless, and macroText relies on this having been done.
    if (!tryFixup(e))
        return nullptr;
    return e;
}

int convertStringtoIndexMacro(const char *text, int *number)
{
    // A leading digit decides: "12" gives 12 without a look at the image, so the caller learns
    // only from ZN_GetMacro whether that macro exists.
    if (text[0] >= '0' && text[0] <= '9') {
        *number = atoi(text);
        return 1;
    }
    uint8_t *table;
    uint32_t count;
    int why = macroTable(&table, &count);
    if (why != TABLE_OK) {
        tableComplaint(why, true);
        *number = why;
        return 0;
    }
    if (text[0] == '/') {
        *number = 0;
        return 1;
    }
    bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
    if (!letter && text[0] != '_') {
        txNotify(":Macro name has improper form\r");
        *number = -4;
        return 0;
    }
    // String k names macro k, and string 0 is searched as well, so a match there gives number 0
    // with a result of 1.
    for (uint32_t k = 0; k <= count; k++) {
        const char *s = metaString(table, count, k);
        if (s == nullptr)
            break;
        if (strcmp(s, text) == 0) {
            *number = (int)k;
            return 1;
        }
    }
    txNotify(":Macro name not found\r");
    *number = 0;
    return 0;
}

const char *convertIndextoStringMacro(int number)
{
    uint8_t *table;
    uint32_t count;
    int why = macroTable(&table, &count);
    // Returns quietly without a table or for a number outside it. The complaint below is therefore
    // left for a table that is there but lacks its marker.
    if (table == nullptr || number < 1 || (uint32_t)number > count)
        return nullptr;
    if (why != TABLE_OK) {
        tableComplaint(why, false);
        return nullptr;
    }
    const char *s = metaString(table, count, (uint32_t)number);
    // An empty name counts as no name, so callers need only test for nullptr.
    return s != nullptr && s[0] != 0 ? s : nullptr;
}

// The lines of a macro's text, bounded by the buffer.
struct MacroText {
    const char *p;
    uint64_t left;
    uint32_t lines;
};

static bool macroText(const uint8_t *entry, MacroText *t)
{
    uint32_t v = le32(entry);
    // Only a converted offset is accepted, so the entry must come from ZN_GetMacro.
    const uint8_t *p = ZN_ExtMem_At(v, 1);
    if (p == nullptr)
        return false;
    t->p = reinterpret_cast<const char *>(p);
    t->left = ZN_ExtMem_BytesFrom(v);
    t->lines = entry[4] | (entry[5] << 8);
    return true;
}

// The next line of the text, or nullptr at its end.
static const char *nextLine(MacroText *t)
{
    if (t->lines == 0 || t->left == 0)
        return nullptr;
    const char *s = t->p;
    const void *end = memchr(s, 0, (size_t)t->left);
    if (end == nullptr)
        return nullptr;
    uint64_t len = (uint64_t)(static_cast<const char *>(end) - s) + 1;
    t->p += len;
    t->left -= len;
    t->lines--;
    return s;
}

// ---------------------------------------------------------------------------
// Substitution

// Appends text to out (at *n of size - 1 characters) only if all of it fits.
static void appendWhole(char *out, int size, int *n, const char *text)
{
    size_t len = strlen(text);
    // With size 129 and 120 characters present, 8 more fit and 9 are dropped entirely, so a value
    // is not cut in the middle.
    if ((size_t)*n + len > (size_t)(size - 1))
        return;
    memcpy(out + *n, text, len);
    *n += (int)len;
    out[*n] = 0;
}

// v in decimal; out holds at least 21 characters. (Cheaper than the
// formatted printer on a path every macro line may take.)
static void decimal(char *out, int64_t v)
{
    char digits[20];
    int n = 0;
    // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
    // counterpart does not fit int64_t.
    uint64_t u = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        *out++ = '-';
    // The digits were collected from the lowest up, so they are written backwards: -45 is stored
    // as 5, 4 and comes out as "-45".
    while (n > 0)
        *out++ = digits[--n];
    *out = 0;
}

static const MacroSliderOps *sliderOps;

void macroSetSliderOps(const MacroSliderOps *ops)
{
    sliderOps = ops;
}

static uint32_t nextRandom(void)
{
    randomState = randomState * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so they are dropped; the result has 24
    // bits.
    return randomState >> 8;
}

// The value of one token (the text between two backquotes); false when the
// token is none the language knows.
static bool tokenValue(const char *tok, size_t len, char *value, size_t size)
{
    value[0] = 0;
    char t[LINE_CHARS + 1];
    if (len > LINE_CHARS)
        len = LINE_CHARS;
    memcpy(t, tok, len);
    t[len] = 0;
    // Two backquotes in a row are how a line writes one literal backquote.
    if (len == 0) {
        snprintf(value, size, "`");
        return true;
    }
    int a = 0, b = 0;
    if (t[0] == 'R' && sscanf(t, "R%d:%d", &a, &b) == 2) {
        // Both ends are included: R5:7 has a span of 3 and gives 5, 6 or 7. A reversed range such
        // as R9:3 has a span of -5 and gives 9. The 64-bit sum keeps wide ranges from overflowing.
        int64_t span = (int64_t)b - a + 1;
        int64_t r = span > 0 ? (int64_t)a + (int64_t)(nextRandom() % (uint64_t)span) : a;
        decimal(value, r);
        return true;
    }
    if (strcmp(t, "M") == 0) {
        snprintf(value, size, "%s", memoryString);
        return true;
    }
    if ((t[0] == 's' || t[0] == 'i') && t[1] >= '0' && t[1] <= '9' && t[2] == 0) {
        int d = t[1] - '0';
        if (t[0] == 's')
            snprintf(value, size, "%s", mString[d]);
        else
            decimal(value, iMem[d]);
        return true;
    }
    if (t[0] == 'L' && sscanf(t, "L%d", &a) == 1) {
        // The linear slider's value, then the circular one's, each only if
        // hot spot a has one.
        for (int circular = 0; circular <= 1; circular++) {
            int32_t v = 0;
            if (sliderOps != nullptr && sliderOps->value(a, circular, &v))
                decimal(value + strlen(value), v);
        }
        // The token is accepted even when neither slider has a value; it then disappears from the
        // line.
        return true;
    }
    if (strcmp(t, "Xa") == 0 || strcmp(t, "Ya") == 0 || strcmp(t, "Xr") == 0 ||
        strcmp(t, "Yr") == 0) {
        int32_t v = t[1] == 'a' ? (t[0] == 'X' ? lastHotAX : lastHotAY)
                                : (t[0] == 'X' ? lastHotRX : lastHotRY);
        decimal(value, v);
        return true;
    }
    if (strcmp(t, "$BAUD0") == 0) {
        // Thousands and remainder are printed apart: 115200 becomes "115,200".
        snprintf(value, size, "%lu,%lu", (unsigned long)(baudrate0 / 1000),
                 (unsigned long)(baudrate0 % 1000));
        return true;
    }
    return false;
}

// Copies a line and replaces its tokens in one pass. A value goes to the output without being
// scanned again, so backquotes inside a string variable stay as they are. Plain characters that no
// longer fit are dropped one by one, token values as a whole.
void substString(char *out, int size, const char *in)
{
    if (size <= 0)
        return;
    int n = 0;
    out[0] = 0;
    const char *p = in;
    while (*p != 0) {
        if (*p != '`') {
            if (n < size - 1) {
                out[n++] = *p;
                out[n] = 0;
            }
            p++;
            continue;
        }
        const char *close = strchr(p + 1, '`');
        if (close == nullptr)
            return;   // a token without its closing backquote ends the line
        char value[LINE_CHARS + 1];
        if (tokenValue(p + 1, (size_t)(close - p - 1), value, sizeof value)) {
            appendWhole(out, size, &n, value);
            p = close + 1;
        } else {
            // Not a token: the backquote and the character after it go.
            p += 2;
        }
    }
}

// "`d`" becomes argument d; any other backquote stays for the tokens.
static void prepareMacroCommand(char *out, int size, const char *in, char args[][ARG_CHARS + 1])
{
    int n = 0;
    out[0] = 0;
    for (const char *p = in; *p != 0;) {
        // The tests run left to right, so p[2] is read only after p[1] proved to be a digit and
        // not the end of the line.
        if (p[0] == '`' && p[1] >= '0' && p[1] <= '9' && p[2] == '`') {
            appendWhole(out, size, &n, args[p[1] - '0']);
            p += 3;
            continue;
        }
        if (n < size - 1) {
            out[n++] = *p;
            out[n] = 0;
        }
        p++;
    }
}

// ---------------------------------------------------------------------------
// Runs

// At most ARGS arguments of at most ARG_CHARS characters; quoted ones run to
// the next unescaped quote (the quotes are not part of the argument).
static void splitArgs(const char *text, char args[][ARG_CHARS + 1])
{
    for (int i = 0; i < ARGS; i++)
        args[i][0] = 0;
    // The slots were emptied first, so a null or short text leaves the remaining arguments as
    // empty strings.
    if (text == nullptr)
        return;
    const char *p = text;
    for (int i = 0; i < ARGS; i++) {
        while (isWhite(*p))
            p++;
        if (*p == 0)
            return;
        const char *start, *end;
        bool last = false;
        if (*p == '"') {
            start = ++p;
            // For an empty pair of quotes, p[-1] is the opening quote, so the argument ends at
            // once with length 0. A backslash before an inner quote stays in the argument.
            while (*p != 0 && !(*p == '"' && p[-1] != '\\'))
                p++;
            end = p;
            if (*p == '"')
                p++;
            else
                last = true;
        } else {
            start = p;
            while (*p != 0 && !isWhite(*p))
                p++;
            end = p;
        }
        size_t len = (size_t)(end - start);
        // Only the copy is cut; p already stands behind the whole word. "HelloWorld" gives
        // "HelloWor", and "ld" does not turn into the next argument.
        if (len > ARG_CHARS)
            len = ARG_CHARS;
        memcpy(args[i], start, len);
        args[i][len] = 0;
        if (last)
            return;
    }
}

// A label line's label: its first word, at most LABEL_CHARS characters.
static void labelOf(const char *line, char *label)
{
    size_t n = 0;
    while (line[n] != 0 && !isWhite(line[n]) && n < LABEL_CHARS) {
        label[n] = line[n];
        n++;
    }
    label[n] = 0;
}

static bool isRepeat(const char *line)
{
    // Only the prefix is compared, so any line that begins with ":repeat" is a repeat and cannot
    // serve as a label.
    return strncmp(line, ":repeat", 7) == 0;
}

static void echoRun(int number, char args[][ARG_CHARS + 1])
{
    // The name comes the way lsmac finds it, complaint included: a run of a
    // macro whose table has lost its names says so before its header.
    const char *name = convertIndextoStringMacro(number);
    if (name != nullptr)
        pout("\r:Running Macro %d (%s)... ", number, name);
    else
        pout("\r:Running Macro %d... ", number);
    if (args[0][0] != 0) {
        txNotify("( Args: ");
        // The list ends at the first empty argument, even if later ones have text.
        for (int i = 0; i < ARGS && args[i][0] != 0; i++)
            pout("\"%s\" ", args[i]);
        txNotify(")");
    }
    txNotify("\r");
}

// Runs a macro line by line, each line through prepareMacroCommand, substString and
// commandRunLine. The result is that of the last command run, or 0 when the macro was refused or
// no command ran.
int processMacro(int number, const char *args, const char *label)
{
    if (label != nullptr && label[0] == ':' && label[1] >= '0' && label[1] <= '9') {
        txNotify(":label cannot begin with a digit\r");
        return 0;
    }
    const uint8_t *entry = ZN_GetMacro(number);
    MacroText text;
    if (entry == nullptr || !macroText(entry, &text))
        return 0;
    if (macroDepth >= MACRO_DEPTH_MAX) {
        if (macroVerbose == 1)
            pout(":maximum macro depth of %d exceeded\r", MACRO_DEPTH_MAX);
        return 0;
    }
    // From here on, every way out must pass the decrement below, so the loop leaves with break and
    // not with return. A return would use up one level for good.
    macroDepth++;
    ZN_GDI_SetLevel(macroDepth);

    char argv[ARGS][ARG_CHARS + 1];
    splitArgs(args, argv);
    if (macroVerbose != 0)
        echoRun(number, argv);

    char want[LABEL_CHARS + 1] = "";
    if (label != nullptr)
        labelOf(label, want);
    bool seen = false, found = false, prepared = false, stop = false, atEnd = false;
    int sinceFound = 0;
    int result = 0;
    // Taken before the first line is read, so that a repeat can rewind both the position and the
    // line count.
    const MacroText start = text;
    char stage[LINE_CHARS + 1], line[LINE_CHARS + 1];

    // A queued macro ends this run before its next line. Enclosing runs test the same variable and
    // unwind too, which lets the main program start the new one at depth 0.
    while (!stop && macroQueued == 0) {
        const char *s = nextLine(&text);
        if (s == nullptr) {
            atEnd = true;
            break;
        }
        if (s[0] == 0 || s[0] == '\r')
            continue;
        // Lines before the first label run in every case; after it, only the wanted section does.
        // Take ":a", ":b", "x", ":c", "y" with ":a" wanted: ":b" is passed because no command has
        // run since the match, "x" runs, and ":c" ends the run. With no label wanted, the run does
        // nothing more after the first label.
        if (s[0] == ':' && !isRepeat(s)) {
            char lab[LABEL_CHARS + 1];
            labelOf(s, lab);
            bool match = want[0] != 0 && strcmp(lab, want) == 0;
            if (!seen) {
                seen = true;
                if (match) {
                    found = true;
                    prepared = false;
                }
            } else if (!found) {
                if (match) {
                    found = true;
                    sinceFound = 0;
                    prepared = false;
                }
            } else if (sinceFound > 0) {
                break;
            }
            continue;
        }
        // Stands before the repeat test, so a repeat inside a skipped section has no effect.
        if (seen && !found)
            continue;
        if (isRepeat(s)) {
            // Escape is the host's way out of an endless repeat; it is not looked for while RS-485
            // is active.
            if (!rs485Active() && checkEscape())
                break;
            // Each repeat lets the interrupts in, as every busy-wait does.
            board_wfi();
            text = start;
            continue;
        }
        // Arguments go in first and tokens second, and the image's own text is left unchanged for
        // the next pass.
        prepareMacroCommand(stage, sizeof stage, s, argv);
        substString(line, sizeof line, stage);
        prepared = true;
        if (macroVerbose != 0) {
            txNotify(line);
            txNotify("\r");
        }
        result = commandRunLine(line);
        if (found)
            sinceFound++;
        // A failed command ends the macro, and the failure is also what the caller gets.
        if (result == CMD_FAIL) {
            stop = true;
            break;
        }
        // Touches are served between commands, so a long or repeating macro does not block them. A
        // macro queued by one is seen by the loop test before the next line.
        handle_touch();
    }
    // Reported only when the text was read to its end; a run cut short by Escape or a queued macro
    // may not have reached the label yet.
    if (atEnd && want[0] != 0 && !found)
        txNotify(":label not found\r");

    macroDepth--;
    ZN_GDI_SetLevel(macroDepth);
    if (result == CMD_FAIL && !prepared)
        txNotify(":no command lines processed\r");
    return result;
}

// ---------------------------------------------------------------------------
// The queue and the argument store

static void copyArgs(char *to, const char *from)
{
    // A null argument text is stored as an empty one, which is what a hot spot without arguments
    // passes on.
    if (from == nullptr)
        from = "";
    size_t n = strlen(from);
    if (n > MACRO_ARGS_MAX)
        n = MACRO_ARGS_MAX;
    memcpy(to, from, n);
    to[n] = 0;
}

void scheduleMacro(int number, const char *args)
{
    // Number 0 means an empty queue, so such a request is ignored and leaves a waiting macro in
    // place.
    if (number == 0)
        return;
    macroQueued = number;
    copyArgs(macroQueuedArgs, args);
}

int pendingMacro(void)
{
    return macroQueued;
}

static void notifyMacro(char letter, int number)
{
    if (binaryResponses) {
        // Macro 5 starting is sent as the bytes 'M' and 5 here, and as "m5" with a carriage return
        // in text mode. The binary form carries only the low byte of the number.
        uint8_t b[2] = {(uint8_t)(letter - 'a' + 'A'), (uint8_t)number};
        txNotifyBinary(b, 2);
    } else {
        pout("%c%d\r", letter, number);
    }
}

int processScheduledMacro(void)
{
    int number = macroQueued;
    if (number == 0)
        return 0;
    char args[MACRO_ARGS_MAX + 1];
    // The arguments are copied out because a command of this macro may schedule another one and
    // overwrite the queue's text.
    copyArgs(args, macroQueuedArgs);
    // The queue must be empty before the run, or processMacro's loop would stop before its first
    // line.
    macroQueued = 0;
    if (macroNotify == 1 || macroNotify == 3)
        notifyMacro('m', number);
    int result = processMacro(number, args, nullptr);
    // The end is announced whatever the result, so a host that counts starts and ends also gets
    // one for a failed macro.
    if (macroNotify == 2 || macroNotify == 3)
        notifyMacro('e', number);
    return result;
}

static ArgSlot *findArgs(int hotspot, int press)
{
    // Bit 0 is always part of the pattern, so a free slot with flags 0 cannot match even if its
    // old hot spot number does.
    uint8_t want = (uint8_t)(1 | (press ? 2 : 0));
    for (ArgSlot &s : argStore)
        if (s.flags == want && s.hotspot == (uint8_t)hotspot)
            return &s;
    return nullptr;
}

void releaseMacroArgs(int hotspot, int press)
{
    ArgSlot *s = findArgs(hotspot, press);
    if (s != nullptr)
        s->flags = 0;
}

int assignMacroArgs(int hotspot, int press, const char *text)
{
    // Dropping the old entry first keeps at most one slot per hot spot and event, and makes room
    // for a replacement when the store is full. A new pair gets 0 if no slot is free.
    releaseMacroArgs(hotspot, press);
    for (ArgSlot &s : argStore) {
        if (s.flags & 1)
            continue;
        s.flags = (uint8_t)(1 | (press ? 2 : 0));
        s.hotspot = (uint8_t)hotspot;
        copyArgs(s.text, text);
        return 1;
    }
    return 0;
}

// The pointer leads into the store and its text can change once the slot is released and assigned
// again; scheduleMacro takes a copy.
const char *getMacroArgs(int hotspot, int press)
{
    ArgSlot *s = findArgs(hotspot, press);
    return s != nullptr ? s->text : nullptr;
}

void scheduleFromTouch(int macro, int n, int which)
{
    scheduleMacro(macro, getMacroArgs(n, which));
}

void freeTouchArgs(int n)
{
    releaseMacroArgs(n, 1);
    releaseMacroArgs(n, 0);
}

void ZN_Macros_Init(void)
{
    memoryString[0] = 0;
    for (int i = 0; i < MACRO_VARS; i++)
        mString[i][0] = 0;
    macroQueued = 0;
    macroQueuedArgs[0] = 0;
    for (ArgSlot &s : argStore)
        s.flags = 0;
    macroDepth = 0;
}
