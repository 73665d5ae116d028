// Animations: small scripts of command lines kept in the module, which the
// main loop replays on its own. A script runs its lines up to a yield line
// ("y 250" waits 250 ms, "y s" stops), then the next ones when that time is
// up, and starts again from the top after its last line. Ten scripts share
// one 2048-byte store, back to back in the order they were made; tf builds a
// ready-made flashing-text script. The graphics state a pass changes is put
// back afterwards, so scripts and host commands keep out of each other's
// colours, fonts, origin and cursor.
//
// The engine (handle_animation) and ZN_Animation_DeleteAll are declared with
// the other start-up and clear hooks in widgets.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/gfx_state.h"

enum {
    ANIMATIONS = 10,
    ANIBUF_SIZE = 2048,
    ANI_LINE_MAX = 126,   // characters of a script line
    ANI_NO_SCRIPT = 0xFFFF,   // start of an entry that is not defined
    ANI_STEP_MARK = 0x80,   // a byte that ends a step for anid, like a yield line
    ANI_TF_PERIOD = 500,   // tf's period when none is given
};

// Entry timers.
enum {
    ANI_STOPPED = 0,   // not running (anid, a yield of 0)
    ANI_ONCE = -1,   // run one step at the next pass, then stop
    ANI_IDLE = -2,   // not running (new, stopped by "y s", after a run-once step)
};

// ExecState: what the main loop is doing.
enum {
    EXEC_ANIMATION = 3,   // the engine runs script lines
    EXEC_COMMAND = 4,
};

// Positions are offsets into anibuf.
struct AnimationEntry {
    uint16_t start;   // first byte of the script, ANI_NO_SCRIPT: not defined
    uint16_t end;   // the script's last byte, its final NUL
    uint16_t current;   // the next line to run
    int32_t timer;   // above 0: ms to the next step; else ANI_STOPPED, ANI_ONCE, ANI_IDLE
};

extern AnimationEntry dta[ANIMATIONS];
extern char anibuf[ANIBUF_SIZE];
extern uint16_t anibuf_ptr;   // the first free byte
extern int32_t last_minT;   // the length the engine last gave its countdown
extern GDIStateRecord AniGDI;   // the host's graphics state during a pass
extern uint8_t ExecState;

// The countdown to the engine's next pass in ms: -1 while nothing is
// scheduled, 0 once a pass is due (handle_animation runs only then).
int32_t animationCountdown(void);
// A pass due in ms (0: at once), or -1: nothing scheduled.
void animationScheduleIn(int32_t ms);

// Start-up: no animation, an empty store, nothing scheduled.
void init_animation(void);

// Deletes animation n, moving the scripts behind it down over its bytes; 0
// for n out of range or not defined.
int DeleteAnimation(int n);

// The free bytes of the store.
int ZN_Animation_Free(void);

// What the animation commands use of the store.
bool aniDefined(const AnimationEntry *a);
AnimationEntry *aniEntry(int n);   // defined entry n, or nullptr
bool aniLineEnd(char c);   // a script line ends at a line feed or the NUL
// Starts entry a's timer `ms` from the engine's last pass.
void aniStartIn(AnimationEntry *a, int32_t ms);
// The flashing-text script into out (size bytes, nullptr to measure); its
// length, or -1.
int aniTextFlash(char *out, size_t size, const char *text, int period);
void aniList(const AnimationEntry *a);   // one script, line by line, to the host
bool aniInScript(void);   // a script line is running now
// Two numbers after the command's name in either of its two spellings; 1 if
// both were given.
int aniScanNumbers(const char *line, const char *first, const char *second, int *a, int *b);
