/*
 * Turns macro source text into macros sorted by number, remembering the source line of each header
 * and command. One pass in parseMacroSourceLines does the work: a header starts a new macro, and
 * each command line is checked and added to the newest one. The other public functions wrap it,
 * reading the text through readInput, dropping the line numbers with macrosOf, or both. The first
 * mistake throws, so a caller never gets a partial list.
 */
#include "macro_source.h"

#include "input_files.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace voxaimg {

namespace {

bool blank(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}

bool validName(const std::string &s)
{
    // The cast is needed because std::isalpha is undefined for negative values, which a plain char
    // can hold.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}   // namespace

std::vector<SourceMacro> parseMacroSourceLines(const std::string &text, const std::string &file)
{
    std::vector<SourceMacro> macros;
    std::map<int, int> numberLine;   // number -> header line
    std::map<std::string, int> nameLine;   // name -> header line
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Captures lineNo by reference, so the message names the line being read at the time of the
    // call. It always throws, and the code after each check relies on that.
    auto fail = [&](const std::string &msg) {
        throw ContentError(file + ":" + std::to_string(lineNo) + ": " + msg);
    };
    while (std::getline(in, line)) {
        lineNo++;
        // getline leaves the carriage return of a CRLF file; it must not be stored or counted in
        // the length.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('\0') != std::string::npos)
            fail("the line holds a NUL byte");
        if (blank(line))
            continue;
        // Blank lines are already gone, so first is a real position.
        size_t first = line.find_first_not_of(" \t");
        if (line[first] == '#')
            continue;
        // Only a header in the first column counts; an indented one goes on to the checks for
        // command lines.
        if (line[0] == '@') {
            std::istringstream words(line);
            std::string directive, number, name, extra;
            words >> directive >> number >> name >> extra;
            if (directive != "@macro")
                fail("unknown directive '" + directive + "': a header is '@macro NUMBER [NAME]'");
            // The length and digit tests come before std::stoi, which could throw otherwise. 0 and
            // 256 are refused, and 007 is macro 7.
            if (number.empty() || number.size() > 3 ||
                !std::all_of(number.begin(), number.end(), ::isdigit) || std::stoi(number) < 1 ||
                std::stoi(number) > kMaxMacroNumber)
                fail("'" + number + "' is not a macro number: give a number from 1 to 255");
            if (!extra.empty())
                fail("unexpected '" + extra + "' after the macro name");
            // Duplicates are compared by value, so 7 and 007 clash.
            int n = std::stoi(number);
            if (numberLine.count(n))
                fail("macro " + std::to_string(n) + " is already defined on line " +
                     std::to_string(numberLine[n]));
            if (!name.empty()) {
                if (!validName(name) || name.size() > kMaxMacroName)
                    fail("'" + name +
                         "' is not a macro name: use up to 32 letters, digits and "
                         "'_', starting with a letter or '_'");
                if (nameLine.count(name))
                    fail("the name '" + name + "' is already used by the macro on line " +
                         std::to_string(nameLine[name]));
                nameLine[name] = lineNo;
            }
            numberLine[n] = lineNo;
            macros.push_back(SourceMacro{Macro{n, name, {}}, lineNo, {}});
            continue;
        }
        if (macros.empty())
            fail("a command line before the first macro header: begin the macro with "
                 "'@macro NUMBER [NAME]'");
        if (first != 0)
            fail("the line begins with white space, which no command of the module accepts: "
                 "remove the indentation");
        if (line.size() > kMaxMacroLine)
            fail("the line has " + std::to_string(line.size()) +
                 " characters; the module takes at most 128");
        if (line[0] == ':' && line.compare(0, 7, ":repeat") != 0 && line.size() > 1 &&
            std::isdigit(static_cast<unsigned char>(line[1])))
            fail("the label '" + line.substr(0, line.find_first_of(" \t")) +
                 "' begins with a digit, so no 'm' command can ever reach it");
        if (macros.back().macro.lines.size() == 0xFFFF)
            fail("a macro holds at most 65535 lines");
        // The two vectors grow together, so lineNumbers[i] belongs to lines[i]; the linter's line
        // numbers depend on it.
        macros.back().macro.lines.push_back(line);
        macros.back().lineNumbers.push_back(lineNo);
    }
    // Numbers are unique by now, so the order is fully determined although std::sort is not
    // stable. Sorting whole SourceMacro values keeps the line numbers with their macro.
    std::sort(macros.begin(), macros.end(),
              [](const SourceMacro &a, const SourceMacro &b) {
                  return a.macro.number < b.macro.number;
              });
    return macros;
}

std::vector<Macro> macrosOf(const std::vector<SourceMacro> &source)
{
    std::vector<Macro> macros;
    for (const SourceMacro &m : source)
        macros.push_back(m.macro);
    return macros;
}

std::vector<Macro> parseMacroSource(const std::string &text, const std::string &file)
{
    return macrosOf(parseMacroSourceLines(text, file));
}

std::vector<SourceMacro> loadMacroSource(const std::string &path)
{
    std::vector<uint8_t> bytes = readInput(path, "the macro file");
    return parseMacroSourceLines(std::string(bytes.begin(), bytes.end()), path);
}

std::vector<Macro> loadMacroFile(const std::string &path)
{
    return macrosOf(loadMacroSource(path));
}

}   // namespace voxaimg
