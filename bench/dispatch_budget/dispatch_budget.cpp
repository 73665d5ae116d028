// Instruction-count budget of command dispatch: the work parse_command does
// before it reaches a line's handler, that is one dispatchFind over the
// command table. Run under callgrind with collection toggled on dispatchFind
// (bench/run_budget.cmake); this program only runs one chosen line.
//
//   dispatch-budget --list    prints "index<TAB>budget<TAB>description" per line
//   dispatch-budget <index>   finds the entry for that line once; exits 0 if
//                             the intended entry took it
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "firmware/cmd/dispatch.h"

namespace {

// Instructions allowed for finding the handler of any line.
constexpr int DISPATCH_BUDGET = 5000;

struct BudgetLine {
    const char *line;
    int entry;   // the entry that must take it, so the measured path is the intended one
};

const BudgetLine budgetLines[] = {
    {"md", 1},   // first entry of the table
    {"r 10 10 100 60 1", 87},
    {"sdload voxa1", 200},   // last entry
    {"hello", 0},   // an unknown word
    // the largest groups of the table, walked to their end
    {"*sht", 199},
    {"*nothing", 0},
    {"xyz 1 2 3", 0},
    {"x 128 1 2 3", 0},   // five-number hot spot patterns that run out of numbers
    {"slc 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", 116},
    {"tfd 1", 20},
    {"*frd 0x3FFFF8", 191},   // the data-flash commands, near the table's end
    {"*fser 1", 195},
};

}   // namespace

int main(int argc, char **argv)
{
    const int count = sizeof(budgetLines) / sizeof(budgetLines[0]);
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i < count; i++)
            printf("%d\t%d\t\"%s\" (entry %d)\n", i, DISPATCH_BUDGET, budgetLines[i].line,
                   budgetLines[i].entry);
        return 0;
    }
    if (argc != 2)
        return 2;
    int i = atoi(argv[1]);
    if (i < 0 || i >= count)
        return 2;
    char line[129];
    strcpy(line, budgetLines[i].line);
    int row = dispatchFind(line, 0, false);
    int entry = dispatchRowTest(row);
    printf("%d\n", entry);
    return entry == budgetLines[i].entry ? 0 : 1;
}
