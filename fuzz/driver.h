// Runs one fuzz program on the simulated board, from power-on on a fresh
// bench (sim::fresh_bench), in virtual time, and checks what the module does
// beyond what the sanitizers see:
//   - each line sent with OP_LINE gets exactly one reply code, except where
//     the command's own answer may contain arbitrary bytes (then the answer
//     must end with a reply code) or the command waits for a person, a long
//     time or a change of the link (then the driver resynchronises);
//   - the module answers "vers" after the last step;
//   - the board never stops on a firmware fault, and the firmware restarts
//     only when told to.
// A violation prints what happened and aborts, which libFuzzer records as a
// finding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/cmd/dispatch_table.h"
#include "fuzz/program.h"
#include "ports/sim/machine.h"

namespace fuzz {

struct RunOptions {
    // Called before the run, after the EEPROM and sensor have been reset to
    // their defaults: a target puts its prefix into the board here.
    std::function<void(sim::Machine &)> setup;
    // Virtual time after which the remaining steps are skipped.
    uint64_t budget_ms = 120000;
};

struct RunStats {
    uint64_t lines_checked = 0;
    uint64_t resyncs = 0;
    uint64_t virtual_ms = 0;
};

// A small bare FAT12 volume (1 MiB) holding the files given as (8.3 name,
// contents), for a card in the slot: m.card.insert_image(card_with(...)).
std::vector<uint8_t> card_with(const std::vector<std::pair<std::string, std::string>> &files);

// Runs `p` and returns what was done; aborts on a finding.
RunStats run_program(const Program &p, const RunOptions &opt);

// Where a run starts. BOOT: power-on on a fresh bench. SNAPSHOT (the
// default): where it can, from a copy of the module at its first prompt,
// taken in the first such run (power-on on a fresh bench, then boot); the
// same outputs as BOOT, without the boot's cost. Runs whose options set up
// the board start from power-on either way.
enum class Start { BOOT, SNAPSHOT };
void set_start(Start s);

// The last run_program: what it returned, the clock at its end and all
// each port sent.
struct RunRecord {
    RunStats stats;
    uint64_t end = 0;
    std::string output[2];
    bool resumed = false;   // carried on from the copy at the first prompt
};
const RunRecord &last_run();

// How the line these raw bytes make is answered, from the command table's
// reply column for the entry that takes it (REPLY_CODE for a line no entry
// takes). REPLY_CODE lines are checked for exactly one reply code, REPLY_TEXT
// ones for at least one, the last line one; the other kinds are not counted
// and the driver resynchronises after them.
CommandReply reply_kind(const std::string &line);

// The line the firmware takes from these raw bytes (LF at the start dropped,
// backspaces applied, flow-control bytes and the final CR removed).
std::string taken_line(const std::string &raw);

}   // namespace fuzz
