// The level bar commands: ld, lv.
#include "cmd/commands.h"

#include <algorithm>
#include <cstring>

#include "core/arith.h"
#include "core/command_line.h"
#include "core/text_routines.h"
#include "graphics/gfx_state.h"
#include "widgets/levelbar.h"
#include "widgets/widgets.h"

// Takes nine fixed arguments (bar, four corner coordinates, three numbers, a color), then any
// number of value and color pairs. The bar must be set up before its bands can be added.
int cmd_ld(char *line)
{
    char *rest = line + 2;
    char *token[9];
    // The loop variable is a reference, so the tokens land in the array. A missing one ends the
    // command before the bar is touched.
    for (char *&t : token)
        if (!(t = _ZN_Widget_Token(&rest)))
            return CMD_FAIL;
    int32_t v[8];
    for (int i = 0; i < 8; i++)
        v[i] = _ZN_Widget_Number(token[i]);
    // Bar numbers are bytes: 256 is bar 0 again.
    uint8_t n = (uint8_t)v[0];
    if (!ZN_LevelBar_Setup(n, 1, (uint32_t)v[5], (uint32_t)v[6], addSat32(v[1], Origin_X),
                           addSat32(v[2], Origin_Y), addSat32(v[3], Origin_X),
                           addSat32(v[4], Origin_Y), v[7], atoBGR(token[8])))
        return CMD_FAIL;
    // The bands added before a failing one stay.
    for (;;) {
        char *value = _ZN_Widget_Token(&rest);
        // Running out of tokens here is the normal end; a value without its color is a failure.
        if (!value)
            return CMD_OK;
        char *color = _ZN_Widget_Token(&rest);
        if (!color || !ZN_LevelBar_Add_Color(n, atoBGR(color), _ZN_Widget_Number(value)))
            return CMD_FAIL;
    }
}

// lv n value
int cmd_lv(char *line)
{
    char *rest = line + 2;
    char *n = _ZN_Widget_Token(&rest);
    char *value = _ZN_Widget_Token(&rest);
    if (!n || !value)
        return CMD_FAIL;
    // The number is cut to a byte as in ld, so 257 addresses bar 1 in both commands.
    return ZN_LevelBar_Show((uint8_t)_ZN_Widget_Number(n), _ZN_Widget_Number(value)) ? CMD_OK
                                                                                     : CMD_FAIL;
}
