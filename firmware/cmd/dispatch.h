// Finding the command-table entry that takes a line, without running it.
// parse_command (parse_command.h) runs the handlers; this file only matches,
// so it has no dependencies and can be measured and tested on its own.
#pragma once

#include <cstdint>

#include "firmware/cmd/dispatch_table.h"

// How a table row tests a line (see dispatch_table.h).
enum DispatchKind : uint8_t {
    DK_EXACT,
    DK_EXACT_RS485,
    DK_PREFIX,
    DK_CHARS,
    DK_FORMAT,
    DK_FORMAT_MIN,
    DK_FORMAT_BLANK,
    DK_BINARY_MACRO,
};

#define DISPATCH_COUNT_ROW(...) +1
enum { DISPATCH_ROWS = 0 DISPATCH_TABLE(DISPATCH_COUNT_ROW) };
#undef DISPATCH_COUNT_ROW

enum {
    DISPATCH_TESTS = 200,
    SCAN_EOF = -1,   // what sscanf returns when input ends before the first conversion
    SCAN_UNSUPPORTED = -2,   // a pattern scanCount does not handle
};

// The number of items sscanf(line, pattern, ...) would convert, or SCAN_EOF,
// for patterns made of ordinary characters, white space and the conversions
// %d %i %u %x (each optionally with l), %c and %s (optionally with a width).
// Counts only; nothing is stored. Other patterns give SCAN_UNSUPPORTED.
int scanCount(const char *line, const char *pattern);

// The first row at or after fromRow that takes the line, or -1. rs485 says
// whether RS-485 addressed mode is on (entry 5 is tried only then).
int dispatchFind(const char *line, int fromRow, bool rs485);

// The entry number (1-200) of a row.
int dispatchRowTest(int row);

// The first row of the entry after the row's own entry: where the search
// goes on when the row's handler passes the line on.
int dispatchNextEntry(int row);

// The entry number that takes the line (its handler not consulted), or 0
// when none does.
int dispatchWhich(const char *line, bool rs485);
