// Text commands: t, ts, T, tu, the cursor, alignment and text mode, font
// selection and listing, and the character encoding.
#include <climits>
#include <cstdio>
#include <cstring>

#include "cmd/commands.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/host_link.h"
#include "core/text_routines.h"
#include "graphics/fonts.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"

namespace {

enum { MODE_WORD = 10 };   // "%9s" and its terminator

struct TextMode {
    const char *name;
    uint8_t value;
};

// Checked in this order, by first letters: "RED" is R, "TX" is T.
const TextMode TM_N = {"N", GUI_TM_NORMAL};
const TextMode TM_X = {"X", GUI_TM_XOR};
const TextMode TM_T = {"T", GUI_TM_TRANS};
const TextMode TM_R = {"R", GUI_TM_REV};
const TextMode TM_TR = {"TR", GUI_TM_TRANS | GUI_TM_REV};

const TextMode *modeFromWord(const char *w)
{
    if (w[0] == 'R')
        return &TM_R;
    if (w[0] == 'T' && w[1] == 'R')
        return &TM_TR;
    if (w[0] == 'T')
        return &TM_T;
    if (w[0] == 'X')
        return &TM_X;
    if (w[0] == 'N')
        return &TM_N;
    return nullptr;
}

// What follows a text's closing quote.
struct Placement {
    bool at;   // x y given
    int x, y;
    bool word;   // a mode word given
    char text[MODE_WORD];
};

Placement placement(const char *rest)
{
    Placement p = {};
    if (rest == nullptr)
        return p;
    int n = sscanf(rest, "%d%d%9s", &p.x, &p.y, p.text);
    if (n == 3) {
        p.at = p.word = true;
    } else if (sscanf(rest, "%d%d", &p.x, &p.y) == 2) {
        p.at = true;
    } else if (sscanf(rest, "%9s", p.text) == 1) {
        p.word = true;
    }
    return p;
}

void moveTo(int x, int y)
{
    int32_t ax = addSat32(x, Origin_X);
    GUI_GotoXY(ax, addSat32(y, Origin_Y));
    GUIDEMO_SetTextBorder(ax);
}

void display(const char *text)
{
    if (text[0] != 0)
        GUI_DispString(text);
}

// t and ts: the mode a text is drawn in is remembered for the next bare `t`;
// the kit goes back to normal after any `t` with arguments.
int drawRemembered(const char *text, const char *rest)
{
    Placement p = placement(rest);
    if (p.at)
        moveTo(p.x, p.y);
    if (!p.at && !p.word) {
        GUI_SetTextMode(lastTextMode);
        display(text);
        return CMD_OK;
    }
    const TextMode *m = p.word ? modeFromWord(p.text) : &TM_N;
    if (m != nullptr) {
        lastTextMode = m->value;
        GUI_SetTextMode(m->value);
    }
    display(text);
    GUI_SetTextMode(GUI_TM_NORMAL);
    curTextMode = TM_N.name;
    return CMD_OK;
}

int hFromLetter(char c)
{
    switch (c) {
    case 'L':
    case 'l':
        return GUI_TA_LEFT;
    case 'C':
    case 'c':
        return GUI_TA_CENTER;
    case 'R':
    case 'r':
        return GUI_TA_RIGHT;
    default:
        return -1;
    }
}

int vFromLetter(char c)
{
    switch (c) {
    case 'T':
    case 't':
        return GUI_TA_TOP;
    case 'B':
    case 'b':
        return GUI_TA_BASELINE;
    case 'L':
    case 'l':
        return GUI_TA_BOTTOM;
    case 'C':
    case 'c':
        return GUI_TA_VCENTER;
    default:
        return -1;
    }
}

// A user font's name comes from the image and may be long: it is cut so that
// the line end always goes out.
void sendName(const char *name)
{
    char buf[CMD_LINE_MAX + 1];
    snprintf(buf, sizeof buf, "%.*s\r", (int)sizeof buf - 2, name);
    txString(buf);
}

}   // namespace

