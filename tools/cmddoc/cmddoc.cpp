// cmddoc: writes docs/commands.md from the command table and a hand-written source.
//
//   cmddoc COMMANDS_H NOT_BUILT_CPP GFX_STATE_CPP SOURCE_MD OUTPUT_MD
//
// The rows come from firmware/cmd/dispatch_table.h itself (included below), the families from
// the group comments of commands.h, "not built yet" from the NOT_BUILT lines of not_built.cpp
// and the colour table from color_map in gfx_state.cpp. The source file is copied through,
// with three kinds of special line:
//   @@colours       replaced by the colour table
//   @@commands      replaced by every row, grouped by family, each with its prose
//   @@ PATTERN      starts the prose of the row whose text is PATTERN (non-printing bytes
//                   written \xHH); the prose runs to the next @@ line
// Every row must have prose and every prose entry must name a row; otherwise cmddoc says
// which and exits 1, so the manual cannot fall behind the table.
#include "firmware/cmd/dispatch_table.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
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
};

#define CMDDOC_ROW(test, kind, text, n, handler) Row{test, #kind, text, n, #handler},
const std::vector<Row> kRows = {DISPATCH_TABLE(CMDDOC_ROW)};
#undef CMDDOC_ROW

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

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::cerr << "usage: cmddoc COMMANDS_H NOT_BUILT_CPP GFX_STATE_CPP SOURCE_MD OUTPUT_MD\n";
        return 2;
    }
    std::string commands_h, not_built, gfx_state, source;
    if (!read_file(argv[1], commands_h) || !read_file(argv[2], not_built) ||
        !read_file(argv[3], gfx_state) || !read_file(argv[4], source)) {
        return 2;
    }

    // Families: "// dir/ — what" group comments, in order, each followed by its handlers.
    std::vector<std::string> families;
    std::map<std::string, size_t> family_of;
    for (const auto &line : lines_of(commands_h)) {
        std::istringstream words(line);
        std::string first, dir, dash;
        words >> first >> dir >> dash;
        if (first == "//" && dir.size() > 1 && dir.back() == '/' && !dash.empty()) {
            std::string what;
            std::getline(words >> std::ws, what);
            if (!what.empty()) {
                what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
                families.push_back(what + " (" + dir + ")");
            }
        } else if (first == "int" && dir.rfind("cmd_", 0) == 0 && !families.empty()) {
            family_of[dir.substr(0, dir.find('('))] = families.size() - 1;
        }
    }
    std::set<std::string> stubs;
    for (const auto &line : lines_of(not_built)) {
        const std::string open = "NOT_BUILT(";
        if (line.rfind(open, 0) == 0 && line.find(')') != std::string::npos) {
            stubs.insert(line.substr(open.size(), line.find(')') - open.size()));
        }
    }
    struct Colour {
        std::string rgb, name;
    };
    std::vector<Colour> colours;
    for (const auto &line : lines_of(gfx_state)) {
        const std::string call = "swapRedBlue(0x";
        const size_t at = line.find(call);
        const size_t comment = line.find("//");
        if (at == std::string::npos || comment == std::string::npos || comment < at) {
            continue;
        }
        const std::string rgb = line.substr(at + call.size(), 6);
        const bool hex =
            rgb.size() == 6 && rgb.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!hex || line.compare(at + call.size() + 6, 1, ")") != 0) {
            continue;
        }
        std::string name = line.substr(comment + 2);
        name.erase(0, name.find_first_not_of(' '));
        colours.push_back({rgb, name});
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
                std::cerr << "cmddoc: " << argv[4] << ": two entries for `" << key << "`\n";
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
        if (!family_of.count(r.handler)) {
            std::cerr << "cmddoc: " << r.handler << " (row " << r.test
                      << ") is in no group of commands.h\n";
            ++errors;
        }
        auto it = prose.find(key);
        if (it == prose.end() || it->second.find_first_not_of(" \n") == std::string::npos) {
            std::cerr << "cmddoc: row " << r.test << " `" << key << "` (" << r.handler
                      << ") has no entry in " << argv[4] << " (add a line \"@@ " << key
                      << "\" and its text)\n";
            ++errors;
        }
    }
    for (const auto &key : order_of_prose) {
        if (!row_keys.count(key)) {
            std::cerr << "cmddoc: " << argv[4] << ": entry `" << key
                      << "` names no row of the command table\n";
            ++errors;
        }
    }
    if (colours.size() != 20) {
        std::cerr << "cmddoc: found " << colours.size() << " colours in " << argv[3]
                  << ", expected the 20 of color_map\n";
        ++errors;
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
            for (size_t i = 0; i < colours.size(); ++i) {
                out << "| " << i << " | `" << colours[i].rgb << "` | " << colours[i].name << " |\n";
            }
        } else if (line == "@@commands") {
            // First the whole table in the order it is tried, then each family.
            out << "| row | command | matched by | family | built |\n|---|---|---|---|---|\n";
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
                    << " | " << families[family_of[r.handler]] << " | "
                    << (stubs.count(r.handler) ? "not yet: `!`" : "yes") << " |\n";
            }
            out << "\n";
            for (size_t f = 0; f < families.size(); ++f) {
                bool any = false;
                for (const auto &r : kRows) {
                    if (family_of[r.handler] != f) {
                        continue;
                    }
                    if (!any) {
                        out << "### " << families[f] << "\n\n";
                        any = true;
                    }
                    const bool stub = stubs.count(r.handler) != 0;
                    const bool blank = !r.text.empty() && r.text.back() == ' ';
                    out << "#### `" << keyword(r) << "`" << (blank ? " and a blank" : "")
                        << (stub ? " (not built yet)" : "") << "\n\n";
                    out << "Table row " << r.test << ": " << matching(r) << ".";
                    if (stub) {
                        out << " **Not built yet: answers `!`.**";
                    }
                    out << "\n\n" << prose[key_of(r)];
                    const std::string &p = prose[key_of(r)];
                    if (p.size() < 2 || p.substr(p.size() - 2) != "\n\n") {
                        out << "\n";
                    }
                }
            }
        } else {
            out << line << "\n";
        }
    }

    std::ofstream o(argv[5], std::ios::binary);
    o << out.str();
    if (!o.flush()) {
        std::cerr << "cmddoc: cannot write " << argv[5] << "\n";
        return 2;
    }
    return 0;
}
