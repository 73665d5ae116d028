// Hot spot definition and control commands.
#include <cstdio>
#include <cstring>

#include "cmd/commands.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "touch/hotspot.h"
#include "touch/touch.h"

// What a definition command sets: the type, option bits to set and to
// clear, status bit 0 set, cleared or left alone.
struct SpotDefinition {
    // A sscanf format with exactly five %d: the hot spot number, then x0, y0, x1 and y1.
    const char *pattern;
    int32_t type;
    uint8_t setOptions;
    // Applied after setOptions, so a bit named in both ends up cleared.
    uint8_t clearOptions;
    int repeat;   // 1 set, 0 clear, -1 leave
};

// Common body of the x commands. The hot spot is not touched until the whole line and the number
// have been accepted.
static int defineSpot(const char *line, const SpotDefinition &d)
{
    int n = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (sscanf(line, d.pattern, &n, &x0, &y0, &x1, &y1) != 5)
        return CMD_FAIL;
    // Numbers below HOTSPOT_FIRST_PLAIN cannot be redefined here, though xset accepts them from 0.
    if (n < HOTSPOT_FIRST_PLAIN || n >= HOTSPOTS)
        return CMD_FAIL;
    HotSpot &h = TouchHotSpots[n];
    h.type = d.type;
    // Bits in neither mask keep their earlier value; HSO_RELEASE, for one, survives a
    // redefinition.
    h.options = (uint8_t)((h.options | d.setOptions) & ~d.clearOptions);
    if (d.repeat == 1)
        h.status |= HSS_REPEAT;
    else if (d.repeat == 0)
        h.status &= (uint8_t)~HSS_REPEAT;
    // Corners are stored with the origin already added, so moving the origin later does not move
    // the hot spot. The sum saturates: a huge coordinate stays at the limit instead of wrapping to
    // the other side.
    h.x0 = addSat32(x0, Origin_X);
    h.y0 = addSat32(y0, Origin_Y);
    h.x1 = addSat32(x1, Origin_X);
    h.y1 = addSat32(y1, Origin_Y);
    // A redefined hot spot does not run the press macro it had before.
    h.pressMacro = 0;
    return CMD_OK;
}

// The repeat bit is left as it was, so a spot made repeating by xt or xset remains so.
int cmd_x(char *line)
{
    return defineSpot(line, {"x %d %d %d %d %d", HS_INVERT, HSO_PRESS | HSO_REPORTS | HSO_BEEP,
                             HSO_POSITION, -1});
}

// As x, but repeating; HSO_QUIET_REPEAT is cleared as well, which x leaves alone.
int cmd_xt(char *line)
{
    return defineSpot(line, {"xt %d %d %d %d %d", HS_INVERT, HSO_PRESS | HSO_REPORTS | HSO_BEEP,
                             HSO_POSITION | HSO_QUIET_REPEAT, 1});
}

// Differs from x in the type alone: HS_PLAIN in place of HS_INVERT.
int cmd_xs(char *line)
{
    return defineSpot(line, {"xs %d %d %d %d %d", HS_PLAIN, HSO_PRESS | HSO_REPORTS | HSO_BEEP,
                             HSO_POSITION, -1});
}

// Not just xs without the beep: it also clears the repeat bit, which xs leaves alone.
int cmd_xsnb(char *line)
{
    return defineSpot(line, {"xsnb %d %d %d %d %d", HS_PLAIN, HSO_PRESS | HSO_REPORTS,
                             HSO_BEEP | HSO_POSITION, 0});
}

// The variant that sets HSO_POSITION, which the x and xs forms clear; it also ends repeating.
int cmd_xxy(char *line)
{
    return defineSpot(line, {"xxy %d %d %d %d %d", HS_PLAIN,
                             HSO_PRESS | HSO_REPORTS | HSO_BEEP | HSO_POSITION, 0, 0});
}

int cmd_xxynb(char *line)
{
    return defineSpot(line, {"xxynb %d %d %d %d %d", HS_PLAIN,
                             HSO_PRESS | HSO_REPORTS | HSO_POSITION, HSO_BEEP, 0});
}

int cmd_xc_all(char *)
{
    ZN_Touch_HotSpot_Clear();
    return CMD_OK;
}

