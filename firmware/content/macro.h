// The macro engine: macros of the image's macro table run line by line
// through the command dispatcher, with arguments, labels, :repeat, the
// variables i0-i9 and s0-s9 and the live values of the substitution
// language; the one-macro queue between touch handling and the main loop;
// the argument store of hot-spot macros.
#pragma once

#include <cstdint>

enum {
    MACRO_DEPTH_MAX = 4,   // runs nested inside each other
    MACRO_VARS = 10,
    MACRO_STRING_MAX = 80,   // characters of s0-s9 and the scratch string
    MACRO_ARG_STORE = 50,
    MACRO_ARGS_MAX = 129,   // characters of a stored or queued argument text
};

extern int32_t iMem[MACRO_VARS];
extern char mString[MACRO_VARS][MACRO_STRING_MAX + 1];
extern char memoryString[MACRO_STRING_MAX + 1];
extern uint8_t macroDepth;
extern uint8_t macroVerbose;
extern uint8_t macroNotify;

// Start-up: empties the strings, the queue and the argument store, and hands
// the touch handler its way to queue macros.
void ZN_Macros_Init(void);

// Runs macro `number` with the argument text and label (either may be
// nullptr); returns the reply code of its last command, 0 when it failed or
// ran nothing.
int processMacro(int number, const char *args, const char *label);

// The queue: one macro waits, a later one replaces it; number 0 does nothing.
void scheduleMacro(int number, const char *args);
int pendingMacro(void);
// The main loop's step: runs the queued macro, with its start and end
// notifications when *macnote asks for them.
int processScheduledMacro(void);

// The macro table's entry of macro n (1 to min(count, 255)), its offsets
// converted; nullptr when the image has no such macro.
const uint8_t *ZN_GetMacro(int number);

// A macro given by number or name: 1 with *number set, or 0 after a ':'
// notification saying why.
int convertStringtoIndexMacro(const char *text, int *number);
// The name of macro number, nullptr when it has none (or no image).
const char *convertIndextoStringMacro(int number);

// Argument texts of hot-spot macros, by hot spot and press (1) / release (0).
int assignMacroArgs(int hotspot, int press, const char *text);
const char *getMacroArgs(int hotspot, int press);
void releaseMacroArgs(int hotspot, int press);

// Token substitution of the macro language into out (size bytes with NUL).
void substString(char *out, int size, const char *in);
// What touch asks of the macro engine, installed by start-up: queue macro
// with hot spot n's press (which = 1) or release (0) arguments; free hot
// spot n's arguments.
void scheduleFromTouch(int macro, int n, int which);
void freeTouchArgs(int n);
// What the macro language asks of the sliders above it (installed by
// start-up): the value of the linear (circular 0) or circular (1) slider on
// hot spot n, 1 if there is one.
struct MacroSliderOps {
    int (*value)(int n, int circular, int32_t *value);
};
void macroSetSliderOps(const MacroSliderOps *ops);
