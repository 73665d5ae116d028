/*
 * Compares the parsed macros with the built image and reports, through the Warn callback, content
 * that builds but would misbehave. The constructor gathers the image's user fonts by name. The run
 * method then goes through the macros line by line, tracking the selected font and collecting the
 * macros that buttons and hot spots open. It checks the opened ones for a screen clear only after
 * that pass, when the first line opening each is known. Bitmap numbers, label positions and font
 * names that depend on run-time values are let through without a warning.
 */
#include "lint.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <set>
#include <sstream>

#include "builtin_font_names.h"

namespace voxaimg {

namespace {

constexpr int kBuiltinButtonWidth = 64;   // the module's own button picture (`i 1`, `i 2`)

// Splits at white space and ignores quotes, so t "A B" 1 2 gives five words. That is why
// checkButton takes the labels out with quoted before it splits the rest.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A plain decimal number (a backquote token or a variable is not one: what
// it stands for is known only when the macro runs).
bool number(const std::string &w, long &value)
{
    // The limit of nine digits keeps std::stol from throwing even where long has 32 bits:
    // 999999999 is below 2147483647. On false, value is left as it was.
    if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stol(w);
    return true;
}

// The quoted strings of a line, as written between the quotes.
std::vector<std::string> quoted(const std::string &line, size_t &end)
{
    // On return, end is just past the last label's closing quote, or the line's length if there is
    // no label. For bd 1 0 0 2 "A" "B" 5 6 the result is A and B, and end is at the space before
    // 5.
    std::vector<std::string> out;
    size_t at = line.find('"');
    end = line.size();
    while (at != std::string::npos) {
        std::string text;
        size_t i = at + 1;
        for (; i < line.size() && line[i] != '"'; i++) {
            // A backslash is dropped and the character after it taken as it is, so an escaped
            // quote becomes part of the label instead of ending it.
            if (line[i] == '\\' && i + 1 < line.size())
                i++;
            text += line[i];
        }
        // A label without a closing quote is left out; the labels before it stay, and end still
        // follows the last of them.
        if (i >= line.size())
            break;
        out.push_back(text);
        end = i + 1;
        at = line.find('"', end);
        // Only the labels that follow one another: numbers come after them.
        if (at != std::string::npos && line.find_first_not_of(" \t", end) != at)
            break;
    }
    return out;
}

class Linter {
public:
    Linter(const Image &image, const std::vector<SourceMacro> &macros, const std::string &file,
           const Warn &warn)
        : image_(image), macros_(macros), file_(file), warn_(warn)
    {
        // Starts at 1 because record 0 holds the macros.
        for (int n = 1; n < image.recordCount(); n++)
            if (image.record(n).type == kUserFont) {
                FontRecord f = image.font(n);
                fonts_[f.name] = f.data;
            }
    }

