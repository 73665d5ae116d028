// cmddoc: writes docs/commands.md from the command table and a hand-written source.
//
//   cmddoc SOURCE_MD OUTPUT_MD
//
// The rows, their families and how each is answered come from firmware/cmd/dispatch_table.h,
// the colour table from firmware/graphics/gfx_state.h (both included below). The source file
// is copied through, with three kinds of special line:
//   @@colours       replaced by the colour table
//   @@commands      replaced by every row, grouped by family, each with its prose
//   @@ PATTERN      starts the prose of the row whose text is PATTERN (non-printing bytes
//                   written \xHH); the prose runs to the next @@ line
// Every row must have prose and every prose entry must name a row; otherwise cmddoc says
// which and exits 1, so the manual cannot fall behind the table.
#include "firmware/cmd/dispatch_table.h"
#include "firmware/graphics/gfx_state.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int test;
    std::string kind;
    std::string text;
    int n;
    std::string handler;
    CommandFamily family;
    CommandReply reply;
};

#define CMDDOC_ROW(test, kind, text, n, handler, family, reply)                                    \
    Row{test, #kind, text, n, #handler, FAMILY_##family, REPLY_##reply},
const std::vector<Row> kRows = {DISPATCH_TABLE(CMDDOC_ROW)};
#undef CMDDOC_ROW

#define CMDDOC_FAMILY(id, title) title,
const char *const kFamilies[COMMAND_FAMILY_COUNT] = {COMMAND_FAMILIES(CMDDOC_FAMILY)};
#undef CMDDOC_FAMILY

struct Reply {
    const char *word, *meaning;
};
#define CMDDOC_REPLY(id, word, meaning) Reply{word, meaning},
const Reply kReplies[COMMAND_REPLY_COUNT] = {COMMAND_REPLIES(CMDDOC_REPLY)};
#undef CMDDOC_REPLY

struct Colour {
    uint32_t rgb;
    const char *name;
};
#define CMDDOC_COLOUR(rgb, name) Colour{rgb, name},
const Colour kColours[COLOR_MAP_SIZE] = {COLOR_TABLE(CMDDOC_COLOUR)};
#undef CMDDOC_COLOUR

bool read_file(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cmddoc: cannot read " << path << "\n";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The row's text as it is written in the source: non-printing bytes as \xHH.
std::string printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// How a line is matched, in words a host programmer reads.
std::string matching(const Row &r)
{
    const std::string t = "`" + printable(r.text) + "`";
    if (r.kind == "EXACT") {
        return "the whole line is " + t;
    }
    if (r.kind == "EXACT_RS485") {
        return "the whole line is " + t + ", only in RS-485 addressed mode";
    }
    if (r.kind == "PREFIX") {
        return "the line begins with " + t;
    }
    if (r.kind == "CHARS") {
        return "the line's first " + std::to_string(r.n) + " character" +
               (r.n > 1 ? "s are " : " is ") + t;
    }
    if (r.kind == "FORMAT") {
        return "the line scans as " + t + " with " + std::to_string(r.n) + " value" +
               (r.n > 1 ? "s" : "");
    }
    if (r.kind == "FORMAT_MIN") {
        return "the line scans as " + t + " with at least " + std::to_string(r.n) + " values";
    }
    if (r.kind == "FORMAT_BLANK") {
        return "the line begins with `" + printable(r.text.substr(0, 2)) + "` and scans as " + t;
    }
    if (r.kind == "BINARY_MACRO") {
        return "a binary command: bytes 0x82 `M` and the macro number";
    }
    return t;
}

// The keyword a reader looks for: the pattern up to its first conversion or quote.
std::string keyword(const Row &r)
{
    if (r.kind == "BINARY_MACRO") {
        return "0x82 M";
    }
    std::string k = r.text.substr(0, r.text.find_first_of("%\""));
    while (!k.empty() && k.back() == ' ') {
        k.pop_back();
    }
    return k;
}

// The row's key in the source: its printable text with a final blank written \x20, so that
// no editor can strip it.
std::string key_of(const Row &r)
{
    std::string k = printable(r.text);
    if (!k.empty() && k.back() == ' ') {
        k.back() = '\\';
        k += "x20";
    }
    return k;
}

// Writes `text` to `path` whole or not at all: a temporary file beside it, then a rename.
bool write_whole(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o << text;
        if (!o.flush()) {
            std::cerr << "cmddoc: cannot write " << tmp << "\n";
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::cerr << "cmddoc: cannot rename " << tmp << " to " << path << ": " << ec.message()
                  << "\n";
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: cmddoc SOURCE_MD OUTPUT_MD\n";
        return 2;
    }
    std::string source;
    if (!read_file(argv[1], source)) {
        return 2;
    }

    // Split the source into its frame and the prose entries.
    std::vector<std::string> frame;
    std::map<std::string, std::string> prose;
    std::vector<std::string> order_of_prose;
    std::string *current = nullptr;
    int errors = 0;
    for (const auto &line : lines_of(source)) {
        if (line.rfind("@@ ", 0) == 0) {
            const std::string key = line.substr(3);
            if (prose.count(key)) {
                std::cerr << "cmddoc: " << argv[1] << ": two entries for `" << key << "`\n";
                ++errors;
            }
            current = &prose[key];
            order_of_prose.push_back(key);
        } else if (line == "@@colours" || line == "@@commands" || line == "@@end") {
            current = nullptr;
            if (line != "@@end") {
                frame.push_back(line);
            }
        } else if (current) {
            *current += line + "\n";
        } else {
            frame.push_back(line);
        }
    }

    std::set<std::string> row_keys;
    for (const auto &r : kRows) {
        const std::string key = key_of(r);
        row_keys.insert(key);
        auto it = prose.find(key);
        if (it == prose.end() || it->second.find_first_not_of(" \n") == std::string::npos) {
            std::cerr << "cmddoc: row " << r.test << " `" << key << "` (" << r.handler
                      << ") has no entry in " << argv[1] << " (add a line \"@@ " << key
                      << "\" and its text)\n";
            ++errors;
        }
    }
    for (const auto &key : order_of_prose) {
        if (!row_keys.count(key)) {
            std::cerr << "cmddoc: " << argv[1] << ": entry `" << key
                      << "` names no row of the command table\n";
            ++errors;
        }
    }
    if (errors) {
        return 1;
    }

    std::ostringstream out;
    out << "<!-- Generated by tools/cmddoc from firmware/cmd/dispatch_table.h and "
           "docs/commands.src.md; edit those, not this file. -->\n";
    for (const auto &line : frame) {
        if (line == "@@colours") {
            out << "| index | colour (0xRRGGBB) | name |\n|---|---|---|\n";
            for (size_t i = 0; i < std::size(kColours); ++i) {
                char rgb[8];
                std::snprintf(rgb, sizeof rgb, "%06X", static_cast<unsigned>(kColours[i].rgb));
                out << "| " << i << " | `" << rgb << "` | " << kColours[i].name << " |\n";
            }
        } else if (line == "@@commands") {
            // First the whole table in the order it is tried, then each family.
            out << "| row | command | matched by | family | reply |\n|---|---|---|---|---|\n";
            for (const auto &r : kRows) {
                std::string pat = "`" + printable(r.text) + "`";
                if (r.text.back() == ' ') {
                    pat = "`" + printable(r.text.substr(0, r.text.size() - 1)) + "` and a blank";
                }
                std::string kind = r.kind;
                for (char &c : kind) {
                    const auto u = static_cast<unsigned char>(c);
                    c = c == '_' ? ' ' : static_cast<char>(std::tolower(u));
                }
                out << "| " << r.test << " | `" << keyword(r) << "` | " << kind << " " << pat
                    << " | " << kFamilies[r.family] << " | " << kReplies[r.reply].word << " |\n";
            }
            out << "\nThe reply column says what a host gets back for the line:\n\n";
            for (const Reply &reply : kReplies) {
                out << "- " << reply.word << ": " << reply.meaning << ".\n";
            }
            out << "\n";
            for (size_t f = 0; f < COMMAND_FAMILY_COUNT; ++f) {
                bool any = false;
                for (const auto &r : kRows) {
                    if (r.family != f) {
                        continue;
                    }
                    if (!any) {
                        out << "### " << kFamilies[f] << "\n\n";
                        any = true;
                    }
                    const bool blank = !r.text.empty() && r.text.back() == ' ';
                    out << "#### `" << keyword(r) << "`" << (blank ? " and a blank" : "") << "\n\n";
                    out << "Table row " << r.test << ": " << matching(r) << ".";
                    if (r.reply != REPLY_CODE) {
                        out << " Reply: " << kReplies[r.reply].meaning << ".";
                    }
                    const std::string &p = prose[key_of(r)];
                    out << "\n\n" << p;
                    if (p.size() < 2 || p.substr(p.size() - 2) != "\n\n") {
                        out << "\n";
                    }
                }
            }
        } else {
            out << line << "\n";
        }
    }
    return write_whole(argv[2], out.str()) ? 0 : 2;
}