int cmd_xc(char *line)
{
    int n = 0;
    if (sscanf(line, "xc %d", &n) != 1)
        return CMD_FAIL;
    // Only the range has a message; a refusal by ZN_Touch_HotSpot_Unset gives a bare CMD_FAIL.
    if (n < HOTSPOT_FIRST_PLAIN || n >= HOTSPOTS) {
        perr(":touch index must be %d to %d\r", HOTSPOT_FIRST_PLAIN, HOTSPOTS - 1);
        return CMD_FAIL;
    }
    return ZN_Touch_HotSpot_Unset(n) ? CMD_OK : CMD_FAIL;
}

// n to m, stopping at the first hot spot the action refuses; m < n does
// nothing. The loop runs on a wide counter so that m = INT_MAX ends.
static int forRange(int n, int m, int (*action)(int, int), int arg)
{
    // Hot spots handled before a refusal stay changed, although the command then reports failure.
    for (long long i = n; i <= m; i++)
        if (!action((int)i, arg))
            return CMD_FAIL;
    return CMD_OK;
}

// Gives buttonDisable the two-argument form forRange calls; the second is ignored.
static int disableOne(int n, int)
{
    return buttonDisable(n);
}

int cmd_xd(char *line)
{
    int n = 0, m = 0;
    int got = sscanf(line + 2, "%d %d", &n, &m);
    if (got == 2)
        return forRange(n, m, disableOne, 0);
    if (got == 1)
        return buttonDisable(n) ? CMD_OK : CMD_FAIL;
    // Reached when no number could be read. "all" switches touch as a whole and does not go
    // through the hot spots one by one.
    if (strncmp(skipBlanks(line + 2), "all", 3) == 0) {
        enableTouch(0);
        return CMD_OK;
    }
    return CMD_FAIL;
}

int cmd_xe(char *line)
{
    // "xes" is the silent form, and its arguments start one character later. The flag reaches
    // buttonReEnable through forRange's arg.
    int silent = line[2] == 's';
    const char *args = line + (silent ? 3 : 2);
    int n = 0, m = 0;
    int got = sscanf(args, "%d %d", &n, &m);
    if (got == 2)
        return forRange(n, m, buttonReEnable, silent);
    if (got == 1)
        return buttonReEnable(n, silent) ? CMD_OK : CMD_FAIL;
    if (strncmp(skipBlanks(args), "all", 3) == 0)
        enableTouch(1);
    // Unlike xd, an argument that is neither a number nor "all" still answers CMD_OK.
    return CMD_OK;
}

int cmd_star_xn_off(char *)
{
    // Runs from 0, so the spots below HOTSPOT_FIRST_PLAIN stop reporting too.
    for (int n = 0; n < HOTSPOTS; n++)
        TouchHotSpots[n].options &= (uint8_t)~HSO_REPORTS;
    return CMD_OK;
}

// xset items: which bit of options (or, for 't', of status) a letter names.
static bool setItem(HotSpot &h, char item, bool on)
{
    // Items live in options, except 't', which redirects the pointer to status.
    uint8_t *field = &h.options;
    uint8_t bit = 0;
    switch (item) {
    case 'p':
        bit = HSO_PRESS;
        break;
    case 'r':
        bit = HSO_RELEASE;
        break;
    case 'b':
        bit = HSO_BEEP;
        break;
    case 'x':
        bit = HSO_POSITION;
        break;
    case 'T':
        bit = HSO_QUIET_REPEAT;
        break;
    case 't':
        bit = HSS_REPEAT;
        field = &h.status;
        break;
    default:
        // Nothing has changed at this point, so cmd_xset can go on to try the character as a type
        // digit.
        return false;
    }
    if (on)
        *field |= bit;
    else
        *field &= (uint8_t)~bit;
    return true;
}

static bool setType(HotSpot &h, char digit)
{
    if (digit < '1' || digit > '5')
        return false;
    h.type = digit - '0';
    return true;
}

int cmd_xset(char *line)
{
    int n = 0;
    char c1 = 0, c2 = 0;
    // The blank before %c skips spaces, but c2 is the very next character: "+b" works, "+ b" reads
    // a space as the item and fails.
    int got = sscanf(line, "xset %d %c%c", &n, &c1, &c2);
    if (got < 2 || n < 0 || n >= HOTSPOTS)
        return CMD_FAIL;
    HotSpot &h = TouchHotSpots[n];
    bool ok;
    // A type can be set but not taken off: "3" and "+3" both give type 3, while "-3" fails.
    if (c1 == '-')
        ok = got == 3 && setItem(h, c2, false);
    else if (c1 == '+')
        ok = got == 3 && (setItem(h, c2, true) || setType(h, c2));
    else
        ok = setItem(h, c1, true) || setType(h, c1);
    return ok ? CMD_OK : CMD_FAIL;
}
