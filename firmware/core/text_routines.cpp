// Small text routines shared by the command handlers.
#include "firmware/core/text_routines.h"

#include <cstdio>
#include <cstring>

namespace {

bool isHexDigit(char c)
{
    return hexValue(c) >= 0;
}

}   // namespace

int killTrailingComment(char *line)
{
    bool quoted = false;
    for (int i = 0; line[i] != 0; i++) {
        char c = line[i];
        if (c == '"' && (i == 0 || line[i - 1] != '\\')) {
            quoted = !quoted;
        } else if (!quoted && c == '/' && line[i + 1] == '/') {
            int end = i;
            while (end > 0 && (isWhite(line[end - 1]) || line[end - 1] == '/'))
                end--;
            line[end] = 0;
            break;
        }
    }
    return line[0] != 0;
}

char *escstr(char *s, char d, char **rest)
{
    char *in = s ? strchr(s, d) : nullptr;
    // strchr also finds the terminating NUL when d is 0.
    if (s == nullptr || s[0] == 0 || in == nullptr || d == 0) {
        if (rest)
            *rest = nullptr;
        return nullptr;
    }
    in++;
    char *out = s;   // never passes `in`: each output byte consumes at least one input byte
    for (;;) {
        char c = *in;
        if (c == 0)
            break;
        if (c == d) {
            in++;
            break;
        }
        in++;
        if (c != '\\') {
            *out++ = c;
            continue;
        }
        c = *in;
        if (c == 0)
            break;   // a lone backslash at the end ends the text
        in++;
        if (c == 'n') {
            *out++ = '\n';
        } else if (c == 'r') {
            *out++ = '\r';
        } else if (c == 'x' || c == 'X') {
            // The two digits are not checked, but the text must not be read
            // past its end: a truncated \x escape ends the text.
            if (in[0] == 0 || in[1] == 0) {
                in += strlen(in);
                break;
            }
            *out++ = (char)shtoU8(in);
            in += 2;
        } else {
            *out++ = c;
        }
    }
    *out = 0;
    if (rest)
        *rest = in;
    return s;
}

char *strtokr(char *s, char d, char **rest)
{
    if (s == nullptr || s[0] == 0) {
        if (rest)
            *rest = nullptr;
        return nullptr;
    }
    char *p = s;
    while (*p == d && d != 0)
        p++;
    while (*p != 0 && *p != d)
        p++;
    if (*p != 0) {
        *p++ = 0;
        while (*p == d)
            p++;
    }
    if (rest)
        *rest = p;
    return s;
}

int atoh(char c)
{
    int v = hexValue(c);
    return v < 0 ? 0 : v;
}

int scanUnsigned(const char *p, uint32_t *value)
{
    p = skipBlanks(p);
    if (*p == '-')
        return 0;
    unsigned v = 0;
    if (sscanf(p, "%u", &v) != 1)
        return 0;
    *value = v;
    return 1;
}

void toHex(char *c)
{
    *c = (char)atoh(*c);
}

uint8_t shtoU8(const char *p)
{
    return (uint8_t)((atoh(p[0]) << 4) | atoh(p[1]));
}

uint32_t atoRGB(const char *s)
{
    while (isWhite(*s))
        s++;
    size_t len = strlen(s);
    if (len == 3) {
        uint32_t v = 0;
        for (int i = 0; i < 3; i++)
            v = (v << 8) | (uint32_t)(atoh(s[i]) * 0x11);
        return v;
    }
    if (len == 6 && isHexDigit(s[0])) {
        uint32_t v = 0;
        for (int i = 0; i < 6 && isHexDigit(s[i]); i++)
            v = (v << 4) | (uint32_t)atoh(s[i]);
        return v;
    }
    return 0xFFFFFFFF;
}

uint32_t atoBGR(const char *s)
{
    return swapRedBlue(atoRGB(s)) & 0xFFFFFF;
}
