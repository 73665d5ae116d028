#include "widgets/animation.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "content/macro.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "core/tick.h"
#include "graphics/fonts.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "widgets/widgets.h"

AnimationEntry dta[ANIMATIONS];
char anibuf[ANIBUF_SIZE];
uint16_t anibuf_ptr;
int32_t last_minT;
GDIStateRecord AniGDI;
uint8_t ExecState = EXEC_COMMAND;

// The countdown to the engine's next pass, the main loop's alone: the tick
// only counts the milliseconds it is measured against.
static bool passScheduled;
static Deadline nextPass;

int32_t animationCountdown(void)
{
    return passScheduled ? (int32_t)countdownLeft(nextPass) : -1;
}

void animationScheduleIn(int32_t ms)
{
    passScheduled = ms >= 0;
    nextPass = deadlineIn(ms >= 0 ? (uint32_t)ms : 0);
}

enum {
    LINE_BUF = CMD_LINE_MAX + 1,
    LIST_CHUNK = 120,   // characters of a listing sent at a time
    // A step that neither yields nor comes back to where it began (its
    // lines keep moving it) is ended after this many lines.
    STEP_LINES_MAX = ANIBUF_SIZE,
};

// What a pass keeps of the host's side besides AniGDI: the record that ss
// and sr use outside macros (a script's ss and sr use it too, so it is put
// back after the pass), the left text border and the mode a bare `t` uses.
struct HostSide {
    GDIStateRecord record;
    int32_t border;
    uint8_t lastMode;
};

bool aniDefined(const AnimationEntry *a)
{
    return a->start != ANI_NO_SCRIPT;
}

AnimationEntry *aniEntry(int n)
{
    if (n < 0 || n >= ANIMATIONS || !aniDefined(&dta[n]))
        return nullptr;
    return &dta[n];
}

bool aniLineEnd(char c)
{
    return c == '\n' || c == 0;
}

// The line at pos, up to its line feed or NUL, at most size - 1 characters.
static void copyLine(const AnimationEntry *a, uint16_t pos, char *out, int size)
{
    int n = 0;
    while (pos + n <= a->end && !aniLineEnd(anibuf[pos + n]) && n < size - 1) {
        out[n] = anibuf[pos + n];
        n++;
    }
    out[n] = 0;
}

// The start of the line after the one at pos; after the last line, the
// script's first.
static uint16_t nextLine(const AnimationEntry *a, uint16_t pos)
{
    while (pos < a->end && !aniLineEnd(anibuf[pos]))
        pos++;
    pos++;
    return pos >= a->end ? a->start : pos;
}

static bool isYield(uint16_t pos)
{
    return anibuf[pos] == 'y';
}

// A yield line's timer: "y s" stops; otherwise the milliseconds it names
// from its third character on, where a wait below 1 stops too.
static int32_t yieldTimer(const char *line)
{
    if (strlen(line) < 3)
        return ANI_STOPPED;
    if (line[2] == 's')
        return ANI_IDLE;
    long long ms = strtoll(line + 2, nullptr, 10);
    return ms < 1 ? (int32_t)ANI_STOPPED : saturate32(ms);
}

static void runScriptLine(const char *text)
{
    char line[LINE_BUF];
    substString(line, sizeof line, text);
    commandRunLine(line);   // a script line's result is nobody's reply
}

// One step of an animation from its current line: its lines up to a yield
// line, whose wait becomes the timer. Ends early when a line deletes it.
static void step(AnimationEntry *a, bool runOnce)
{
    const uint16_t began = a->current;
    for (int lines = 0; !isYield(a->current); lines++) {
        if (lines == STEP_LINES_MAX) {
            a->timer = ANI_ONCE;
            break;
        }
        char text[LINE_BUF];
        copyLine(a, a->current, text, sizeof text);
        a->current = nextLine(a, a->current);
        runScriptLine(text);
        if (!aniDefined(a))
            return;
        // The line may have moved the animation (anis, anid): keep it on
        // its own script.
        if (a->current < a->start || a->current > a->end)
            a->current = a->start;
        if (a->current == began) {
            a->timer = ANI_ONCE;
            break;
        }
    }
    if ((runOnce || a->timer >= 0) && isYield(a->current)) {
        char text[LINE_BUF];
        copyLine(a, a->current, text, sizeof text);
        a->timer = runOnce ? (int32_t)ANI_IDLE : yieldTimer(text);
        a->current = nextLine(a, a->current);
    }
    if (runOnce)
        a->timer = ANI_IDLE;
}

static void saveHostSide(HostSide *keep)
{
    keep->record = hostGDIState;
    keep->border = text_border;
    keep->lastMode = lastTextMode;
    ZN_GDI_Save(GDI_HOST_RECORD);
    AniGDI = hostGDIState;
    hostGDIState = keep->record;
}

static void restoreHostSide(const HostSide *keep)
{
    hostGDIState = AniGDI;
    ZN_GDI_Restore(GDI_HOST_RECORD);
    hostGDIState = keep->record;
    GUIDEMO_SetTextBorder(keep->border);
    lastTextMode = keep->lastMode;
}

// Entry a's next step `ms` from now, without moving the steps of the
// others. Their timers count from the engine's last pass, which the
// countdown will reach after last_minT; a new timer is counted from there
// too, and the countdown is cut short when the new step comes first.
void aniStartIn(AnimationEntry *a, int32_t ms)
{
    // Masked, so that the countdown left and the new one are taken at the
    // same millisecond.
    uint32_t irq = board_irq_save();
    int32_t left = animationCountdown();
    if (left >= 0) {
        // Since the last pass. A countdown that anie or anis restarted is
        // taken as just begun.
        int32_t since = last_minT > left ? last_minT - left : 0;
        a->timer = saturate32((int64_t)ms + since);
        if (ms < left) {
            animationScheduleIn(ms);
            last_minT = saturate32((int64_t)since + ms);
        }
    } else {
        a->timer = ms;
        animationScheduleIn(ms);
        last_minT = ms;
    }
    board_irq_restore(irq);
}