    void run()
    {
        std::map<const SourceMacro *, int> opened;   // macro -> line of the first xm/xa opening it
        for (const SourceMacro &m : macros_) {
            // rfind with position 0 is a prefix test: a first line of :repeat is exempt, while
            // :start is reported. The line starts with a colon, so words() has a first element for
            // the message.
            if (!m.macro.lines.empty() && m.macro.lines[0][0] == ':' && m.macro.lines[0].rfind(":repeat", 0) != 0)
                say(lineOf(m, 0), "macro " + title(m) + " begins with the label '" +
                                      words(m.macro.lines[0])[0] +
                                      "', so a run without a label ('m " +
                                      std::to_string(m.macro.number) +
                                      "') executes nothing: put the lines that always run "
                                      "before it, or call it as 'm " +
                                      std::to_string(m.macro.number) + words(m.macro.lines[0])[0] + "'");
            // Reset for each macro, since the font a caller left selected is not tracked: a bd
            // before the macro's first f gets no width check.
            const FontData *font = nullptr;
            for (size_t i = 0; i < m.macro.lines.size(); i++) {
                std::vector<std::string> w = words(m.macro.lines[i]);
                int at = lineOf(m, i);
                if (w.empty())
                    continue;
                // An f line replaces the font even when selectFont gives null, so a label is never
                // measured in a font that is no longer selected. Further down, xm tries each word
                // from the third on as a macro, and a four-word xa only its last; words that find
                // cannot resolve are skipped.
                if (w[0] == "f" && w.size() >= 2)
                    font = selectFont(w[1], at);
                else if ((w[0] == "xi" || w[0] == "xit" || w[0] == "xic" || w[0] == "xio" ||
                          w[0] == "zs") &&
                         w.size() >= 2)
                    checkBitmap(w[1], at, w[0]);
                else if (w[0] == "bd")
                    checkButton(m.macro.lines[i], font, at);
                else if (w[0] == "xm" || (w[0] == "xa" && w.size() == 4))
                    // A page: what a button or hot spot opens with no
                    // arguments (a macro given arguments by its hot spot is
                    // taken to update the page it is on, such as a report
                    // line).
                    for (size_t k = w[0] == "xm" ? 2 : 3; k < w.size(); k++)
                        if (const SourceMacro *target = find(w[k]))
                            opened.emplace(target, at);
            }
        }
        // The keys point into the macros_ vector, so the map runs in that vector's order and the
        // warnings come out the same way each time.
        for (const auto &[m, at] : opened) {
            // A new set for each page: clears answers false for a macro already in the set, so
            // entries left from an earlier page could cause a wrong warning.
            std::set<const SourceMacro *> seen;
            if (draws(*m) && !clears(*m, seen))
                say(m->headerLine,
                    "macro " + title(*m) + " is opened by the button or hot spot on line " +
                        std::to_string(at) +
                        " and draws, but neither it nor a macro it runs clears the screen (z, "
                        "or zs N with a full-screen bitmap): it draws over the page before it; "
                        "begin it with z");
        }
    }

private:
    void say(int line, const std::string &msg) const
    {
        warn_(file_ + ":" + std::to_string(line) + ": warning: " + msg);
    }
    static int lineOf(const SourceMacro &m, size_t i)
    {
        return i < m.lineNumbers.size() ? m.lineNumbers[i] : m.headerLine;
    }
    static std::string title(const SourceMacro &m)
    {
        return std::to_string(m.macro.number) + (m.macro.name.empty() ? "" : " (" + m.macro.name + ")");
    }

    // What `m REF` runs: a number or a name, without a ":LABEL".
    const SourceMacro *find(std::string ref) const
    {
        // Both 12:loop and title:loop lose their label here. The parser accepts no name that
        // starts with a digit, so a number and a name cannot be confused.
        ref = ref.substr(0, ref.find(':'));
        long n = 0;
        bool byNumber = number(ref, n);
        for (const SourceMacro &m : macros_)
            if (byNumber ? m.macro.number == n : m.macro.name == ref)
                return &m;
        return nullptr;
    }

    // Returns a pointer into fonts_, which does not change after the constructor, or null when the
    // widths are not known here: a built-in font, a name with a backquote, or an unknown name,
    // which is also reported. User fonts are tried first, so one that shares a built-in font's
    // name is the one measured.
    const FontData *selectFont(const std::string &name, int at) const
    {
        if (name.find('`') != std::string::npos)
            return nullptr;
        auto user = fonts_.find(name);
        if (user != fonts_.end())
            return &user->second;
        for (const char *const *b = kBuiltinFontNames; *b != nullptr; b++)
            if (name == *b)
                return nullptr;
        say(at, "no font '" + name +
                    "' among the module's built-in fonts ('f?' lists them) or the image's "
                    "user fonts, so 'f " +
                    name + "' fails: correct the name or add a font record with that name");
        return nullptr;
    }

    // True when REF is a bitmap's record number (or is known only at run time);
    // else says what is wrong.
    bool checkBitmap(const std::string &ref, int at, const std::string &command) const
    {
        long n = 0;
        if (!number(ref, n))
            return true;   // known only when the macro runs
        // The range test comes before the lookup so that record() gets an index that exists; it
        // also means the cast to int loses nothing.
        if (n >= 1 && n < image_.recordCount()) {
            uint8_t type = image_.record((int)n).type;
            if (type == kUncompressed || type == kCompressed || type == kTransparent)
                return true;
            say(at, "'" + command + "' names record " + ref + ", which is a " +
                        recordTypeName(type) + ", not a bitmap: give a bitmap's record number");
            return false;
        }
        std::string records = image_.recordCount() > 1
                                  ? "the image's records run from 1 to " +
                                        std::to_string(image_.recordCount() - 1)
                                  : "the image holds only its macros";
        say(at, "'" + command + "' names bitmap " + ref + ", but " + records +
                    ": give a bitmap's record number (voxa-img ls lists them)");
        return false;
    }

