// The chart commands: cd, cv.
#include "cmd/commands.h"

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "core/arith.h"
#include "core/command_line.h"
#include "core/text_routines.h"
#include "graphics/draw_shapes.h"
#include "graphics/gfx_state.h"
#include "lib/gui/gui.h"
#include "widgets/chart.h"
#include "widgets/widgets.h"

// Takes ten fixed fields followed by any number of width and colour pairs for the pens. All ten
// fields are read before ZN_Chart_Setup is called, so a line that is too short fails without
// touching a chart.
int cmd_cd(char *line)
{
    // The table row for this command compares the two characters "cd", so the arguments begin at
    // offset 2.
    char *rest = line + 2;
    char *token[10];
    // The loop variable is a reference, so each pass stores its token in the array. The tenth
    // stays text because it is a colour for atoBGR.
    for (char *&t : token)
        if (!(t = _ZN_Widget_Token(&rest)))
            return CMD_FAIL;
    // The first nine tokens are numbers: the chart number, two x, y pairs and four further
    // settings.
    int32_t v[9];
    for (int i = 0; i < 9; i++)
        v[i] = _ZN_Widget_Number(token[i]);
    // The cast turns a negative chart number into a very large unsigned one.
    uint32_t n = (uint32_t)v[0];
    // Only v[1] to v[4] are positions and get the drawing origin added, x and y in turn. With
    // Origin_X at 100, a v[1] of 10 and a v[3] of 210 are passed on as 110 and 310.
    if (!ZN_Chart_Setup(n, (uint32_t)v[5], (uint8_t)v[6], addSat32(v[1], Origin_X),
                        addSat32(v[2], Origin_Y), addSat32(v[3], Origin_X),
                        addSat32(v[4], Origin_Y), v[7], v[8], atoBGR(token[9])))
        return CMD_FAIL;
    // The pens set before a failing one stay set.
    for (uint32_t pen = 0;; pen++) {
        // The line may end only here, between two pairs. No width means that the list is complete,
        // and a line with no pens at all succeeds too.
        char *width = _ZN_Widget_Token(&rest);
        if (!width)
            return CMD_OK;
        // A width without a colour after it is an error. The loop sets no limit on pens itself: it
        // stops when the tokens run out or when ZN_Chart_Set_Pen refuses a pen number.
        char *color = _ZN_Widget_Token(&rest);
        if (!color || !ZN_Chart_Set_Pen(n, pen, atoBGR(color), (uint8_t)_ZN_Widget_Number(width)))
            return CMD_FAIL;
    }
}

// cv n [p0 [p1 [p2 [p3]]]]: tokens past the fourth value are ignored.
int cmd_cv(char *line)
{
    // Skips the two characters of the keyword, which the table row has already compared.
    char *rest = line + 2;
    char *t = _ZN_Widget_Token(&rest);
    if (!t)
        return CMD_FAIL;
    // The chart number is required, while the values after it are optional. For "cv 2 10 20" n is
    // 2, values[0] is 10, values[1] is 20 and count is 2.
    uint32_t n = (uint32_t)_ZN_Widget_Number(t);
    int32_t values[CHART_PENS];
    uint32_t count = 0;
    // The limit is tested before a token is taken, so the array cannot be overrun.
    while (count < CHART_PENS && (t = _ZN_Widget_Token(&rest)))
        values[count++] = _ZN_Widget_Number(t);
    // Entries of values from count upwards are uninitialised, so count has to go along with the
    // array. It is 0 when the line holds just the chart number, and the call is made all the same.
    return ZN_Chart_Show(n, count, values) ? CMD_OK : CMD_FAIL;
}