int cmd_t(char *line)
{
    char *rest = nullptr;
    char *text = escstr(line, '"', &rest);
    if (text == nullptr)
        return CMD_FAIL;
    return drawRemembered(text, rest);
}

// Verbatim: the text between the first two quotes, escapes left as typed.
int cmd_ts(char *line)
{
    char *open = strchr(line, '"');
    if (open == nullptr || open[1] == 0)
        return CMD_FAIL;
    char *text = open + 1;
    char *close = strchr(text, '"');
    char *rest = nullptr;
    if (close != nullptr) {
        *close = 0;
        rest = close + 1;
    }
    return drawRemembered(text, rest);
}

// T draws in the kit's mode; a mode word changes that mode and nothing else.
int cmd_T(char *line)
{
    char *rest = nullptr;
    char *text = escstr(line, '"', &rest);
    if (text == nullptr)
        return CMD_FAIL;
    Placement p = placement(rest);
    if (p.at)
        moveTo(p.x, p.y);
    if (p.word) {
        const TextMode *m = modeFromWord(p.text);
        if (m != nullptr)
            GUI_SetTextMode(m->value);
    }
    display(text);
    return CMD_OK;
}

int cmd_tu(char *line)
{
    display(line + 3);
    return CMD_OK;
}

int cmd_sc(char *line)
{
    int x = 0, y = 0;
    if (sscanf(line, "sc %d %d", &x, &y) != 2)
        return CMD_FAIL;
    moveTo(x, y);
    return CMD_OK;
}

int cmd_ta(char *line)
{
    char h = 0, v = 0;
    if (sscanf(line, "ta %c%c", &h, &v) != 2) {
        int align = GUI_GetTextAlign();
        char buf[4] = {ZN_AlignLetterH(align), ZN_AlignLetterV(align), '\r', 0};
        txNotify(buf);
        return CMD_OK;
    }
    int hv = hFromLetter(h), vv = vFromLetter(v);
    if (hv < 0 || vv < 0)
        return CMD_FAIL;
    GUI_SetTextAlign(hv | vv);
    return CMD_OK;
}

int cmd_tm(char *line)
{
    char word[MODE_WORD];
    if (strlen(line) <= 3) {
        char buf[8];
        snprintf(buf, sizeof buf, "%s\r", curTextMode);
        txNotify(buf);
        return CMD_OK;
    }
    if (sscanf(line, "tm %9s", word) != 1)
        return CMD_FAIL;
    const TextMode *m = modeFromWord(word);
    if (m == nullptr)
        return CMD_FAIL;
    GUI_SetTextMode(m->value);
    lastTextMode = m->value;
    curTextMode = m->name;
    return CMD_OK;
}

int cmd_f_name(char *)
{
    sendName(ZN_GetCurrentFontName());
    return CMD_OK;
}

int cmd_f_list(char *)
{
    for (const char *name = ZN_FontName(); name != nullptr; name = ZN_FontName())
        sendName(name);
    for (int n = 0;; n++) {
        const ZN_FontEntry *e = ZN_UserFont(n);
        if (e == nullptr)
            break;
        if (e->name != nullptr)
            sendName(e->name);
    }
    return CMD_OK;
}

int cmd_f(char *line)
{
    char name[MODE_WORD];
    if (sscanf(line, "f %9s", name) != 1)
        return CMD_FAIL;
    return GUIDEMO_SetFont(name) ? CMD_OK : CMD_FAIL;
}

int cmd_utf8(char *line)
{
    if (strstr(line, "on") != nullptr) {
        GUI_UC_SetEncodeUTF8();
    } else if (strstr(line, "off") != nullptr) {
        GUI_UC_SetEncodeNone();
    } else {
        txString(GUI_UC_IsEncodeUTF8() ? "utf8 on\r" : "utf8 off\r");
    }
    return CMD_OK;
}
