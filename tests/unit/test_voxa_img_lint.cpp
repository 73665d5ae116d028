// voxa-img's content warnings: each case is a macro file built with a small
// image (bitmap 1 is 60 pixels wide, record 2 the user font "u20") and the
// warnings it must give, or none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manifest.h"
#include "png_io.h"

namespace fs = std::filesystem;
using namespace voxaimg;

namespace {

// One row of the table: the text of a macro file and what the build must report for it. The two
// expectations are checked separately, so a row can quote just the telling parts of a long warning
// and still fail on an extra one.
struct LintCase {
    const char *what;
    const char *macros;
    std::vector<std::string> warnings;   // parts of them, in order
    // Can be less than the number of parts, since one warning may be matched in pieces: the
    // missing-bitmaps case lists four parts for three warnings.
    int count;   // warnings it gives
};

// Line numbers in the expected text count from the "@macro" line as 1, so adding a line to a
// case's macros shifts them.
const LintCase kCases[] = {
    {"a macro that begins with a label",
     "@macro 1 late\n:again\nz\n",
     {"m.mac:2: warning: macro 1 (late) begins with the label ':again', so a run without a label "
      "('m 1') executes nothing"}, 1},
    {"a label after the opening lines", "@macro 1 ok\nz\n:again\nt \"x\" 0 0\n", {}, 0},
    {"a page that a button opens and that never clears",
     "@macro 1 menu\nz\nbd 0 10 10 1 \"Go\" 2 2\nxm 0 page\n@macro 2 page\nt \"hi\" 0 0\n",
     {"m.mac:5: warning: macro 2 (page) is opened by the button or hot spot on line 4 and draws, "
      "but neither it nor a macro it runs clears the screen"}, 1},
    {"a page a hot spot opens by number, cleared by a macro it runs",
     "@macro 1 menu\nz\nxa 130 p 2\n@macro 2\nm wipe\nt \"hi\" 0 0\n@macro 3 wipe\nz\n", {}, 0},
    {"a page that draws a full-screen bitmap first", "@macro 1\nxm 0 2\n@macro 2\nzs 1\nt \"hi\" 0 0\n",
     {}, 0},
    {"a hot spot's macro given arguments updates its page",
     "@macro 1 menu\nz\nxa 130 p said x1\n@macro 2 said\nt \"`0`\" 0 0\n", {}, 0},
    {"a label past the built-in picture in a user font",
     "@macro 1\nz\nf u20\nbd 0 0 0 1 \"Widgets\" 22 12\n",
     {"m.mac:4: warning: the button label \"Widgets\"", "past the 64-pixel picture"}, 1},
    {"a toggle's second label past its own bitmaps",
     "@macro 1\nz\nf u20\nbd 1 0 0 2 \"Off\" \"Widgets\" 4 4 22 4 1 1\n",
     {"the button label \"Widgets\"", "past the 60-pixel picture"}, 1},
    {"labels that fit, and a built-in font's label (its widths are the module's)",
     "@macro 1\nz\nf u20\nbd 0 0 0 1 \"Go\" 4 4 1 1\nf 16\nbd 1 0 0 1 \"Widgets and more\" 2 2\n",
     {}, 0},
    {"fonts that do not exist",
     "@macro 1\nz\nf nosuch\nf u20\nf 24B\nf `0`\n",
     {"m.mac:3: warning: no font 'nosuch'"}, 1},
    {"bitmaps that do not exist",
     "@macro 1\nz\nxi 9 0 0\nxic 2 0 0 0 0 1 1\nxi 1 0 0\nxi `0` 0 0\nzs 1\nbd 0 0 0 1 \"A\" 2 "
     "2 1 7\n",
     {"m.mac:3: warning: 'xi' names bitmap 9, but the image's records run from 1 to 2",
      "m.mac:4: warning: 'xic' names record 2, which is a", "not a bitmap",
      "m.mac:8: warning: 'bd' names bitmap 7"}, 3},
};

TEST(VoxaImgLint, WarningsNameTheLineAndTheMistake)
{
    // The process id keeps test processes running at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("voxa-img-lint-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Opaque white, four bytes a pixel. The width matters: the toggle case expects "past the
    // 60-pixel picture".
    RgbaImage picture{60, 20, std::vector<uint8_t>(60 * 20 * 4, 255)};
    writePng((dir / "b.png").string(), picture, true);
    // Written once, as every case shares this manifest and replaces only m.mac.
    std::ofstream(dir / "m.toml") << "macros = \"m.mac\"\n"
                                     "[[record]]\ntype = \"bitmap\"\nfile = \"b.png\"\n"
                                     "[[record]]\ntype = \"font\"\nname = \"u20\"\nsize = 20\n"
                                     "file = \"/usr/share/fonts/truetype/liberation2/"
                                     "LiberationSans-Regular.ttf\"\n";
    for (const LintCase &c : kCases) {
        SCOPED_TRACE(c.what);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // buildImage reads it.
        std::ofstream(dir / "m.mac", std::ios::trunc) << c.macros;
        std::string got;
        buildImage((dir / "m.toml").string(), [&](const std::string &w) { got += w + "\n"; });
        // The search resumes after the previous match, so parts must appear in order and cannot
        // overlap. A missing part leaves the position alone, and later parts are still looked for.
        size_t at = 0;
        for (const std::string &part : c.warnings) {
            size_t found = got.find(part, at);
            EXPECT_NE(found, std::string::npos) << "lacks: " << part << "\nwarnings:\n" << got;
            at = found == std::string::npos ? at : found + part.size();
        }
        // Each warning was given one newline above. For a case with no parts this count is the
        // whole check.
        EXPECT_EQ((int)std::count(got.begin(), got.end(), '\n'), c.count) << got;
    }
    fs::remove_all(dir);
}

}   // namespace