const char TF_SCRIPT[] = "tm N\nf %s\nS %06x %06x\nta %c%c\no %d %d\nsc %d %d\nT %s\ny %d\n"
                         "f %s\nS %06x %06x\nta %c%c\no %d %d\nsc %d %d\ntm N\nT %s\ny %d\n";

// The flashing-text script into `out` (size bytes, nullptr to measure):
// the text drawn as things are now, a wait, the text again in the
// background colour, a wait. Returns its length.
int aniTextFlash(char *out, size_t size, const char *text, int period)
{
    const char *font = ZN_GetCurrentFontName();
    unsigned fg = swapRedBlue(GUI_GetColor()), bg = swapRedBlue(GUI_GetBkColor());
    int align = GUI_GetTextAlign();
    char h = ZN_AlignLetterH(align), v = ZN_AlignLetterV(align);
    int ox = Origin_X, oy = Origin_Y;
    int cx = saturate32((int64_t)GUI_GetDispPosX() - Origin_X);
    int cy = saturate32((int64_t)GUI_GetDispPosY() - Origin_Y);
    return snprintf(out, size, TF_SCRIPT, font, fg, bg, h, v, ox, oy, cx, cy, text, period, font,
                    bg, bg, h, v, ox, oy, cx, cy, text, period);
}

// One script line by line: printable bytes as they are, other control
// bytes as \xHH, each line ended by its line feed, CR or NUL.
void aniList(const AnimationEntry *a)
{
    char out[LIST_CHUNK + 8];
    int n = 0;
    for (uint32_t pos = a->start; pos <= a->end; pos++) {
        unsigned char c = (unsigned char)anibuf[pos];
        if (c == '\n' || c == '\r' || c == 0) {
            out[n++] = '\r';
            out[n] = 0;
            txString(out);
            n = 0;
            continue;
        }
        if (c >= 0x20)
            out[n++] = (char)c;
        else
            n += snprintf(out + n, sizeof out - n, "\\x%02x", c);
        if (n >= LIST_CHUNK) {
            out[n] = 0;
            txString(out);
            n = 0;
        }
    }
}

bool aniInScript(void)
{
    return ExecState == EXEC_ANIMATION;
}

int aniScanNumbers(const char *line, const char *first, const char *second, int *a, int *b)
{
    if (sscanf(line, first, a, b) == 2 || sscanf(line, second, a, b) == 2)
        return 2;
    return 0;
}

void init_animation(void)
{
    ZN_Animation_DeleteAll();
    last_minT = 0;
    ExecState = EXEC_COMMAND;
}

void ZN_Animation_DeleteAll(void)
{
    for (AnimationEntry &a : dta) {
        a.start = a.end = a.current = ANI_NO_SCRIPT;
        a.timer = ANI_IDLE;
    }
    animationScheduleIn(-1);
    anibuf_ptr = 0;
}

int ZN_Animation_Free(void)
{
    return ANIBUF_SIZE - anibuf_ptr;
}

int DeleteAnimation(int n)
{
    AnimationEntry *gone = aniEntry(n);
    if (gone == nullptr)
        return 0;
    const uint16_t from = gone->start, size = (uint16_t)(gone->end - gone->start + 1);
    for (AnimationEntry &a : dta)
        if (aniDefined(&a) && a.start > from) {
            a.start -= size;
            a.end -= size;
            a.current -= size;
        }
    memmove(anibuf + from, anibuf + from + size, anibuf_ptr - (from + size));
    anibuf_ptr -= size;
    gone->start = gone->end = gone->current = ANI_NO_SCRIPT;
    gone->timer = ANI_IDLE;
    return 1;
}

// One engine pass: every step that is due, then the countdown to the next.
// Out of line, so that the main loop's look at the countdown stays a few
// instructions on every pass with nothing due.
static __attribute__((noinline)) void enginePass(void)
{
    const uint8_t keepExec = ExecState;
    ExecState = EXEC_ANIMATION;
    HostSide host;
    saveHostSide(&host);
    for (AnimationEntry &a : dta) {
        if (!aniDefined(&a) || !(a.timer > 0 || a.timer == ANI_ONCE))
            continue;
        const bool runOnce = a.timer == ANI_ONCE;
        if (!runOnce) {
            a.timer = a.timer > last_minT ? a.timer - last_minT : 0;
            if (a.timer > 0)
                continue;
        }
        step(&a, runOnce);
    }
    ExecState = keepExec;
    restoreHostSide(&host);
    // The countdown to the nearest step, taken after the pass, since the
    // lines of one animation may start another (anie) or delete them all.
    int32_t next = INT32_MAX;
    bool scheduled = false, once = false;
    for (const AnimationEntry &a : dta) {
        if (!aniDefined(&a))
            continue;
        if (a.timer > 0) {
            next = a.timer < next ? a.timer : next;
            scheduled = true;
        } else if (a.timer == ANI_ONCE) {
            once = true;
        }
    }
    if (scheduled) {
        animationScheduleIn(next);
        last_minT = next;
    } else if (!once) {
        animationScheduleIn(-1);   // nothing runs: the engine rests until a command starts one
    }
}

void handle_animation(void)
{
    if (!passScheduled || countdownLeft(nextPass) != 0 || aniInScript())
        return;
    enginePass();
}
