// Writer and reader of the bitmap/macro image.
#include "image_format.h"

#include "input_files.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <limits>

namespace voxaimg {

namespace {

// Low byte first. Bits above the sixteenth are dropped, so callers must pass values that fit.
void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Overwrites four bytes that must already be in the buffer; used for fields whose value is known
// only after later bytes are laid down.
void set32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Does no bounds check of its own: Image::u32() calls need() first, and finish() reads only bytes
// it has just appended. The top byte is widened before the shift so that a value of 0x80 or more
// does not run into the sign of int.
uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Pads to a multiple of 4 counted from the start of the buffer. In addFont() that is the start of
// the content, which still holds in the image because finish() puts contents at multiples of 4.
void align4(std::vector<uint8_t> &out)
{
    while (out.size() % 4)
        out.push_back(0);
}
// The arithmetic twin of align4(), used to predict sizes: 12 stays 12, 13 becomes 16. The two must
// round alike.
uint64_t aligned4(uint64_t v)
{
    return (v + 3) & ~uint64_t(3);
}

// Text past 255 characters is cut off. The arguments go to snprintf unconverted, so their types
// must match the format: %zu for size_t, %llu with a cast for 64-bit values.
std::string format(const char *fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}   // namespace

// listing() takes only the names of the bitmap types from here and writes its own text for the
// others; descriptor() and font() use the names in their errors.
const char *recordTypeName(uint8_t type)
{
    switch (type) {
    case kBlank:
        return "Blank Record";
    case kUncompressed:
        return "Uncompressed Bitmap";
    case kCompressed:
        return "Compressed Bitmap";
    case kMacroTable:
        return "Macro Table";
    case kUserFont:
        return "User Font";
    case kTransparent:
        return "Uncompressed Transparent Bitmap";
    default:
        return "Unknown record type";
    }
}

// ---------------------------------------------------------------- run length

// Shortest stream by dynamic programming over pixel positions: cost[i] is
// the fewest bytes for the first i pixels. A run unit costs 3 bytes, a
// literal unit 2 + 2m; both windows are at most 255 long and slide, so each
// keeps a monotonic queue of its best starting points.
std::vector<uint8_t> encodeRle(const std::vector<uint16_t> &px)
{
    // Empty input gives an empty stream. The forward pass fills cost, len and isRun for each
    // prefix, then the units are read back from the end.
    const size_t n = px.size();
    std::vector<uint64_t> cost(n + 1, 0);
    std::vector<uint16_t> len(n + 1, 0);
    std::vector<uint8_t> isRun(n + 1, 0);
    std::deque<size_t> lit;   // j with increasing cost[j] - 2j
    std::deque<size_t> run;   // j with increasing cost[j], inside the current equal run
    size_t runStart = 0;   // first index of the equal run that ends at i - 1
    // A literal from j to i costs cost[j] + 2 + 2(i - j). The part that depends on j is cost[j] -
    // 2j, so the order of the candidates does not change as i moves on and the queue stays valid.
    auto litKey = [&](size_t j) { return int64_t(cost[j]) - 2 * int64_t(j); };
    for (size_t i = 1; i <= n; i++) {
        size_t j = i - 1;   // new candidate start
        while (!lit.empty() && litKey(lit.back()) >= litKey(j))
            lit.pop_back();
        lit.push_back(j);
        // Keeps the unit within 255 pixels, the most its count byte can hold: at i = 256, start 0
        // is dropped.
        while (lit.front() + 255 < i)
            lit.pop_front();

        // Pixel i - 1 differs from the one before it, so no run ending here can begin earlier; the
        // old candidates go.
        if (i >= 2 && px[i - 1] != px[i - 2]) {
            run.clear();
            runStart = i - 1;
        }
        while (!run.empty() && cost[run.back()] >= cost[j])
            run.pop_back();
        run.push_back(j);
        while (run.front() + 255 < i || run.front() < runStart)
            run.pop_front();

        // Neither queue can be empty here, since j = i - 1 was just pushed and is within both
        // windows.
        size_t r = run.front();
        uint64_t best = cost[r] + 3;
        uint16_t bestLen = static_cast<uint16_t>(i - r);
        uint8_t bestRun = 1;
        size_t l = lit.front();
        uint64_t litCost = cost[l] + 2 + 2 * (i - l);
        // The strict comparison lets a run win a tie. Two different pixels cost 6 bytes either way
        // and become two runs; three different pixels cost 9 as runs and 8 as one literal, so the
        // literal wins.
        if (litCost < best) {
            best = litCost;
            bestLen = static_cast<uint16_t>(i - l);
            bestRun = 0;
        }
        cost[i] = best;
        len[i] = bestLen;
        isRun[i] = bestRun;
    }
    std::vector<std::pair<size_t, size_t>> units;   // start, length (run when isRun at end)
    // Walks back from the end by the chosen lengths. Each pair holds the start and the end of a
    // unit, and isRun at the end tells its kind. The units come out last first, hence the
    // reversal.
    for (size_t i = n; i > 0; i -= len[i])
        units.push_back({i - len[i], i});
    std::reverse(units.begin(), units.end());
    std::vector<uint8_t> out;
    out.reserve(cost[n]);
    for (auto [a, b] : units) {
        if (isRun[b]) {
            out.push_back(static_cast<uint8_t>(b - a));
            put16(out, px[a]);
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(b - a));
            for (size_t k = a; k < b; k++)
                put16(out, px[k]);
        }
    }
    return out;
}

// Reads units until count pixels are out; bytes after that are ignored, and a stream that runs
// short throws instead of giving a partial bitmap. For example, the bytes 03 34 12 give three
// pixels of 0x1234.
std::vector<uint16_t> decodeRle(const uint8_t *d, size_t size, size_t count)
{
    std::vector<uint16_t> out;
    // A unit of 3 bytes gives at most 255 pixels: a larger count is a lie.
    if (count / 85 > size)
        throw ContentError("run-length data far too short for the bitmap");
    out.reserve(count);
    size_t at = 0;
    auto pixel = [&]() -> uint16_t {
        if (at + 2 > size)
            throw ContentError("run-length data ends inside a pixel");
        uint16_t v = static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
        at += 2;
        return v;
    };
    while (out.size() < count) {
        if (at >= size)
            throw ContentError(
                format("run-length data ends after %zu of %zu pixels", out.size(), count));
        uint8_t n = d[at++];
        if (n) {
            // Tested before anything is added, so the output never grows past count. A unit must
            // end exactly at or before the last pixel; it is not clipped.
            if (out.size() + n > count)
                throw ContentError("a run passes the end of the bitmap");
            out.insert(out.end(), n, pixel());
            continue;
        }
        if (at >= size)
            throw ContentError("run-length data ends inside a unit");
        uint8_t m = d[at++];
        // encodeRle() never writes an empty literal, so a zero here marks a malformed stream.
        if (m == 0)
            throw ContentError("run-length unit with a literal count of 0");
        if (out.size() + m > count)
            throw ContentError("literal pixels pass the end of the bitmap");
        for (int k = 0; k < m; k++)
            out.push_back(pixel());
    }
    return out;
}

// ---------------------------------------------------------------- fonts

std::vector<uint8_t> encodeFont(const FontData &f)
{
    // Layout: a 16-byte header, 4 bytes per range, 12 bytes per character, then the pixel rows.
    // The character records hold no code, so f.glyphs must follow f.ranges exactly, one glyph for
    // each code in order.
    std::vector<uint8_t> out;
    for (char c : std::string("GUIP"))
        out.push_back(static_cast<uint8_t>(c));
    put16(out, f.lineHeight);
    put16(out, f.lineDistance);
    put16(out, f.baseline);
    put16(out, f.xHeight);
    put16(out, f.capHeight);
    put16(out, static_cast<uint32_t>(f.ranges.size()));
    for (auto [first, last] : f.ranges) {
        put16(out, first);
        put16(out, last);
    }
    // Offset of the first glyph's rows, counted from the start of the font data: one range and two
    // glyphs give 16 + 4 + 24 = 44. Being relative to the font data, these offsets are not among
    // the relocations of addFont().
    uint32_t rows = static_cast<uint32_t>(out.size() + 12 * f.glyphs.size());
    for (const FontGlyph &g : f.glyphs) {
        put16(out, g.width);
        put16(out, g.advance);
        put16(out, g.bytesPerRow);
        put16(out, f.bits == 4 ? 4 : 0);
        put32(out, rows);
        rows += static_cast<uint32_t>(g.rows.size());
    }
    for (const FontGlyph &g : f.glyphs)
        out.insert(out.end(), g.rows.begin(), g.rows.end());
    return out;
}

// Follows the layout of encodeFont(). rd16() checks its own reads, so a range or character table
// that is too long for the data ends in an error.
FontData decodeFont(const uint8_t *d, size_t size)
{
    auto rd16 = [&](size_t at) -> uint16_t {
        if (at + 2 > size)
            throw ContentError("font data is cut short");
        return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
    };
    if (size < 16 || std::string(reinterpret_cast<const char *>(d), 4) != "GUIP")
        throw ContentError("font data does not begin with \"GUIP\"");
    FontData f;
    f.lineHeight = rd16(4);
    f.lineDistance = rd16(6);
    f.baseline = rd16(8);
    f.xHeight = rd16(10);
    f.capHeight = rd16(12);
    unsigned nr = rd16(14);
    for (unsigned i = 0; i < nr; i++) {
        uint16_t a = rd16(16 + 4 * i), b = rd16(18 + 4 * i);
        if (b < a)
            throw ContentError("font range whose last code is below its first");
        f.ranges.push_back({a, b});
    }
    size_t rec = 16 + 4 * size_t(nr);
    for (auto [a, b] : f.ranges) {
        // The code is recovered by counting through the ranges while rec steps over the 12-byte
        // records. c is wider than 16 bits so that a range ending at 0xFFFF stops.
        for (uint32_t c = a; c <= b; c++, rec += 12) {
            FontGlyph g;
            g.code = static_cast<uint16_t>(c);
            g.width = rd16(rec);
            g.advance = rd16(rec + 2);
            g.bytesPerRow = rd16(rec + 4);
            // The depth is marked in each character but kept once for the font, so the last
            // character decides; encodeFont() writes the same mark for each. A font without
            // characters stays at 1 bit.
            f.bits = rd16(rec + 6) == 4 ? 4 : 1;
            uint32_t off = rd16(rec + 8) | (uint32_t(rd16(rec + 10)) << 16);
            // In 64 bits, so that a large offset plus the row bytes cannot wrap round and pass the
            // test.
            uint64_t n = uint64_t(g.bytesPerRow) * f.lineHeight;
            if (off + n > size)
                throw ContentError(format("glyph rows of code 0x%02X run past "
                                          "the font data",
                                          c));
            g.rows.assign(d + off, d + off + n);
            f.glyphs.push_back(std::move(g));
        }
    }
    return f;
}

// ---------------------------------------------------------------- writer

ImageWriter::ImageWriter()
{
    // Takes number 0 for the macro table, so the first record added is number 1 whether or not
    // setMacros() is called, before or after.
    records_.push_back(Content{});
}

// Builds record 0: 8-byte entries for numbers 1 to n, the marker and a zero word, the names, then
// the lines. Names and lines are NUL-terminated. Calling it again replaces the earlier table.
void ImageWriter::setMacros(const std::vector<Macro> &macros)
{
    // Relies on the sorting: the last number is the highest and sizes byNumber, which is then
    // indexed by number. Gaps get entries too: macros 1 and 3 make three entries, the second with
    // no name and no lines.
    int n = macros.empty() ? 0 : macros.back().number;
    std::vector<const Macro *> byNumber(n + 1, nullptr);
    for (const Macro &m : macros)
        byNumber[m.number] = &m;
    Content c;
    c.type = kMacroTable;
    // For this record type the size field is the number of entries, not bytes; macros() reads it
    // that way.
    c.sizeField = static_cast<uint32_t>(n);
    std::vector<uint8_t> &b = c.bytes;
    b.resize(8 * size_t(n), 0);
    put16(b, kMetaMarker);
    put32(b, 0);
    b.push_back(0);   // the name of number 0, which is no macro
    for (int k = 1; k <= n; k++) {
        if (byNumber[k])
            b.insert(b.end(), byNumber[k]->name.begin(), byNumber[k]->name.end());
        b.push_back(0);
    }
    // A second pass, because the line texts come after the names. Each entry gets the current end
    // of the buffer as its text offset, then the lines are appended there. Entries are addressed
    // by index, as the buffer may move while it grows.
    for (int k = 1; k <= n; k++) {
        size_t e = 8 * size_t(k - 1);
        set32(b, e, static_cast<uint32_t>(b.size()));
        c.relocations.push_back(static_cast<uint32_t>(e));
        size_t lines = 0;
        if (byNumber[k]) {
            for (const std::string &line : byNumber[k]->lines) {
                b.insert(b.end(), line.begin(), line.end());
                b.push_back(0);
            }
            lines = byNumber[k]->lines.size();
        }
        // The rest of the entry: the line count in 16 bits, low byte first, then the macro number
        // in one byte.
        b[e + 4] = static_cast<uint8_t>(lines);
        b[e + 5] = static_cast<uint8_t>(lines >> 8);
        b[e + 6] = static_cast<uint8_t>(k);
        b[e + 7] = 0;
    }
    records_[0] = std::move(c);
}

int ImageWriter::addBlank()
{
    records_.push_back(Content{});
    return recordCount() - 1;
}

// Content is the descriptor followed by the pixels. bm.pixels must hold width x height values;
// that is not checked here, and bitmap() relies on it when reading back.
int ImageWriter::addBitmap(RecordType type, const Bitmap &bm, uint16_t key)
{
    Content c;
    c.type = type;
    std::vector<uint8_t> &b = c.bytes;
    put16(b, static_cast<uint32_t>(bm.width));
    put16(b, static_cast<uint32_t>(bm.height));
    put16(b, static_cast<uint32_t>(2 * bm.width));
    put16(b, 16);
    // The pixels follow the fields written here, four of 16 bits and three of 32, 20 bytes
    // together; kDescriptorSize must equal that for the offset to meet them. The offset counts
    // from the start of the content, so position 8 is listed for relocation.
    put32(b, kDescriptorSize);
    c.relocations.push_back(8);
    // The key matters only for a transparent bitmap; for other types the argument is ignored and 0
    // is stored.
    put32(b, type == kTransparent ? key : 0);
    put32(b, 0);
    if (type == kCompressed) {
        std::vector<uint8_t> rle = encodeRle(bm.pixels);
        b.insert(b.end(), rle.begin(), rle.end());
    } else {
        for (uint16_t p : bm.pixels)
            put16(b, p);
    }
    // Counts the descriptor too. bitmap() finds the end of a compressed stream from this size, as
    // the stream's length is stored nowhere else.
    c.sizeField = static_cast<uint32_t>(b.size());
    records_.push_back(std::move(c));
    return recordCount() - 1;
}

// Content is two offsets, the name with its NUL, padding, then the font data.
int ImageWriter::addFont(const std::string &name, const FontData &font)
{
    Content c;
    c.type = kUserFont;
    std::vector<uint8_t> &b = c.bytes;
    put32(b, 8);
    c.relocations.push_back(0);
    put32(b, 0);
    c.relocations.push_back(4);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    align4(b);
    // Fills in the second offset once the name's length is known. A name of 5 characters ends at 8
    // + 6 = 14, so the data starts at 16.
    set32(b, 4, static_cast<uint32_t>(b.size()));
    std::vector<uint8_t> data = encodeFont(font);
    b.insert(b.end(), data.begin(), data.end());
    c.sizeField = static_cast<uint32_t>(b.size());
    records_.push_back(std::move(c));
    return recordCount() - 1;
}

// Repeats the placement of finish() without building anything: padding goes before a content that
// has bytes, none after the last. finish() writes this number into the header ahead of the
// contents, so a change to one needs the same change in the other.
uint64_t ImageWriter::imageSize() const
{
    uint64_t at = kHeaderSize + uint64_t(kEntrySize) * records_.size();
    for (const Content &c : records_) {
        if (c.bytes.empty())
            continue;
        at = aligned4(at) + c.bytes.size();
    }
    return at;
}

// Leaves the records as they are, so more can be added and the image built again.
std::vector<uint8_t> ImageWriter::finish() const
{
    uint64_t total = imageSize();
    if (total > kImageBufferSize)
        throw ContentError(format("the image would be %llu bytes; the module holds at most %u",
                                  static_cast<unsigned long long>(total), kImageBufferSize));
    if (records_.size() > 0xFFFF)
        throw ContentError("more than 65535 records");
    std::vector<uint8_t> out;
    put16(out, kMagic);
    put16(out, static_cast<uint32_t>(records_.size()));
    put32(out, static_cast<uint32_t>(total));
    // The table is reserved as zeros and filled entry by entry, since a content's offset is known
    // only when it is placed. A record without bytes keeps offset 0.
    size_t table = out.size();
    out.resize(table + kEntrySize * records_.size(), 0);
    for (size_t i = 0; i < records_.size(); i++) {
        const Content &c = records_[i];
        uint32_t offset = 0;
        if (!c.bytes.empty()) {
            align4(out);
            offset = static_cast<uint32_t>(out.size());
            out.insert(out.end(), c.bytes.begin(), c.bytes.end());
            // Turns offsets relative to the content into offsets from the start of the image: a
            // font name at 8 in a content placed at 100 becomes 108. Done on the copy in out,
            // never on the stored content.
            for (uint32_t r : c.relocations)
                set32(out, offset + r, get32(out, offset + r) + offset);
        }
        size_t e = table + kEntrySize * i;
        out[e] = c.type;
        set32(out, e + 4, offset);
        set32(out, e + 8, c.sizeField);
    }
    return out;
}

// ---------------------------------------------------------------- reader

Image::Image(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
{
    // The length is tested first so that a short file gets this message and not one about a field.
    if (bytes_.size() < kHeaderSize)
        throw ContentError("too short for an image header");
    uint16_t magic = u16(0);
    if (magic != kMagic)
        throw ContentError(
            format("not a bitmap/macro image: the magic is 0x%04X, not 0x%04X", magic, kMagic));
    recordCount_ = u16(2);
    imageSize_ = u32(4);
    // With the whole table known to be in the file, record() can index any entry below
    // recordCount_. A file longer than its header says is accepted; later checks go by the real
    // length.
    need(kHeaderSize, uint64_t(kEntrySize) * recordCount_, "the record table");
    if (imageSize_ > bytes_.size())
        throw ContentError(format("the header says %u bytes but the file has only %zu", imageSize_,
                                  bytes_.size()));
}

// Adds the path to the header errors, which the constructor cannot know.
Image Image::load(const std::string &path)
{
    std::vector<uint8_t> b = readInput(path, "the image file");
    try {
        return Image(std::move(b));
    } catch (const ContentError &e) {
        throw ContentError(path + ": " + e.what());
    }
}

// The common bounds check. It takes 64-bit values because positions are sums of 32-bit fields from
// the file, which could wrap in 32 bits. A part ending exactly at the end of the file passes.
void Image::need(uint64_t at, uint64_t len, const std::string &what) const
{
    if (at + len > bytes_.size())
        throw ContentError(format("%s (bytes %llu to %llu) lies past the end of the file "
                                  "(%zu bytes)",
                                  what.c_str(), static_cast<unsigned long long>(at),
                                  static_cast<unsigned long long>(at + len), bytes_.size()));
}
uint16_t Image::u16(uint64_t at) const
{
    need(at, 2, "a field");
    return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}
uint32_t Image::u32(uint64_t at) const
{
    need(at, 4, "a field");
    return get32(bytes_, at);
}
// The first check keeps the start inside the file before an iterator is made from it. The search
// runs to the end of the file, not of the record. Callers reach the next string by adding the
// length plus 1 for the NUL.
std::string Image::cstring(uint64_t at, const std::string &what) const
{
    need(at, 1, what);
    auto begin = bytes_.begin() + static_cast<ptrdiff_t>(at);
    auto end = std::find(begin, bytes_.end(), 0);
    if (end == bytes_.end())
        throw ContentError(what + " has no terminating NUL");
    return std::string(begin, end);
}

// Reads the table entry only. Offset and size are returned as stored, and whoever follows them
// must check them with need().
RecordInfo Image::record(int n) const
{
    if (n < 0 || n >= recordCount_)
        throw ContentError(
            format("there is no record %d: the image has records 0 to %d", n, recordCount_ - 1));
    uint64_t e = kHeaderSize + uint64_t(kEntrySize) * n;
    RecordInfo r;
    r.number = n;
    r.type = bytes_[e];
    r.offset = u32(e + 4);
    r.size = u32(e + 8);
    return r;
}

// Refuses other record types, whose contents would be misread as a descriptor. The fields are
// returned unjudged; bitmap() tests whether they agree.
BitmapInfo Image::descriptor(int n) const
{
    RecordInfo r = record(n);
    if (r.type != kUncompressed && r.type != kCompressed && r.type != kTransparent)
        throw ContentError(format("record %d is a %s, not a bitmap", n, recordTypeName(r.type)));
    need(r.offset, kDescriptorSize, format("the descriptor of record %d", n));
    BitmapInfo d;
    d.xSize = u16(r.offset);
    d.ySize = u16(r.offset + 2);
    d.bytesPerLine = u16(r.offset + 4);
    d.bitsPerPixel = u16(r.offset + 6);
    d.dataOffset = u32(r.offset + 8);
    d.key = u32(r.offset + 12);
    d.methods = u32(r.offset + 16);
    return d;
}

Bitmap Image::bitmap(int n) const
{
    RecordInfo r = record(n);
    BitmapInfo d = descriptor(n);
    // The pixel loops assume two bytes per pixel and no padding between rows, so other layouts are
    // refused.
    if (d.bitsPerPixel != 16 || d.bytesPerLine != 2 * d.xSize)
        throw ContentError(format("record %d: %u bits per pixel and %u bytes per line do not "
                                  "make a 16-bit bitmap %u pixels wide",
                                  n, d.bitsPerPixel, d.bytesPerLine, d.xSize));
    Bitmap bm;
    bm.width = d.xSize;
    bm.height = d.ySize;
    size_t count = size_t(d.xSize) * d.ySize;
    if (r.type == kCompressed) {
        uint64_t end = uint64_t(r.offset) + r.size;
        // Must come before the subtraction below, which would otherwise wrap to a huge length. The
        // stream may use what is left of the record, and decodeRle() stops once it has count
        // pixels.
        if (d.dataOffset > end)
            throw ContentError(format("record %d: pixel data outside it", n));
        need(d.dataOffset, end - d.dataOffset, format("the pixels of record %d", n));
        try {
            bm.pixels = decodeRle(bytes_.data() + d.dataOffset, end - d.dataOffset, count);
        } catch (const ContentError &e) {
            throw ContentError(format("record %d: %s", n, e.what()));
        }
    } else {
        // The size needed comes from the dimensions, not from the record's size field: 100 x 50
        // pixels need 10000 bytes from dataOffset.
        need(d.dataOffset, 2 * uint64_t(count), format("the pixels of record %d", n));
        bm.pixels.resize(count);
        for (size_t i = 0; i < count; i++)
            bm.pixels[i] = u16(d.dataOffset + 2 * i);
    }
    return bm;
}

// The two offsets at the start of the record count from the start of the image, while those inside
// the font data count from dataOffset; decodeFont() is therefore given a pointer to that place and
// the bytes left in the record.
FontRecord Image::font(int n) const
{
    RecordInfo r = record(n);
    if (r.type != kUserFont)
        throw ContentError(format("record %d is a %s, not a user font", n, recordTypeName(r.type)));
    FontRecord f;
    f.nameOffset = u32(r.offset);
    f.dataOffset = u32(r.offset + 4);
    f.name = cstring(f.nameOffset, format("the name of font record %d", n));
    uint64_t end = uint64_t(r.offset) + r.size;
    if (f.dataOffset > end)
        throw ContentError(format("record %d: font data outside it", n));
    need(f.dataOffset, end - f.dataOffset, format("the font data of record %d", n));
    try {
        f.data = decodeFont(bytes_.data() + f.dataOffset, end - f.dataOffset);
    } catch (const ContentError &e) {
        throw ContentError(format("record %d: %s", n, e.what()));
    }
    return f;
}

// Reads back what setMacros() lays out. Numbers that were gaps come back as macros with no name
// and no lines.
std::vector<Macro> Image::macros() const
{
    std::vector<Macro> out;
    if (recordCount_ < 1)
        return out;
    RecordInfo r = record(0);
    if (r.type != kMacroTable)
        return out;
    uint32_t n = r.size;
    uint64_t base = r.offset;
    // n entries of 8 bytes, then the marker and its zero word, 6 bytes. This also limits n, a
    // number from the file, before the loops below use it.
    need(base, 8 * uint64_t(n) + 6, "the macro table");
    if (u16(base + 8 * uint64_t(n)) != kMetaMarker)
        throw ContentError("the macro table has no name table marker");
    std::vector<std::string> names;
    uint64_t at = base + 8 * uint64_t(n) + 6;
    // Names have no offsets and can only be found by reading them in order. Counting starts at 0
    // because an empty name for number 0 comes first; skipping it would shift each name by one.
    for (uint32_t k = 0; k <= n; k++) {
        names.push_back(cstring(at, format("the name of macro %u", k)));
        at += names.back().size() + 1;
    }
    for (uint32_t k = 1; k <= n; k++) {
        uint64_t e = base + 8 * uint64_t(k - 1);
        Macro m;
        m.number = bytes_[e + 6];
        m.name = names[k];
        // Only the first line has an offset; the others follow it directly, each after the NUL of
        // the one before.
        uint64_t t = u32(e);
        uint16_t lines = u16(e + 4);
        for (int i = 0; i < lines; i++) {
            m.lines.push_back(cstring(t, format("line %d of macro %u", i + 1, k)));
            t += m.lines.back().size() + 1;
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Record 0 is not among the numbered lines, so the count printed is one less than the number of
// records. Fonts are remembered on the way for their own section at the end.
std::string Image::listing() const
{
    std::string s;
    s += format("%dKB of %dKb Bitmap/Macro storage used\n", int(imageSize_ / 1024),
                int(kImageBufferSize / 1024));
    s += format("# of Bitmaps: %d\n", recordCount_ - 1);
    std::vector<int> fonts;
    for (int n = 1; n < recordCount_; n++) {
        RecordInfo r = record(n);
        s += format("%3d: %u bytes ", n, r.size);
        switch (r.type) {
        case kBlank:
            s += "Blank Record\n";
            break;
        case kUserFont:
            s += "    User Font\n";
            fonts.push_back(n);
            break;
        case kUncompressed:
        case kCompressed:
        case kTransparent: {
            // The module stops at a descriptor it cannot reach.
            if (r.offset >= kImageBufferSize ||
                uint64_t(r.offset) + kDescriptorSize > bytes_.size())
                return s;
            BitmapInfo d = descriptor(n);
            s += format("%s: %dx%d\n", recordTypeName(r.type), d.xSize, d.ySize);
            break;
        }
        default:
            s += "Unknown record type!\n";
        }
    }
    // What follows is not the module's listing; a damaged part is reported
    // in its place, so the rest still shows.
    if (recordCount_ >= 1 && record(0).type == kMacroTable) {
        s += "\n    Macro Definitions\n";
        // macros() reads the whole table before the loop starts, so damage anywhere in it gives
        // the one message and no macros.
        try {
            for (const Macro &m : macros()) {
                s += m.name.empty() ? format("    #%d:\n", m.number)
                                    : format("    #%d: %s\n", m.number, m.name.c_str());
                for (const std::string &line : m.lines)
                    s += "    '" + line + "'\n";
            }
        } catch (const ContentError &e) {
            s += std::string("    (the macro table is damaged: ") + e.what() + ")\n";
        }
    }
    if (!fonts.empty()) {
        s += "\n    User Fonts\n";
        for (int n : fonts) {
            FontRecord f;
            // Caught for each font separately, so one damaged font does not hide the ones after
            // it.
            try {
                f = font(n);
            } catch (const ContentError &e) {
                s += format("    %3d: (damaged: %s)\n", n, e.what());
                continue;
            }
            s += format("    %3d: %s, line height %u, line distance %u, baseline %u, "
                        "%zu characters, %d bit%s per pixel\n",
                        n, f.name.c_str(), f.data.lineHeight, f.data.lineDistance, f.data.baseline,
                        f.data.glyphs.size(), f.data.bits, f.data.bits == 1 ? "" : "s");
        }
    }
    return s;
}

}   // namespace voxaimg