    // bd N X Y KIND "LABEL" ["LABEL2"] LX LY [LX2 LY2] [UP DOWN]
    void checkButton(const std::string &line, const FontData *font, int at) const
    {
        size_t end = 0;
        std::vector<std::string> labels = quoted(line, end);
        if (labels.empty())
            return;
        std::vector<std::string> rest = words(line.substr(end));
        // Each label has an x and a y. With one label, the rest 10 8 5 6 has places = 2: the label
        // is at 10, 8 and the pictures are records 5 and 6.
        size_t places = 2 * labels.size();
        // A number that names no bitmap gives that state the built-in picture.
        long picture = kBuiltinButtonWidth;
        if (rest.size() >= places + 2) {
            // Starts at the largest value so that the first picture replaces it. The narrower of
            // the two pictures then counts, because the label has to fit in both states.
            picture = LONG_MAX;
            for (size_t k = places; k < places + 2; k++) {
                long n = 0;
                if (!number(rest[k], n))
                    return;   // its width is known only when the macro runs
                // The number test above has filled n, so a true result here means that n is a real
                // bitmap with a descriptor to read.
                picture = std::min<long>(picture, checkBitmap(rest[k], at, "bd")
                                                      ? image_.descriptor((int)n).xSize
                                                      : kBuiltinButtonWidth);
            }
        }
        // Comes after the picture checks, so a wrong bitmap number is reported whatever the font
        // is.
        if (font == nullptr || rest.size() < places)
            return;   // a built-in font's widths are the module's own
        for (size_t l = 0; l < labels.size(); l++) {
            long x = 0;
            // An x known only at run time skips just this label; the next one is still measured.
            if (!number(rest[2 * l], x))
                continue;
            // A label 70 wide at x 10 ends at 80 and just fits an 80-pixel picture; at 71 wide it
            // is reported.
            long width = textWidth(*font, labels[l]);
            if (x + width > picture)
                say(at, "the button label \"" + labels[l] + "\" is " + std::to_string(width) +
                            " pixels wide from x " + std::to_string(x) + ", past the " +
                            std::to_string(picture) +
                            "-pixel picture: use a smaller font, a shorter label or a wider "
                            "bitmap");
        }
    }

    static long textWidth(const FontData &font, const std::string &text)
    {
        // Adds up the advances, so glyphs of 7 and 9 give 16. A character without a glyph adds
        // nothing, and the first glyph with a matching code counts. The unsigned type keeps bytes
        // above 127 from comparing as negative codes.
        long width = 0;
        for (unsigned char c : text)
            for (const FontGlyph &g : font.glyphs)
                if (g.code == c) {
                    width += g.advance;
                    break;
                }
        return width;
    }

    // Looks only at the macro's own lines, whereas clears also follows the macros it calls.
    static bool draws(const SourceMacro &m)
    {
        static const std::set<std::string> drawing = {"t", "r", "c", "l", "tr", "xi", "xit",
                                                      "xic", "xio", "i", "bd"};
        for (const std::string &line : m.macro.lines) {
            std::vector<std::string> w = words(line);
            if (!w.empty() && drawing.count(w[0]))
                return true;
        }
        return false;
    }

    bool clears(const SourceMacro &m, std::set<const SourceMacro *> &seen) const
    {
        // A macro already visited ends this branch. Without this, macros 1 and 2 calling each
        // other would recurse forever.
        if (!seen.insert(&m).second)
            return false;
        for (const std::string &line : m.macro.lines) {
            std::vector<std::string> w = words(line);
            if (w.empty())
                continue;
            // A clear counts wherever it stands in the macro, and a zs counts whatever the size of
            // its bitmap, so doubtful cases bring no warning.
            if (w[0] == "z" || (w[0] == "zs" && w.size() >= 2))
                return true;
            // The number may be joined to the command: m 7 and m7 both give 7. In m7:loop the
            // label stays on, and find cuts it off.
            std::string ref;
            if (w[0] == "m" && w.size() >= 2)
                ref = w[1];
            else if (w[0].size() > 1 && w[0][0] == 'm' && std::isdigit((unsigned char)w[0][1]))
                ref = w[0].substr(1);
            if (const SourceMacro *callee = ref.empty() ? nullptr : find(ref))
                if (clears(*callee, seen))
                    return true;
        }
        return false;
    }

    // These refer to the arguments of lintMacros, so a Linter must not outlive that call.
    const Image &image_;
    const std::vector<SourceMacro> &macros_;
    const std::string &file_;
    const Warn &warn_;
    std::map<std::string, FontData> fonts_;
};

}   // namespace

void lintMacros(const Image &image, const std::vector<SourceMacro> &macros, const std::string &file,
                const Warn &warn)
{
    Linter(image, macros, file, warn).run();
}

}   // namespace voxaimg
