// Instruction-count budget of one macro line: the run of a one-line macro
// whose line takes two arguments and one variable, substituted and
// dispatched to its command. Run under callgrind with collection toggled on
// budgetMacroLine (bench/run_budget.cmake); this program boots the simulated
// module with the macro on its card, then runs the line once.
//
//   macro-budget --list    prints "index<TAB>budget<TAB>description"
//   macro-budget 0         runs the line once; exits 0 if it succeeded
#include <cstdio>
#include <cstring>

#include "firmware/cmd/parse_command.h"
#include "firmware/content/macro.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"
#include "tests/unit/test_card.h"
#include "tools/voxa-img/image_format.h"

constexpr int MACRO_LINE_BUDGET = 8000;

extern "C" __attribute__((noinline)) int budgetMacroLine(void)
{
    return processMacro(1, "10 20", nullptr);
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        printf("0\t%d\tmacro line \"o `0` `1` `i1`\" with arguments 10 20\n", MACRO_LINE_BUDGET);
        return 0;
    }
    if (argc != 2 || strcmp(argv[1], "0") != 0)
        return 2;
    sim::fw_ram_snapshot();
    voxaimg::ImageWriter w;
    w.setMacros({{1, "line", {"o `0` `1` `i1`"}}});
    sim::Machine &m = sim::machine();
    m.card.insert_image(cardOfImage(w.finish()));

    sim::Script script;
    std::string err;
    sim::parse_script("budget", "expect \">\\r\" 20000\nsend \"set i1 5\\r\"\nexpect \">\\r\"\n",
                      script, err);
    sim::ScriptRunner runner(m, script, nullptr);
    if (m.run(runner) != 0)
        return 3;
    budgetMacroLine();   // first use converts the macro's offsets
    int r = budgetMacroLine();
    printf("%d\n", r);
    return r == CMD_OK ? 0 : 1;
}
