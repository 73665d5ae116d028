/*
 * Turns a TOML manifest into the bytes of a module image. buildImage parses the text, hands the
 * macros to an ImageWriter, adds the records in the order they are written, then lints the macros
 * against the finished image. A Context goes to the helpers so that a problem can be reported with
 * the manifest's name and line. Errors are thrown as ContentError and stop the build at the first
 * one, while warnings go to the caller's callback and let it go on.
 */
#include "manifest.h"

#include "input_files.h"

#include <toml++/toml.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "builtin_font_names.h"
#include "font_render.h"
#include "macro_source.h"

namespace voxaimg {

namespace fs = std::filesystem;

// `png.rgba` must hold width x height x 4 bytes, since the loop indexes it from the pixel count
// alone. A null `key` means that every pixel is blended, even a fully clear one, which then takes
// the background colour.
Bitmap toBitmap(const RgbaImage &png, uint32_t background, const uint16_t *key)
{
    Bitmap bm;
    bm.width = png.width;
    bm.height = png.height;
    bm.pixels.resize(size_t(png.width) * png.height);
    const unsigned bg[3] = {(background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF};
    for (size_t i = 0; i < bm.pixels.size(); i++) {
        const uint8_t *p = &png.rgba[4 * i];
        unsigned a = p[3];
        // The limit is exact: alpha 127 becomes the key, alpha 128 is blended with the background
        // like any other pixel.
        if (key && a < 128) {
            bm.pixels[i] = *key;
            continue;
        }
        // Adding 127 before the division rounds to the nearest value instead of down. With p =
        // 200, a = 100 and bg = 50 the sum is 20000 + 7750 + 127 = 27877, which gives 109; without
        // the 127 it would give 108.
        uint8_t c[3];
        for (int k = 0; k < 3; k++)
            c[k] = static_cast<uint8_t>((p[k] * a + bg[k] * (255 - a) + 127) / 255);
        bm.pixels[i] = rgb565(c[0], c[1], c[2]);
    }
    return bm;
}

namespace {

// What the helpers need to report a problem and to find a file. `warn` is a reference, so a
// Context must not outlive the callback it was made with.
struct Context {
    std::string manifest;
    fs::path dir;
    const Warn &warn;

    [[noreturn]] void fail(const toml::node &at, const std::string &msg) const
    {
        throw ContentError(manifest + ":" + std::to_string(at.source().begin.line) + ": " + msg);
    }
    [[noreturn]] void fail(const toml::table &at, const std::string &msg) const
    {
        // The cast picks the node overload; without it this function would call itself without
        // end.
        fail(static_cast<const toml::node &>(at), msg);
    }
    void warning(const toml::node &at, const std::string &msg) const
    {
        warn(manifest + ":" + std::to_string(at.source().begin.line) + ": warning: " + msg);
    }
    std::string path(const toml::node &at, const std::string &file) const
    {
        // Relative names are resolved against the manifest's folder, not the working directory, so
        // a build gives the same result wherever it is started.
        fs::path p(file);
        if (p.is_relative())
            p = dir / p;
        std::error_code ec;
        fs::file_status st = fs::status(p, ec);
        // A missing file may also set `ec`. It is let through here so that the next test can
        // report it in plain words; other errors, such as a folder that may not be searched, are
        // reported with the system's text.
        if (ec && ec != std::errc::no_such_file_or_directory)
            fail(at, "'" + p.string() + "': " + ec.message());
        if (!fs::exists(st))
            fail(at, "'" + p.string() + "' does not exist");
        if (fs::is_directory(st))
            fail(at, "'" + p.string() + "' is a folder, not a file");
        // status() follows symbolic links, so a link to a regular file passes. Opening a FIFO
        // could block until something writes to it, which is why the type is settled before any
        // reading.
        if (!fs::is_regular_file(st))
            fail(at, "'" + p.string() + "' is not a regular file (a FIFO, device or socket)");
        return p.string();
    }
    // Runs `f`, turning a ContentError into one that names this manifest line.
    template <class F> auto at(const toml::node &node, F f) const
    {
        try {
            return f();
        } catch (const ContentError &e) {
            // The old text is kept behind the manifest position, as in "MANIFEST:LINE: text".
            // Exceptions of other types pass through unchanged.
            fail(node, e.what());
        }
    }
};

std::string describe(const toml::table &t)
{
    if (auto f = t["file"].value<std::string>())
        return " (" + *f + ")";
    return "";
}

// Finds the best place to blame: the value of `key` or, when the record lacks it, the record
// itself. The result is thus a valid node even for a missing key, and callers need no null test.
const toml::node &node(const toml::table &t, const char *key)
{
    const toml::node *n = t.get(key);
    return n ? *n : static_cast<const toml::node &>(t);
}

std::string needString(const Context &cx, const toml::table &t, const char *key)
{
    const toml::node *n = t.get(key);
    if (!n)
        cx.fail(t, std::string("this record needs a '") + key + "' key");
    auto v = n->value<std::string>();
    if (!v)
        cx.fail(*n, std::string("'") + key + "' must be a text in double quotes");
    return *v;
}

// "#RRGGBB" gives a 24-bit colour; an integer is an RGB565 pixel value.
uint16_t pixelValue(const Context &cx, const toml::node &n)
{
    if (auto i = n.value<int64_t>()) {
        // The range is tested on the 64-bit value, before the cast: 0x10000 would otherwise be cut
        // to 0 and pass as black.
        if (*i < 0 || *i > 0xFFFF)
            cx.fail(n, "a pixel value runs from 0 to 0xFFFF");
        return static_cast<uint16_t>(*i);
    }
    if (auto s = n.value<std::string>()) {
        if (s->size() == 7 && (*s)[0] == '#' &&
            s->find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
            // The length and digit tests above mean stoul cannot throw here. "#FF8000" gives
            // 0xFF8000, and the shifts and casts split it into 0xFF, 0x80 and 0x00.
            uint32_t rgb = static_cast<uint32_t>(std::stoul(s->substr(1), nullptr, 16));
            return rgb565(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                          static_cast<uint8_t>(rgb));
        }
    }
    cx.fail(n, "a colour is \"#RRGGBB\" or an RGB565 pixel value such as 0xF81F");
}

uint32_t colour24(const Context &cx, const toml::node &n)
{
    // A "#RRGGBB" text is read here directly, because going through pixelValue would cut it to
    // RGB565 and lose the low bits. Whatever fails this test goes to pixelValue, which widens an
    // integer or raises the error.
    if (auto s = n.value<std::string>();
        s && s->size() == 7 && (*s)[0] == '#' &&
        s->find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
        return static_cast<uint32_t>(std::stoul(s->substr(1), nullptr, 16));
    uint8_t r, g, b;
    expand565(pixelValue(cx, n), r, g, b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// Fails on a key outside `keys`, so that a misspelt optional key stops the build instead of
// silently leaving its default in force. `what` completes the message, as in "unknown key 'colour'
// in a bitmap".
void onlyKeys(const Context &cx, const toml::table &t, std::initializer_list<const char *> keys,
              const std::string &what)
{
    for (auto &&[k, v] : t) {
        bool ok = false;
        for (const char *allowed : keys)
            ok |= k.str() == allowed;
        if (ok)
            continue;
        std::string list;
        for (const char *allowed : keys)
            list += std::string(list.empty() ? "" : ", ") + allowed;
        cx.fail(v,
                "unknown key '" + std::string(k.str()) + "' " + what + " (it takes " + list + ")");
    }
}

void addBitmapRecord(const Context &cx, ImageWriter &w, const toml::table &t, RecordType type,
                     uint32_t background)
{
    if (type == kTransparent)
        onlyKeys(cx, t, {"type", "file", "key", "background", "oversize"},
                 "in a transparent bitmap");
    else
        onlyKeys(cx, t, {"type", "file", "background", "oversize"}, "in a bitmap");
    // If 'file' is missing, needString throws; node() then merely yields the record, so the order
    // in which the two arguments are evaluated does not matter.
    std::string file = cx.path(node(t, "file"), needString(cx, t, "file"));
    RgbaImage png = cx.at(node(t, "file"), [&] { return readPng(file); });
    // `background` is this call's own copy, so a record's colour replaces the manifest's for that
    // record alone.
    if (const toml::node *bg = t.get("background"))
        background = colour24(cx, *bg);
    uint16_t key = 0;
    if (type == kTransparent) {
        const toml::node *k = t.get("key");
        if (!k)
            cx.fail(t, "a transparent bitmap needs a 'key' colour, e.g. key = \"#FF00FF\"");
        key = pixelValue(cx, *k);
    }
    if (png.width > 0xFFFF || png.height > 0xFFFF)
        cx.fail(node(t, "file"), file + " is " + std::to_string(png.width) + "x" +
                                     std::to_string(png.height) + ", more than a bitmap can hold");
    // Larger than the screen is an error by default and only a warning with oversize = true. A
    // bitmap of exactly 800x480 passes without either.
    if (png.width > kScreenWidth || png.height > kScreenHeight) {
        std::string msg = file + " is " + std::to_string(png.width) + "x" +
                          std::to_string(png.height) + ", larger than the 800x480 screen";
        const toml::node *o = t.get("oversize");
        // The type is checked before the value is read below, where an empty optional must not be
        // dereferenced. A wrong type is reported only for a bitmap that is too large.
        if (o && !o->value<bool>())
            cx.fail(*o, "'oversize' is true or false");
        bool allowed = o && *o->value<bool>();
        if (!allowed)
            cx.fail(node(t, "file"), msg + "; shrink it, or set oversize = true to keep it "
                                           "for drawing in parts");
        cx.warning(node(t, "file"), msg + "; only parts of it can be shown");
    }
    // Only a transparent bitmap passes a key to toBitmap; for the other types the pointer is null
    // and `key` stays 0.
    w.addBitmap(type, toBitmap(png, background, type == kTransparent ? &key : nullptr), key);
}

void addFontRecord(const Context &cx, ImageWriter &w, const toml::table &t,
                   std::set<std::string> &names)
{
    onlyKeys(cx, t, {"type", "file", "name", "size", "chars", "bits"}, "in a font");
    std::string file = cx.path(node(t, "file"), needString(cx, t, "file"));
    std::string name = needString(cx, t, "name");
    const toml::node &nameNode = node(t, "name");
    if (name.empty() || name.size() > kMaxFontName ||
        name.find_first_of(" \t\"") != std::string::npos)
        cx.fail(nameNode, "the font name '" + name +
                              "' must be 1 to 9 characters without blanks "
                              "or quotes (the module's 'f NAME' reads at most 9)");
    // The list ends with a null pointer. A font that shares a built-in name could not be selected,
    // because the module finds its own first.
    for (const char *const *b = kBuiltinFontNames; *b; b++) {
        if (name == *b)
            cx.fail(nameNode, "the module has a built-in font named '" + name + "', which 'f " +
                                  name + "' finds first: pick another name");
    }
    // insert() both tests and records the name; its `second` is false when an earlier font record
    // already took it.
    if (!names.insert(name).second)
        cx.fail(nameNode, "a font named '" + name + "' is already in the image");
    const toml::node *size = t.get("size");
    if (!size || !size->value<int64_t>())
        cx.fail(size ? *size : static_cast<const toml::node &>(t),
                "a font needs 'size', its pixel size as a whole number");
    int64_t pixels = *size->value<int64_t>();
    // Checked before the cast to int further down, so the 64-bit number cannot be cut there.
    if (pixels < 4 || pixels > 400)
        cx.fail(*size, "a font's size runs from 4 to 400 pixels");
    std::string chars = "0x20-0x7E";
    if (const toml::node *c = t.get("chars")) {
        if (!c->value<std::string>())
            cx.fail(*c, "'chars' is a text such as \"0x20-0x7E,0xA0-0xFF\"");
        chars = *c->value<std::string>();
    }
    int64_t bits = 1;
    if (const toml::node *b = t.get("bits")) {
        // A value that is not a number becomes 0 and so fails the same test as a wrong number.
        bits = b->value<int64_t>().value_or(0);
        if (bits != 1 && bits != 4)
            cx.fail(*b, "'bits' is 1 or 4");
    }
    CodeRanges ranges = cx.at(node(t, "chars"), [&] { return parseCodeRanges(chars); });
    // renderFont knows nothing of the manifest; the wrapper adds the line of the 'file' key to its
    // errors.
    FontData f = cx.at(node(t, "file"), [&] {
        return renderFont(file, static_cast<int>(pixels), ranges, static_cast<int>(bits));
    });
    w.addFont(name, f);
}

}   // namespace

std::vector<uint8_t> buildImage(const std::string &path, const Warn &warn)
{
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw ContentError(path + ": " + ec.message());
    // A missing path, a folder and a device all end here with one message.
    if (!fs::is_regular_file(st))
        throw ContentError(path + ": no such manifest file (a TOML file listing the records)");
    std::vector<uint8_t> text = readInput(path, "the manifest");
    toml::table root;
    try {
        root = toml::parse(std::string_view(reinterpret_cast<const char *>(text.data()),
                                            text.size()),
                           path);
    } catch (const toml::parse_error &e) {
        std::ostringstream msg;
        msg << path << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
            << e.description();
        throw ContentError(msg.str());
    }
    Context cx{path, fs::path(path).parent_path(), warn};
    onlyKeys(cx, root, {"macros", "background", "record"}, "at the top of the manifest");
    // Black, unless the manifest or a record names another colour.
    uint32_t background = 0;
    if (const toml::node *bg = root.get("background"))
        background = colour24(cx, *bg);

    ImageWriter w;
    std::vector<SourceMacro> macros;
    std::string macroFile;
    if (const toml::node *m = root.get("macros")) {
        auto file = m->value<std::string>();
        if (!file)
            cx.fail(*m, "'macros' names the macro file, in double quotes");
        macroFile = cx.path(*m, *file);
        // Not wrapped in cx.at(), so that errors keep the macro file's own name and line instead
        // of the manifest's.
        macros = loadMacroSource(macroFile);
        if (macros.empty())
            cx.warning(*m, *file + " defines no macros");
        w.setMacros(macrosOf(macros));
    }
    // Lives outside the loop, since font names must be unique across the whole image.
    std::set<std::string> fontNames;
    if (const toml::node *recs = root.get("record")) {
        const toml::array *arr = recs->as_array();
        if (!arr)
            cx.fail(*recs, "records are written as [[record]] tables");
        for (const toml::node &rn : *arr) {
            const toml::table *t = rn.as_table();
            if (!t)
                cx.fail(rn, "records are written as [[record]] tables");
            std::string type = needString(cx, *t, "type");
            if (type == "blank") {
                onlyKeys(cx, *t, {"type"}, "in a blank record");
                w.addBlank();
            } else if (type == "bitmap") {
                addBitmapRecord(cx, w, *t, kUncompressed, background);
            } else if (type == "compressed") {
                addBitmapRecord(cx, w, *t, kCompressed, background);
            } else if (type == "transparent") {
                addBitmapRecord(cx, w, *t, kTransparent, background);
            } else if (type == "font") {
                addFontRecord(cx, w, *t, fontNames);
            } else {
                cx.fail(node(*t, "type"), "unknown record type '" + type +
                                              "': use bitmap, compressed, transparent, blank "
                                              "or font");
            }
            // Tested after each record, so the message can name the one that crossed the limit.
            // The record has been added by then, hence the count minus 1 for its zero-based
            // number.
            if (w.imageSize() > kImageBufferSize)
                cx.fail(*t, "record " + std::to_string(w.recordCount() - 1) + describe(*t) +
                                " makes the image " + std::to_string(w.imageSize()) +
                                " bytes; the module's image buffer holds " +
                                std::to_string(kImageBufferSize));
        }
    }
    std::vector<uint8_t> image = w.finish();
    // Runs on the finished bytes, because the macros are checked against the records that really
    // went in. Its findings go to `warn`.
    if (!macros.empty())
        lintMacros(Image(image), macros, macroFile, warn);
    return image;
}

}   // namespace voxaimg
