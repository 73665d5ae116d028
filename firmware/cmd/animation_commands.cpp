// The animation commands: ani, anid, anie, anis, anix, anic, tf and their queries.
#include "cmd/commands.h"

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
#include "widgets/animation.h"
#include "widgets/widgets.h"

// anic: every animation deleted.
int cmd_anic(char *)
{
    ZN_Animation_DeleteAll();
    return CMD_OK;
}

// anid n k / tfd n k: animation n at the start of step k, not running.
int cmd_anid(char *line)
{
    int n = 0, k = 0;
    if (!aniScanNumbers(line, "anid %d %d", "tfd %d %d", &n, &k))
        return CMD_FAIL;
    AnimationEntry *a = aniEntry(n);
    if (a == nullptr)
        return CMD_FAIL;
    // Step 0 begins at the start; a step mark (a yield line, or a byte 0x80
    // anywhere in a line) ends a step, and the next begins on the line
    // after it. Step k must itself end with a mark to be found.
    uint16_t stepStart = a->start;
    int stepNo = 0;
    for (uint32_t pos = a->start; pos < a->end && k >= 0;) {
        bool mark = anibuf[pos] == 'y';
        uint32_t p = pos;
        for (; p < a->end && !aniLineEnd(anibuf[p]); p++)
            if ((unsigned char)anibuf[p] == ANI_STEP_MARK)
                mark = true;
        pos = p + 1;
        if (!mark)
            continue;
        if (stepNo == k) {
            a->current = stepStart;
            break;
        }
        stepNo++;
        stepStart = (uint16_t)pos;
    }
    a->timer = ANI_STOPPED;
    return CMD_OK;
}

// anix n / tfx n: deletes animation n; never from inside a script, whose
// store the engine is walking.
int cmd_anix(char *line)
{
    int n = 0;
    if (aniInScript())
        return CMD_FAIL;
    if (sscanf(line, "anix %d", &n) != 1 && sscanf(line, "tfx %d", &n) != 1)
        return CMD_FAIL;
    return DeleteAnimation(n) ? CMD_OK : CMD_FAIL;
}

// anis: every animation back to its first line.
int cmd_anis(char *)
{
    for (AnimationEntry &a : dta)
        if (aniDefined(&a))
            a.current = a.start;
    if (animationCountdown() <= 0)
        animationScheduleIn(0);
    return CMD_OK;
}

// anie n / tfe n: starts animation n at the next millisecond.
int cmd_anie(char *line)
{
    int n = 0;
    if (sscanf(line, "anie %d", &n) != 1 && sscanf(line, "tfe %d", &n) != 1)
        return CMD_FAIL;
    AnimationEntry *a = aniEntry(n);
    if (a == nullptr)
        return CMD_FAIL;
    a->timer = 1;
    if (animationCountdown() <= 0)
        animationScheduleIn(1);
    return CMD_OK;
}

// ani n text / ani+ n text: the text as one more line of animation n, which
// is made if it does not exist. A script grows only while it is the last in
// the store.
int cmd_ani(char *line)
{
    if (aniInScript())
        return CMD_FAIL;
    char *p = line + (line[3] == '+' ? 5 : 4);
    int n = -1;
    if (sscanf(p, "%d", &n) != 1 || n < 0 || n >= ANIMATIONS)
        return CMD_FAIL;
    while (*p < '0' || *p > '9')
        p++;
    char *text = const_cast<char *>(skipBlanks(p + 1));
    killTrailingComment(text);
    size_t len = strlen(text);
    if (anibuf_ptr + len + 1 > ANIBUF_SIZE)
        return CMD_FAIL;
    AnimationEntry *a = &dta[n];
    if (aniDefined(a) && a->end + 1 != anibuf_ptr)
        return CMD_FAIL;
    memcpy(anibuf + anibuf_ptr, text, len + 1);
    if (!aniDefined(a)) {
        a->start = a->current = anibuf_ptr;
        a->timer = ANI_IDLE;
    }
    a->end = (uint16_t)(anibuf_ptr + len);
    anibuf_ptr = (uint16_t)(anibuf_ptr + len + 1);
    return CMD_OK;
}

// tf n [p] "text" ...: a flashing-text animation, running.
int cmd_tf(char *line)
{
    if (aniInScript())
        return CMD_FAIL;
    int n = -1, period = ANI_TF_PERIOD;
    if (sscanf(line, "tf %d%d", &n, &period) < 1 || n < 0 || n >= ANIMATIONS || aniDefined(&dta[n]))
        return CMD_FAIL;
    const char *text = strchr(line, '"');
    if (text == nullptr)
        return CMD_FAIL;
    int len = aniTextFlash(nullptr, 0, text, period);
    if (len < 0 || anibuf_ptr + len + 1 > ANIBUF_SIZE)
        return CMD_FAIL;
    aniTextFlash(anibuf + anibuf_ptr, (size_t)len + 1, text, period);
    AnimationEntry *a = &dta[n];
    a->start = a->current = anibuf_ptr;
    a->end = (uint16_t)(anibuf_ptr + len);
    anibuf_ptr = (uint16_t)(anibuf_ptr + len + 1);
    aniStartIn(a, period < 1 ? 1 : period);
    return CMD_OK;
}

// tf: the store's free bytes. tf? (a '?' third or fourth): every script.
int cmd_tf_query(char *line)
{
    if (strcmp(line, "tf") == 0) {
        perr("Free: %d\r", ZN_Animation_Free());
        return CMD_OK;
    }
    return cmd_ani_query(line);
}

int cmd_ani_query(char *line)
{
    if (!(line[2] == '?' || (line[2] != 0 && line[3] == '?')))
        return CMD_FAIL;
    for (const AnimationEntry &a : dta)
        if (aniDefined(&a))
            aniList(&a);
    return CMD_OK;
}
