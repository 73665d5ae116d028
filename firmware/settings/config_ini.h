// config.ini and rundemo.ini on the SD card, read once at start-up.
#pragma once

// The settings of config.ini over the settings block (saved when anything
// changed); runs right after the block is loaded.
void ZN_Read_Config(void);
// The demo macro that rundemo.ini names, 0 = none.
int ZN_Check_Demo(void);

// The first occurrence of key in text that is not on a '#' line, with a
// value after white space or " = ": kind 'd' decimal, 'x' or 'h'
// hexadecimal. 1 with *value set; 0 when missing or not parsed (a syntax
// error is reported when verbose).
int lookfor(char *text, const char *key, char kind, long *value, int verbose);
// The same for a double-quoted value with escapes, of at most max - 1
// characters, copied NUL-padded into out (max bytes). The text is changed in
// place.
int lookforQuotedString(char *text, const char *key, char *out, int max, int verbose);
