// The bitmap/macro image (voxa*.bin) as the module reads it: the one place in
// voxa-img that knows its byte layout. ImageWriter lays out records, Image
// reads a file back (for ls, extract and the tests).
//
// The layout itself is the firmware's content/image_layout.h; the module
// turns the image's offsets into addresses when it loads the image.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/content/image_layout.h"

namespace voxaimg {

constexpr uint16_t kMagic = IMAGE_MAGIC;
constexpr uint32_t kImageBufferSize = EXTMEM_BYTES;
constexpr uint32_t kHeaderSize = IMAGE_HEADER;
constexpr uint32_t kEntrySize = IMAGE_ENTRY;
constexpr uint32_t kDescriptorSize = IMAGE_DESCRIPTOR;
constexpr uint16_t kMetaMarker = 0xA5A5;
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;
constexpr int kMaxMacroNumber = 255;
constexpr size_t kMaxMacroLine = 128;   // the module's command line limit
constexpr size_t kMaxFontName = 9;   // `f NAME` reads at most 9 characters

enum RecordType : uint8_t {
    kBlank = REC_BLANK,
    kUncompressed = REC_BITMAP,
    kCompressed = REC_COMPRESSED,
    kMacroTable = REC_MACROS,
    kUserFont = REC_FONT,
    kTransparent = REC_TRANSPARENT,
};

// A problem with what the user gave us (or with a file we read): printed as
// it is, exit status 1.
struct ContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// RGB565 pixels, rows top to bottom, no padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;
};

// 24-bit colour to the module's pixel value, by truncation: the same value
// the module's colour commands give for that colour.
constexpr uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// Back to 8 bits per channel by repeating the top bits, so that rgb565() of
// the result gives the same pixel value again.
inline void expand565(uint16_t p, uint8_t &r, uint8_t &g, uint8_t &b)
{
    unsigned r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
    r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
    g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
    b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

// The run-length stream of a compressed bitmap: units of (n 1-255, pixel) for
// n copies, or (0, m 1-255, m pixels) for m literal pixels; runs go on across
// row ends. encodeRle gives a shortest stream for the pixels.
std::vector<uint8_t> encodeRle(const std::vector<uint16_t> &pixels);
// Decodes `count` pixels; throws ContentError if the stream ends early or a
// unit is malformed.
std::vector<uint16_t> decodeRle(const uint8_t *data, size_t size, size_t count);

struct Macro {
    int number = 0;   // 1-255
    std::string name;   // may be empty
    std::vector<std::string> lines;   // without terminators
};

// One character of a user font, as stored.
struct FontGlyph {
    uint16_t code = 0;
    uint16_t width = 0;   // pixels
    uint16_t advance = 0;   // pen movement
    uint16_t bytesPerRow = 0;
    std::vector<uint8_t> rows;   // lineHeight rows of bytesPerRow bytes
};

// User font data in the kit's "GUIP" layout. Glyph cells are lineHeight rows
// tall and start at the pen position; rows use `bits` bits per pixel with the
// leftmost pixel in the most significant bits.
struct FontData {
    uint16_t lineHeight = 0;   // glyph rows
    uint16_t lineDistance = 0;   // next line offset
    uint16_t baseline = 0;
    uint16_t xHeight = 0;   // height of a lower-case letter
    uint16_t capHeight = 0;   // height of a capital letter
    int bits = 1;   // 1, or 4 (marked in each character's reserved field)
    std::vector<std::pair<uint16_t, uint16_t>> ranges;   // first, last code
    std::vector<FontGlyph> glyphs;   // range after range
};

std::vector<uint8_t> encodeFont(const FontData &font);
// Reads font data back; throws ContentError when it is not well formed.
FontData decodeFont(const uint8_t *data, size_t size);

// Collects records in order and lays the image out. Record 0 is the macro
// table, or a blank record when there are no macros.
class ImageWriter {
public:
    ImageWriter();
    void setMacros(const std::vector<Macro> &macros);   // sorted by number, unique
    // Each add returns the record's number.
    int addBlank();
    int addBitmap(RecordType type, const Bitmap &bitmap, uint16_t key = 0);
    int addFont(const std::string &name, const FontData &font);
    int recordCount() const
    {
        return static_cast<int>(records_.size());
    }
    // Size of the image as it stands (header, table, contents).
    uint64_t imageSize() const;
    std::vector<uint8_t> finish() const;

private:
    struct Content {
        RecordType type = kBlank;
        std::vector<uint8_t> bytes;
        uint32_t sizeField = 0;
        std::vector<uint32_t> relocations;   // positions of offsets relative to the content
    };
    std::vector<Content> records_;
};

struct RecordInfo {
    int number = 0;
    uint8_t type = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// A descriptor of a bitmap record.
struct BitmapInfo {
    uint16_t xSize = 0, ySize = 0, bytesPerLine = 0, bitsPerPixel = 0;
    uint32_t dataOffset = 0, key = 0, methods = 0;
};

struct FontRecord {
    std::string name;
    uint32_t nameOffset = 0, dataOffset = 0;
    FontData data;
};

// An image file read back. Everything is checked against the file's length;
// what does not fit throws ContentError.
class Image {
public:
    explicit Image(std::vector<uint8_t> bytes);   // throws on a bad header
    static Image load(const std::string &path);

    uint16_t recordCount() const
    {
        return recordCount_;
    }
    uint32_t imageSize() const
    {
        return imageSize_;
    }
    const std::vector<uint8_t> &bytes() const
    {
        return bytes_;
    }
    RecordInfo record(int n) const;
    BitmapInfo descriptor(int n) const;
    Bitmap bitmap(int n) const;   // types 1, 2 and 5
    FontRecord font(int n) const;
    std::vector<Macro> macros() const;   // empty unless record 0 is a macro table
    // The module's record listing, with '\n' where the module sends CR; then
    // the macros and the fonts.
    std::string listing() const;

private:
    uint32_t u32(uint64_t at) const;
    uint16_t u16(uint64_t at) const;
    void need(uint64_t at, uint64_t len, const std::string &what) const;
    std::string cstring(uint64_t at, const std::string &what) const;

    std::vector<uint8_t> bytes_;
    uint16_t recordCount_ = 0;
    uint32_t imageSize_ = 0;
};

const char *recordTypeName(uint8_t type);   // as the module lists it

}   // namespace voxaimg
