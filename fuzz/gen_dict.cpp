// Writes the libFuzzer dictionary of command words: the fixed text of every
// command-table row (up to its first conversion), plus the bytes the host
// link treats specially. Run at build time, so the dictionary follows the
// table.
#include <cstdio>
#include <set>
#include <string>

#include "firmware/cmd/dispatch_table.h"

namespace {

#define ROW_TEXT(test, kind, text, ...) text,
const char *const texts[] = {DISPATCH_TABLE(ROW_TEXT)};
#undef ROW_TEXT

std::string entry(const std::string &word)
{
    std::string e = "\"";
    for (unsigned char c : word) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", c);
            e += b;
        } else {
            e += (char)c;
        }
    }
    return e + "\"";
}

}   // namespace

int main()
{
    std::set<std::string> words;
    for (const char *t : texts) {
        std::string w = t;
        size_t pct = w.find('%');
        if (pct != std::string::npos)
            w.erase(pct);
        if (!w.empty())
            words.insert(w);
    }
    // Line ends, CRC prefix, comment, quoting, flow control, backspace, escape.
    for (const char *w : {"\r", "\r\n", "~", "//", "\"", "\\x", "\x11", "\x13", "\b", "\x1B\r",
                          "\x82M", "2147483647", "-2147483648", "4294967295", "799", "479"})
        words.insert(w);
    printf("# Command words of the command table, generated at build time.\n");
    for (const std::string &w : words)
        printf("%s\n", entry(w).c_str());
    return 0;
}
